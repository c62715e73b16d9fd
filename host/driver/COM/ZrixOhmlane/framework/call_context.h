#pragma once
// The description of the COM member being served, and the stack of them
// that every driver keeps: a member pushes its context when it starts and
// pops it when it returns, so code deeper down (the error reporter) knows
// which interface and member it works for.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

// One per COM member, a function-local static that is never changed.
struct CallContext {
  CallContext(const IID& interfaceId, std::string interfaceName, std::string methodName);
  // The same from two texts, made out of line so that a member's one-time
  // construction of its context stays small.
  CallContext(const IID& interfaceId, const char* interfaceName, const char* methodName);

  IID InterfaceId;
  std::string InterfaceName;
  std::string MethodName;
  // The interface name, a dot and the property: the method name without a
  // leading "get_" or "put_" (exact letter case), or the whole method name.
  std::string QualifiedName;
};

std::string MakeQualifiedName(std::string_view interfaceName, std::string_view methodName);

// Answers the context of the member running on top of the driver's stack.
struct ICallContextProvider {
  // Null when there is none (empty stack, or a node without a driver).
  virtual const CallContext* GetCallContext() = 0;

 protected:
  ~ICallContextProvider() = default;
};

// Newest first; list nodes come from a pool that grows by blocks of 10 and
// is freed whenever the stack becomes empty again.
class CallContextStack {
 public:
  CallContextStack() = default;
  CallContextStack(const CallContextStack&) = delete;
  CallContextStack& operator=(const CallContextStack&) = delete;
  ~CallContextStack();

  // E_OUTOFMEMORY when no node can be had; the stack is then unchanged.
  HRESULT Push(const CallContext& context);
  // E_FAIL on an empty stack.
  HRESULT Pop();
  // E_FAIL and null on an empty stack.
  HRESULT Top(const CallContext** out) const;
  size_t Count() const;
  size_t BlockCount() const;

  static constexpr size_t kBlockNodes = 10;

 private:
  struct Node {
    const CallContext* context = nullptr;
    Node* next = nullptr;
    Node* previous = nullptr;
  };
  void freeBlocks();

  mutable std::mutex mutex_;
  Node* head_ = nullptr;
  Node* free_ = nullptr;
  size_t count_ = 0;
  std::vector<Node*> blocks_;
};

class CDriver;

// Pushes on construction and pops on destruction, also when the member
// leaves early or by an exception. A null driver pushes nothing.
class CallContextScope {
 public:
  CallContextScope(CDriver* driver, const CallContext& context);
  ~CallContextScope();
  CallContextScope(const CallContextScope&) = delete;
  CallContextScope& operator=(const CallContextScope&) = delete;

  // The push's result: the member returns it when it failed.
  HRESULT Result() const { return result_; }

 private:
  CDriver* driver_;
  HRESULT result_;
};
