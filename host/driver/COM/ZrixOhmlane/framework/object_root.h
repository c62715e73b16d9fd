#pragma once
// The COM object root of the framework's classes: the reference count and
// the object's own re-entrant lock, held by a member for its whole call.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "framework/node.h"

#include "platform/com/com.h"

class NodeObjectRoot {
 public:
  ULONG addReference() { return ++references_; }
  ULONG releaseReference() { return --references_; }
  // Lowers the count when that leaves the object at least one reference:
  // true, with the count left; false, with nothing changed, when the
  // reference is the last one.
  bool releaseUnlessLast(ULONG& left) {
    ULONG count = references_.load();
    while (count > 1) {
      if (references_.compare_exchange_weak(count, count - 1)) {
        left = count - 1;
        return true;
      }
    }
    return false;
  }
  ULONG references() const { return references_; }
  std::recursive_mutex& ObjectLock() { return lock_; }

 private:
  std::atomic<ULONG> references_{0};
  std::recursive_mutex lock_;
};

// Creates a node object: construction, FinalConstruct with one reference
// held, then one reference handed to the caller. A failure destroys it.
template <typename T>
HRESULT CreateNodeObject(T** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  T* object = new (std::nothrow) T();
  if (object == nullptr) {
    return E_OUTOFMEMORY;
  }
  object->AddRef();
  const HRESULT result = object->FinalConstruct();
  if (FAILED(result)) {
    object->Release();
    return result;
  }
  *out = object;
  return result;
}

// The COM side of a node class T built on Base (CDriver or CRepCap):
// IUnknown, ISupportErrorInfo and the object root. T may answer further
// interfaces with QueryOwnInterface and say which interfaces set error
// information with SupportsErrorInfo.
template <typename T, typename Base>
class NodeComObject : public Base, public ISupportErrorInfo, public NodeObjectRoot {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    *out = nullptr;
    if (riid == IID_IUnknown) {
      *out = static_cast<CNode*>(this);
    } else if (riid == IID_ISupportErrorInfo) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else {
      const HRESULT own = static_cast<T*>(this)->QueryOwnInterface(riid, out);
      if (FAILED(own) || *out == nullptr) {
        *out = nullptr;
        return E_NOINTERFACE;
      }
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return addReference(); }
  ULONG Release() override {
    const ULONG left = releaseReference();
    if (left == 0) {
      this->FinalRelease();
      delete static_cast<T*>(this);
    }
    return left;
  }
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return static_cast<T*>(this)->SupportsErrorInfo(riid) ? S_OK : S_FALSE;
  }

  // Defaults for T.
  HRESULT QueryOwnInterface(REFIID, void**) { return E_NOINTERFACE; }
  bool SupportsErrorInfo(REFIID) { return false; }
};
