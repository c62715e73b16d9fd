// IZrixOhmlaneChannels on the driver object: the channel objects the last
// Initialize made, by position and by name. They never call the instrument.
#include <cctype>

#include "channel_object.h"
#include "driver_object.h"
#include "member_entry.h"
#include "platform/registry/key_name.h"

using zrix_ohmlane::MemberRules;
using zrix_ohmlane::RunEntry;

#define MEMBER_CONTEXT(method) \
  static const CallContext context(IID_IZrixOhmlaneChannels, "IZrixOhmlaneChannels", method)

namespace {

constexpr MemberRules kAfterInit{};
constexpr const char* kChannelRepCap = "ZrixOhmlaneChannel";

std::string trimmed(std::string text) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

HRESULT ZrixOhmlane::get_Count(LONG* val) {
  MEMBER_CONTEXT("get_Count");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = 0; }, MEMBER_TRACE(TraceParameter::LongOut("val", val)),
                  [&]() -> HRESULT {
    const std::vector<CNode*>* channels = Children(kChannelRepCap);
    if (channels == nullptr) {
      return E_UNEXPECTED;
    }
    *val = static_cast<LONG>(channels->size());
    return S_OK;
  });
}

HRESULT ZrixOhmlane::get_Name(LONG index, BSTR* val) {
  MEMBER_CONTEXT("get_Name");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = nullptr; },
                  MEMBER_TRACE(TraceParameter::LongIn("Index", index), TraceParameter::StringOut("val", val)),
                  [&]() -> HRESULT {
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
    *val = name;
    return S_OK;
  });
}

HRESULT ZrixOhmlane::get_Item(BSTR name, IZrixOhmlaneChannel** val) {
  MEMBER_CONTEXT("get_Item");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = nullptr; },
                  MEMBER_TRACE(TraceParameter::StringIn("Name", name), TraceParameter::UnknownOut("val", reinterpret_cast<IUnknown**>(val))),
                  [&]() -> HRESULT {
    const std::string wanted = trimmed(zrix::utf8FromBstr(name));
    const std::vector<CNode*>* channels = Children(kChannelRepCap);
    if (channels == nullptr) {
      return E_UNEXPECTED;
    }
    ZrixOhmlaneChannel* found = nullptr;
    if (channels->size() == 1 && wanted.empty()) {
      found = static_cast<ZrixOhmlaneChannel*>(channels->front());
    } else {
      const std::string physical = GetPhysicalName(wanted);
      for (CNode* node : *channels) {
        auto* channel = static_cast<ZrixOhmlaneChannel*>(node);
        if (zrix::registry::equalsIgnoringCase(channel->PhysicalName(), physical)) {
          found = channel;
          break;
        }
      }
    }
    if (found == nullptr) {
      return reporter_->UnknownPhysicalSelector("");
    }
    return found->QueryInterface(IID_IZrixOhmlaneChannel, reinterpret_cast<void**>(val));
  });
}
