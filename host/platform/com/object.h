#pragma once
// Object templates for COM classes written in C++.
//
//   class Widget : public zrix::ComClass<Widget, IWidget, ISupportErrorInfo> { ... };
//   zrix::createInstance<Widget>(outer, riid, out);   // or ClassFactory<Widget>
//
// ComClass gives the class its object root (atomic reference count, a
// recursive lock of its own, the controlling unknown when aggregated) and a
// QueryInterface over the listed interfaces. ComObject<T> is the final,
// standalone object; AggObject<T> the aggregatable one, whose own IUnknown
// does not delegate while every interface of T delegates to the outer
// object. A class adds further answers (an interface reached through
// another base, say) with `void* queryOther(REFIID)`.
//
// Hooks a class may hide: HRESULT FinalConstruct() (runs with the count held
// at one, a failure destroys the object), void FinalRelease(),
// `static constexpr bool aggregatable`, and ULONG internalAddRef() and
// ULONG internalRelease() (a count of its own, or work done as the count
// changes; they answer the count left and serve the standalone object and
// the aggregate's own IUnknown alike; an aggregatable class lets
// AggObject<T> reach them).
#include <atomic>
#include <mutex>
#include <new>

#include "platform/com/unknown.h"

namespace zrix {

class ComObjectRoot {
 public:
  ComObjectRoot() = default;
  ComObjectRoot(const ComObjectRoot&) = delete;
  ComObjectRoot& operator=(const ComObjectRoot&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  std::recursive_mutex& objectMutex() { return mutex_; }

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}
  static constexpr bool aggregatable = false;

  // The controlling unknown: the outer object when aggregated, else null.
  IUnknown* outerUnknown() const { return outer_; }
  // The aggregate's own IUnknown (which does not delegate) when aggregated,
  // else null.
  IUnknown* aggregateUnknown() const { return aggregate_; }

 protected:
  virtual ~ComObjectRoot() = default;

  ULONG internalAddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG internalRelease() { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  ULONG referenceCount() const { return refs_.load(); }
  // Lowers the count when more than `floor` references are held, in one
  // step with the test: true, with the count left; false, with nothing
  // changed, otherwise.
  bool releaseAbove(ULONG floor, ULONG& left) {
    ULONG count = refs_.load();
    while (count > floor) {
      if (refs_.compare_exchange_weak(count, count - 1)) {
        left = count - 1;
        return true;
      }
    }
    return false;
  }

 private:
  template <typename>
  friend class ComObject;
  template <typename>
  friend class ContainedObject;
  template <typename>
  friend class AggObject;

  std::atomic<ULONG> refs_{0};
  std::recursive_mutex mutex_;
  IUnknown* outer_ = nullptr;
  IUnknown* aggregate_ = nullptr;
};

// Locks an object root for a scope.
using ObjectLock = std::lock_guard<ComObjectRoot>;

template <typename Derived, typename... Interfaces>
class ComClass : public ComObjectRoot, public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "a COM class implements at least one interface");

 public:
  // The object's identity: IUnknown of the first interface.
  IUnknown* identity() { return static_cast<First*>(this); }

  // QueryInterface without AddRef and without delegation: the pointer
  // answered for riid, or null.
  void* findInterface(REFIID riid) {
    if (riid == IID_IUnknown) return identity();
    void* found = nullptr;
    ((found == nullptr && riid == iidOf<Interfaces> ? (found = static_cast<Interfaces*>(this)) : nullptr), ...);
    if (!found) found = static_cast<Derived*>(this)->queryOther(riid);
    return found;
  }
  void* queryOther(REFIID) { return nullptr; }

 protected:
  ~ComClass() = default;

 private:
  template <typename F, typename...>
  struct FirstOf {
    using type = F;
  };
  using First = typename FirstOf<Interfaces...>::type;
};

// A standalone object: the reference count is the object's own.
template <typename T>
class ComObject final : public T {
 public:
  template <typename... Args>
  explicit ComObject(Args&&... args) : T(static_cast<Args&&>(args)...) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = this->findInterface(riid);
    if (!*out) return E_NOINTERFACE;
    this->internalAddRef();
    return S_OK;
  }
  ULONG AddRef() override { return this->internalAddRef(); }
  ULONG Release() override {
    const ULONG left = this->internalRelease();
    if (left == 0) {
      this->refs_.store(1, std::memory_order_relaxed);  // guard against re-entry during teardown
      this->FinalRelease();
      delete this;
    }
    return left;
  }
};

// T inside an aggregate: its interfaces delegate to the outer unknown.
template <typename T>
class ContainedObject final : public T {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override { return this->outer_->QueryInterface(riid, out); }
  ULONG AddRef() override { return this->outer_->AddRef(); }
  ULONG Release() override { return this->outer_->Release(); }
};

// The aggregatable object: its IUnknown (non-delegating) keeps the count,
// in the contained T's object root; the contained T delegates to `outer`.
template <typename T>
class AggObject final : public IUnknown {
 public:
  explicit AggObject(IUnknown* outer) {
    contained_.outer_ = outer;
    contained_.aggregate_ = this;
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
    } else {
      *out = contained_.findInterface(riid);
      if (!*out) return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return contained_.internalAddRef(); }
  ULONG Release() override {
    const ULONG left = contained_.internalRelease();
    if (left == 0) {
      contained_.refs_.store(1, std::memory_order_relaxed);
      contained_.FinalRelease();
      delete this;
    }
    return left;
  }
  T& object() { return contained_; }

 private:
  ~AggObject() = default;
  ContainedObject<T> contained_;
};

// A standalone T holding one reference for the caller, or null when there
// is no memory or FinalConstruct failed (the object is then destroyed).
template <typename T, typename... Args>
ComObject<T>* newObject(Args&&... args) {
  auto* object = new (std::nothrow) ComObject<T>(static_cast<Args&&>(args)...);
  if (!object) return nullptr;
  object->AddRef();
  if (FAILED(object->FinalConstruct())) {
    object->Release();
    return nullptr;
  }
  return object;
}

// Creates a T (aggregated when outer is given) and answers riid from it.
// CLASS_E_NOAGGREGATION when T is not aggregatable, E_INVALIDARG when an
// aggregate asks for anything but IUnknown, E_OUTOFMEMORY, or the failure
// of FinalConstruct; on every failure the half-built object is destroyed.
template <typename T>
HRESULT createInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IUnknown* created;
  HRESULT hr;
  if (outer) {
    if constexpr (!T::aggregatable) {
      return CLASS_E_NOAGGREGATION;
    } else {
      if (riid != IID_IUnknown) return E_INVALIDARG;
      auto* agg = new (std::nothrow) AggObject<T>(outer);
      if (!agg) return E_OUTOFMEMORY;
      agg->AddRef();
      hr = agg->object().FinalConstruct();
      created = agg;
    }
  } else {
    auto* object = new (std::nothrow) ComObject<T>();
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    hr = object->FinalConstruct();
    created = object->identity();
  }
  if (SUCCEEDED(hr)) hr = created->QueryInterface(riid, out);
  created->Release();  // the object now lives by what QueryInterface handed out
  return hr;
}

// A class factory for T; count is the module's lock count (LockServer and
// live factories do not keep it, objects do as their class decides).
template <typename T>
class ClassFactory : public ComClass<ClassFactory<T>, IClassFactory> {
 public:
  explicit ClassFactory(std::atomic<long>* lockCount = nullptr) : lockCount_(lockCount) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    return createInstance<T>(outer, riid, out);
  }
  HRESULT LockServer(int lock) override {
    if (lockCount_) {
      if (lock) {
        lockCount_->fetch_add(1);
      } else {
        lockCount_->fetch_sub(1);
      }
    }
    return S_OK;
  }

 private:
  std::atomic<long>* lockCount_;
};

}  // namespace zrix
