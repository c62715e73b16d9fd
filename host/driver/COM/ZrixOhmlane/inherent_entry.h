#pragma once
// The entry shapes of the IVI inherent members of the driver object: each
// takes the session lock, counts itself as a member in progress and runs
// the member entry with its call context, its out-pointer and its trace
// record, then its body. Bodies choose between the node and the instrument
// layer themselves.
#include <mutex>
#include <string>

#include "driver_object.h"
#include "member_entry.h"

namespace zrix_ohmlane {

inline constexpr MemberRules kInherentAfterInit{};
inline constexpr MemberRules kInherentBeforeInit{true, nullptr};

inline VARIANT_BOOL VariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A member without parameters.
template <typename Body>
HRESULT RunInherent(ZrixOhmlane& driver, const CallContext& context, const MemberRules& rules, Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, rules, {}, NoReset, MEMBER_TRACE(), body);
}

// A put_ member of a flag.
template <typename Body>
HRESULT RunInherentPut(ZrixOhmlane& driver, const CallContext& context, VARIANT_BOOL val, Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, kInherentAfterInit, {}, NoReset, MEMBER_TRACE(TraceParameter::BoolIn("val", val)),
                  [&] { return body(val != VARIANT_FALSE); });
}

// A get_ member of a flag: body(bool*) gives the flag.
template <typename Body>
HRESULT RunInherentFlag(ZrixOhmlane& driver, const CallContext& context, const MemberRules& rules, VARIANT_BOOL* val,
                        Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, rules, {{val, "val"}}, [&] { *val = VARIANT_FALSE; },
                  MEMBER_TRACE(TraceParameter::BoolOut("val", val)), [&]() -> HRESULT {
    bool flag = false;
    const HRESULT result = body(&flag);
    if (SUCCEEDED(result)) {
      *val = VariantBool(flag);
    }
    return result;
  });
}

// A member with one LONG out-value: body(LONG*).
template <typename Body>
HRESULT RunInherentLong(ZrixOhmlane& driver, const CallContext& context, const MemberRules& rules, LONG* val,
                        Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, rules, {{val, "val"}}, [&] { *val = 0; },
                  MEMBER_TRACE(TraceParameter::LongOut("val", val)), [&] { return body(val); });
}

// A member with one text out-value: body(std::string*) gives the text, or
// body answers through the node itself when it writes *val (the node's own
// text members).
template <typename Body>
HRESULT RunInherentText(ZrixOhmlane& driver, const CallContext& context, const MemberRules& rules, BSTR* val,
                        Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, rules, {{val, "val"}}, [&] { *val = nullptr; },
                  MEMBER_TRACE(TraceParameter::StringOut("val", val)), [&]() -> HRESULT {
    std::string text;
    const HRESULT result = body(&text);
    if (FAILED(result) || *val != nullptr) {
      return result;
    }
    BSTR copy = zrix::bstrFromUtf8(text);
    if (copy == nullptr) {
      return E_OUTOFMEMORY;
    }
    *val = copy;
    return result;
  });
}

// Replaces the text of an [in, out] BSTR, freeing what the caller passed.
inline HRESULT ReplaceText(BSTR* val, const std::string& text) {
  BSTR copy = zrix::bstrFromUtf8(text);
  if (copy == nullptr) {
    return E_OUTOFMEMORY;
  }
  SysFreeString(*val);
  *val = copy;
  return S_OK;
}

}  // namespace zrix_ohmlane

#define INHERENT_CONTEXT(interface, method) static const CallContext context(IID_##interface, #interface, method)
