#pragma once
// The entry every instrument member of the driver and channel objects runs
// before its implementation member: the call context pushed on the driver's
// stack, the initialised test, the thread's error information cleared, the
// out-pointer test, the out-value reset, the model-family restriction and,
// while simulating, the answer from the node's simulation store. The caller
// holds the session lock.
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "framework/call_context.h"
#include "framework/driver.h"
#include "framework/method_trace.h"
#include "platform/com/errorinfo.h"

namespace zrix_ohmlane {

// What a member answers without a session, also where no driver is left to
// raise the message.
inline constexpr HRESULT kNotInitialized = MessageResult(kMessageNotInitialized);

struct OutPointer {
  const void* pointer;
  std::string_view name;
};

struct MemberRules {
  bool beforeInitialize = false;
  const char* refusedOn = nullptr;  // the model family on which the member is refused
};

// Runs the entry on `node` (the driver, or an attached channel), then
// body(); reset() clears the [out, retval] value once the out-pointers are
// known to be good, and trace(record, file, result) starts the member's
// trace record (MEMBER_TRACE). No exception leaves it.
template <typename Reset, typename Trace, typename Body>
HRESULT RunEntry(CNode* node, const CallContext& context, const MemberRules& rules,
                 std::initializer_list<OutPointer> outs, Reset&& reset, Trace&& trace, Body&& body) noexcept {
  try {
    CDriver* driver = node->GetDriver();
    if (driver == nullptr) {
      return kNotInitialized;
    }
    CallContextScope scope(driver, context);
    if (FAILED(scope.Result())) {
      return scope.Result();
    }
    if (!rules.beforeInitialize && !node->IsInitialized()) {
      return node->Error(kMessageNotInitialized);
    }
    SetErrorInfo(0, nullptr);
    for (const OutPointer& out : outs) {
      if (out.pointer == nullptr) {
        return node->Error(kMessageNullPointer, {context.MethodName, out.name});
      }
    }
    reset();
    HRESULT result = S_OK;
    {
      std::optional<CMethodTrace> record;
      trace(record, node->GetTrace(), &result);
      if (rules.refusedOn != nullptr && node->InstrumentFamilyIs(rules.refusedOn)) {
        result = node->Error(kMessageModelNotSupported, {context.MethodName});
      } else {
        result = body();
      }
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

inline void NoReset() {}

// The trace record of a member with these traced parameters.
#define MEMBER_TRACE(...)                                                                       \
  [&](std::optional<CMethodTrace>& record, CTraceFile* file, HRESULT* result) {                 \
    record.emplace(file, context.InterfaceName, context.MethodName, result,                     \
                   std::initializer_list<TraceParameter*>{__VA_ARGS__});                        \
  }

// The simulation store: the node's cache entry under the member's key
// (its qualified name, "IZrixOhmlaneChannel.Output"). The fallback, the
// default of an entry not yet set, is a value or a function that works it
// out (called only then).
template <typename T, typename Fallback>
HRESULT SimulatedGet(CNode* node, const CallContext& context, T* val, Fallback&& fallback) {
  CCacheEntry<T>* entry = node->GetCacheEntry<T>(context.QualifiedName);
  if (entry == nullptr) {
    return E_OUTOFMEMORY;
  }
  if (entry->IsValid()) {
    *val = entry->value;
  } else if constexpr (std::is_invocable_v<Fallback>) {
    *val = fallback();
  } else {
    *val = static_cast<T>(fallback);
  }
  return S_OK;
}

template <typename T>
HRESULT SimulatedPut(CNode* node, const CallContext& context, T val) {
  CCacheEntry<T>* entry = node->GetCacheEntry<T>(context.QualifiedName);
  if (entry == nullptr) {
    return E_OUTOFMEMORY;
  }
  entry->value = val;
  entry->SetValid();
  return S_OK;
}

}  // namespace zrix_ohmlane
