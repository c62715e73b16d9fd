#pragma once
// The entry a COM member of a driver class runs around its implementation:
// the object's lock, its call context, cleared error information and its
// trace record, in the order the driver's members use them. The tests'
// members and the benchmark run their bodies through it; a body that takes
// the record gets it.
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/call_context.h"
#include "framework/driver.h"
#include "framework/method_trace.h"

namespace framework_test {

// The first child of a repeated capability, or null.
inline CNode* FirstChild(const CNode& node, std::string_view repCapName) {
  const std::vector<CNode*>* children = node.Children(repCapName);
  return children != nullptr && !children->empty() ? children->front() : nullptr;
}

template <typename Body>
HRESULT RunTracedMember(CNode& node, std::recursive_mutex& lock, const CallContext& context,
                        std::initializer_list<TraceParameter*> parameters, Body&& body) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  CDriver* driver = node.GetDriver();
  if (driver == nullptr) {
    for (TraceParameter* parameter : parameters) {
      delete parameter;
    }
    return static_cast<HRESULT>(0x8004701D);
  }
  CallContextScope scope(driver, context);
  SetErrorInfo(0, nullptr);
  HRESULT result = S_OK;
  {
    CMethodTrace trace(node.GetTrace(), context.InterfaceName, context.MethodName, &result, parameters);
    if constexpr (std::is_invocable_v<Body, CMethodTrace&>) {
      result = body(trace);
    } else {
      result = body();
    }
  }
  return result;
}

}  // namespace framework_test
