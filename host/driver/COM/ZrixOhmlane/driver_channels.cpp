// IZrixOhmlaneChannels on the driver object: the channel objects the last
// Initialize made, by position and by name. They never call the instrument.
#include "channel_object.h"
#include "driver_object.h"
#include "member_entry.h"
#include "platform/text.h"
#include "framework/trace_file.h"

using zrix_ohmlane::In;

namespace {

constexpr const char* kChannelRepCap = "ZrixOhmlaneChannel";

}  // namespace

const ZrixOhmlane::SessionChannels* ZrixOhmlane::currentChannels() {
  if (channels_.list != nullptr && channels_.generation == ChildrenGeneration()) {
    return &channels_;
  }
  channels_.list = nullptr;
  channels_.byName.Clear();
  const std::vector<CNode*>* list = Children(kChannelRepCap);
  if (list == nullptr) {
    return nullptr;
  }
  channels_.byName.Build(*list);
  channels_.list = list;
  channels_.generation = ChildrenGeneration();
  return &channels_;
}

ZrixOhmlaneChannel* ZrixOhmlane::channelNamed(const SessionChannels& channels, std::string_view wanted) {
  if (channels.list->size() == 1 && wanted.empty()) {
    return static_cast<ZrixOhmlaneChannel*>(channels.list->front());
  }
  // The name as GetPhysicalName maps it, without its copy when it is the
  // name itself.
  if (PhysicalNameIsItself(wanted)) {
    return channels.byName.Find(wanted);
  }
  return channels.byName.Find(GetPhysicalName(wanted));
}

HRESULT ZrixOhmlane::get_Count(LONG* val) {
  return Member<IZrixOhmlaneChannels, "get_Count">().Get(val, [&](LONG* count) -> HRESULT {
    const std::vector<CNode*>* channels = Children(kChannelRepCap);
    if (channels == nullptr) {
      return E_UNEXPECTED;
    }
    *count = static_cast<LONG>(channels->size());
    return S_OK;
  });
}

HRESULT ZrixOhmlane::get_Name(LONG index, BSTR* val) {
  return Member<IZrixOhmlaneChannels, "get_Name">().Get(
      val,
      [&](BSTR* out) -> HRESULT {
        const std::vector<CNode*>* channels = Children(kChannelRepCap);
        if (channels == nullptr) {
          return E_UNEXPECTED;
        }
        if (index < 1 || static_cast<size_t>(index) > channels->size()) {
          return reporter_->InvalidValue("Index", static_cast<int32_t>(index), "%d", "");
        }
        auto* channel = static_cast<ZrixOhmlaneChannel*>((*channels)[static_cast<size_t>(index) - 1]);
        BSTR name = zrix::bstrFromUtf8(GetRepCapPhysicalName("Channel", channel->PhysicalName()));
        if (name == nullptr) {
          return E_OUTOFMEMORY;
        }
        *out = name;
        return S_OK;
      },
      In("Index", index));
}

HRESULT ZrixOhmlane::CallChannel(const char* name, std::size_t length, ChannelCall call, void* context,
                                 HRESULT* result) {
  if (call == nullptr || result == nullptr) {
    return E_POINTER;
  }
  const std::string_view text(name == nullptr ? "" : name, name == nullptr ? 0 : length);
  // Names with white space to trim, and text that the trip through a BSTR
  // could change, are left to get_Item.
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0' || platform::isBlank(c)) {
      return S_FALSE;
    }
  }
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  // A traced session records get_Item; before Initialize it refuses.
  CTraceFile* trace = GetTrace();
  if (!IsInitialized() || (trace != nullptr && trace->IsRecording())) {
    return S_FALSE;
  }
  ZrixOhmlaneChannel* found = nullptr;
  try {
    const SessionChannels* channels = currentChannels();
    found = channels == nullptr ? nullptr : channelNamed(*channels, text);
  } catch (...) {
    return S_FALSE;  // get_Item answers the failure
  }
  if (found == nullptr) {
    return S_FALSE;
  }
  // The driver's list holds the channel, and only Close, which needs the
  // lock held here, lets it go.
  *result = call(found, context);
  return S_OK;
}

HRESULT ZrixOhmlane::get_Item(BSTR name, IZrixOhmlaneChannel** val) {
  return Member<IZrixOhmlaneChannels, "get_Item">().Get(
      val,
      [&](IZrixOhmlaneChannel** out) -> HRESULT {
        const std::string text = zrix::utf8FromBstr(name);
        const SessionChannels* channels = currentChannels();
        if (channels == nullptr) {
          return E_UNEXPECTED;
        }
        ZrixOhmlaneChannel* found = channelNamed(*channels, platform::trimBlanks(text));
        if (found == nullptr) {
          return reporter_->UnknownPhysicalSelector("");
        }
        return found->QueryInterface(IID_IZrixOhmlaneChannel, reinterpret_cast<void**>(out));
      },
      In("Name", name));
}
