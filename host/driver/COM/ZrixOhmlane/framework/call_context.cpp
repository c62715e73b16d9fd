/*
 * Builds the dotted names of COM members and keeps the running members of a driver as a linked
 * list, newest at the head. A scope object pushes through the driver on entry and pops on exit,
 * which keeps the two paired. The list holds pointers, not copies, so a context must outlive its
 * entry.
 */
#include "framework/call_context.h"

#include <new>

#include "framework/driver.h"

// "put_Range" on "IFoo" gives "IFoo.Range", while "Reset" gives "IFoo.Reset". Names under four
// characters are fine, as substr(0, 4) just returns what is there.
std::string MakeQualifiedName(std::string_view interfaceName, std::string_view methodName) {
  std::string_view property = methodName;
  const std::string_view head = methodName.substr(0, 4);
  if (head == "put_" || head == "get_") {
    property = methodName.substr(4);
  }
  std::string out(interfaceName);
  out += '.';
  out += property;
  return out;
}

CallContext::CallContext(const IID& interfaceId, std::string interfaceName, std::string methodName)
    : InterfaceId(interfaceId),
      InterfaceName(std::move(interfaceName)),
      MethodName(std::move(methodName)),
      QualifiedName(MakeQualifiedName(InterfaceName, MethodName)) {}

CallContext::CallContext(const IID& interfaceId, const char* interfaceName, const char* methodName)
    : CallContext(interfaceId, std::string(interfaceName), std::string(methodName)) {}

CallContextStack::~CallContextStack() { freeBlocks(); }

// The nodes of both lists live inside these blocks, so both heads must be reset too. Outside the
// destructor, the caller holds mutex_.
void CallContextStack::freeBlocks() {
  for (Node* block : blocks_) {
    delete[] block;
  }
  blocks_.clear();
  free_ = nullptr;
  head_ = nullptr;
}

HRESULT CallContextStack::Push(const CallContext& context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (free_ == nullptr) {
    Node* block = new (std::nothrow) Node[kBlockNodes];
    if (block == nullptr) {
      return E_OUTOFMEMORY;
    }
    // Until the vector holds the block nothing else owns it, so a failed push_back must delete it
    // here.
    try {
      blocks_.push_back(block);
    } catch (const std::bad_alloc&) {
      delete[] block;
      return E_OUTOFMEMORY;
    }
    // Threads the new nodes in front of free_, so block[9] is handed out first and block[0] last.
    for (size_t i = 0; i < kBlockNodes; ++i) {
      block[i].next = free_;
      free_ = &block[i];
    }
  }
  Node* node = free_;
  free_ = node->next;
  node->context = &context;
  node->previous = nullptr;
  node->next = head_;
  if (head_ != nullptr) {
    head_->previous = node;
  }
  head_ = node;
  ++count_;
  return S_OK;
}

HRESULT CallContextStack::Pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (head_ == nullptr) {
    return E_FAIL;
  }
  Node* node = head_;
  head_ = node->next;
  if (head_ != nullptr) {
    head_->previous = nullptr;
  }
  node->context = nullptr;
  node->next = free_;
  free_ = node;
  // An eleventh nested push adds a second block; both stay until the count is back to 0.
  if (--count_ == 0) {
    freeBlocks();
  }
  return S_OK;
}

HRESULT CallContextStack::Top(const CallContext** out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  *out = head_ ? head_->context : nullptr;
  return head_ ? S_OK : E_FAIL;
}

size_t CallContextStack::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

size_t CallContextStack::BlockCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_.size();
}

CallContextScope::CallContextScope(CDriver* driver, const CallContext& context)
    : driver_(driver), result_(driver ? driver->PushCallContext(context) : S_OK) {
  // Forgetting the driver after a failed push keeps the destructor from popping the entry of an
  // outer member.
  if (FAILED(result_)) {
    driver_ = nullptr;
  }
}

CallContextScope::~CallContextScope() {
  if (driver_ != nullptr) {
    driver_->PopCallContext();
  }
}
