#pragma once
// Reading and writing one COM property for an attribute function: the
// interface from the session's driver object (or, for the attributes that
// need no session and handle 0, from a driver object made for the call),
// the channels of a selector, and the value conversions between IVI-C and
// COM (Booleans: any nonzero ViBoolean is VARIANT_TRUE; VARIANT_FALSE reads
// as 0 and any other VARIANT_BOOL as 1).
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ZrixOhmlane/ZrixOhmlane.h"
#include "ZrixOhmlane/channel_lookup.h"
#include "capi/channel_dispatch.h"
#include "capi/driver_call.h"

namespace capi {

inline constexpr const char* kNullAttributeValue = "Parameter AttributeValue is VI_NULL.";

template <typename Out, typename Raw>
Out FromCom(Raw raw) {
  if constexpr (std::is_same_v<Out, ViBoolean>) {
    return ToViBoolean(raw);
  } else {
    return static_cast<Out>(raw);
  }
}

template <typename Raw, typename In>
Raw ToCom(In value) {
  if constexpr (std::is_same_v<Raw, VARIANT_BOOL>) {
    return ToVariantBool(value);
  } else {
    return static_cast<Raw>(value);
  }
}

// Interface `riid` of the session's driver object; with `temporary` and
// handle 0, of a new, uninitialised driver object that lives as long as
// `out` (errors then go to the thread's error of handle 0).
template <typename I>
ViStatus AttributeTarget(ViSession vi, REFIID riid, bool temporary, zrix::ComPtr<I>& out) {
  if (!temporary || vi != 0) {
    return QueryDriver(vi, riid, out);
  }
  zrix::ComPtr<IUnknown> object;
  if (FAILED(CreateDriverObject(object.put())) || !object) {
    return VI_ERROR_GENERIC;
  }
  const HRESULT hr = object->QueryInterface(riid, out.putVoid());
  if (FAILED(hr) || !out) {
    out.reset();
    return ConvertHResult(0, FAILED(hr) ? hr : E_NOINTERFACE);
  }
  return VI_SUCCESS;
}

// A numeric or Boolean property. The value pointer is checked first unless
// `checkAfterCall` (then a null pointer gives the generic error after the
// member ran).
template <typename I, typename Raw, typename Out>
ViStatus ReadValue(ViSession vi, REFIID riid, HRESULT (I::*member)(Raw*), Out* value, bool temporary = false,
                   bool checkAfterCall = false) {
  if (value == nullptr && !checkAfterCall) {
    return SetSessionError(vi, IVI_ERROR_NULL_POINTER, kNullAttributeValue);
  }
  zrix::ComPtr<I> target;
  if (const ViStatus status = AttributeTarget(vi, riid, temporary, target); status != VI_SUCCESS) {
    return status;
  }
  Raw raw{};
  const HRESULT hr = (target.get()->*member)(&raw);
  const ViStatus status = ConvertHResult(vi, hr);
  if (FAILED(hr)) {
    return status;
  }
  if (value == nullptr) {
    return VI_ERROR_GENERIC;
  }
  *value = FromCom<Out>(raw);
  return status;
}

// A text property, copied by the buffer rule.
template <typename I>
ViStatus ReadText(ViSession vi, REFIID riid, HRESULT (I::*member)(BSTR*), ViInt32 bufferSize, ViChar* buffer,
                  bool temporary = false) {
  zrix::ComPtr<I> target;
  if (const ViStatus status = AttributeTarget(vi, riid, temporary, target); status != VI_SUCCESS) {
    return status;
  }
  zrix::Bstr text;
  const HRESULT hr = (target.get()->*member)(text.put());
  const ViStatus status = ConvertHResult(vi, hr);
  if (FAILED(hr)) {
    return status;
  }
  return WithCopyStatus(status, CopyBstrToCallerBuffer(text.get(), buffer, bufferSize));
}

template <typename I, typename Raw, typename In>
ViStatus WriteValue(ViSession vi, REFIID riid, HRESULT (I::*member)(Raw), In value) {
  zrix::ComPtr<I> target;
  if (const ViStatus status = QueryDriver(vi, riid, target); status != VI_SUCCESS) {
    return status;
  }
  return ConvertHResult(vi, (target.get()->*member)(ToCom<Raw>(value)));
}

using ChannelList = ChannelSelection<zrix::ComPtr<IZrixOhmlaneChannel>>;

// Every channel the selector names, looked up before any is used.
ViStatus SelectChannels(ViSession vi, ViConstString selector, bool forSetting, ChannelList& channels) noexcept;

// The channel a selector of one plain name names, with `call(channel)` (a
// member's HRESULT) run on it by the driver's own lookup, when that changes
// nothing a caller sees: true, with *hr the call's result. True as well,
// with *status the failure and no call, when the session's driver object
// cannot be fetched. False when the selector is not a plain name, or the
// driver leaves the name to get_Item: the selector's ordinary path must run.
template <typename Call>
bool CallNamedChannel(ViSession vi, ViConstString selector, Call&& call, ViStatus* status, HRESULT* hr) {
  const std::optional<std::string_view> name = PlainSelectorName(selector);
  if (!name) {
    return false;
  }
  void* object = nullptr;
  bool asLookup = false;
  *status = GetSessionObject(vi, IID_IZrixOhmlaneChannelLookup, &object, &asLookup);
  if (*status != VI_SUCCESS) {
    return true;
  }
  if (!asLookup) {
    static_cast<IUnknown*>(object)->Release();
    return false;
  }
  const auto lookup = zrix::ComPtr<IZrixOhmlaneChannelLookup>::attach(static_cast<IZrixOhmlaneChannelLookup*>(object));
  const IZrixOhmlaneChannelLookup::ChannelCall trampoline = [](IZrixOhmlaneChannel* channel, void* context) {
    return (*static_cast<std::remove_reference_t<Call>*>(context))(channel);
  };
  return lookup->CallChannel(name->data(), name->size(), trampoline, &call, hr) == S_OK;
}

// The first selected channel's property.
template <typename Raw, typename Out>
ViStatus ReadChannel(ViSession vi, ViConstString selector, HRESULT (IZrixOhmlaneChannel::*member)(Raw*), Out* value) {
  if (value == nullptr) {
    return SetSessionError(vi, IVI_ERROR_NULL_POINTER, kNullAttributeValue);
  }
  Raw raw{};
  auto read = [&](IZrixOhmlaneChannel* channel) -> HRESULT { return (channel->*member)(&raw); };
  auto result = [&](HRESULT hr) {
    const ViStatus status = ConvertHResult(vi, hr);
    if (!FAILED(hr)) {
      *value = FromCom<Out>(raw);
    }
    return status;
  };
  ViStatus status = VI_SUCCESS;
  HRESULT hr = S_OK;
  if (CallNamedChannel(vi, selector, read, &status, &hr)) {
    return status != VI_SUCCESS ? status : result(hr);
  }
  ChannelList channels;
  if (status = SelectChannels(vi, selector, false, channels); status != VI_SUCCESS) {
    return status;
  }
  return GetFromFirstChannel(channels,
                             [&](zrix::ComPtr<IZrixOhmlaneChannel>& channel) { return result(read(channel.get())); });
}

// The property of every selected channel, in order, up to the first
// nonzero status.
template <typename Raw, typename In>
ViStatus WriteChannels(ViSession vi, ViConstString selector, HRESULT (IZrixOhmlaneChannel::*member)(Raw), In value) {
  const Raw raw = ToCom<Raw>(value);
  auto write = [&](IZrixOhmlaneChannel* channel) -> HRESULT { return (channel->*member)(raw); };
  ViStatus status = VI_SUCCESS;
  HRESULT hr = S_OK;
  if (CallNamedChannel(vi, selector, write, &status, &hr)) {
    return status != VI_SUCCESS ? status : ConvertHResult(vi, hr);
  }
  ChannelList channels;
  if (status = SelectChannels(vi, selector, true, channels); status != VI_SUCCESS) {
    return status;
  }
  return SetOnEachChannel(channels, [&](zrix::ComPtr<IZrixOhmlaneChannel>& channel) {
    return ConvertHResult(vi, write(channel.get()));
  });
}

}  // namespace capi
