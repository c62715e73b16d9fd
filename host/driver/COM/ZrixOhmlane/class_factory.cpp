// The driver object's class factory: a plain object, or one aggregated in
// the outer object given.
#include "class_factory.h"

#include <new>

#include "driver_object.h"
#include "platform/com/object.h"

namespace zrix_ohmlane {

namespace {

// The inner unknown of an aggregated driver object: it owns the object.
class AggregatedDriver final : public IUnknown {
 public:
  explicit AggregatedDriver(ZrixOhmlane* driver) : driver_(driver) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out != nullptr && riid == IID_IUnknown) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return driver_->InnerQueryInterface(riid, out);
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      driver_->InnerRelease();
      delete this;
    }
    return left;
  }

 private:
  ZrixOhmlane* driver_;  // one inner reference
  std::atomic<ULONG> references_{0};
};

HRESULT createDriver(IUnknown* outer, REFIID riid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (outer != nullptr && riid != IID_IUnknown) {
    return CLASS_E_NOAGGREGATION;
  }
  ZrixOhmlane* driver = new (std::nothrow) ZrixOhmlane();
  if (driver == nullptr) {
    return E_OUTOFMEMORY;
  }
  driver->SetOuter(outer);
  driver->InnerAddRef();
  HRESULT hr = driver->FinalConstruct();
  if (FAILED(hr)) {
    driver->SetOuter(nullptr);
    driver->InnerRelease();
    return hr;
  }
  if (outer == nullptr) {
    hr = driver->InnerQueryInterface(riid, out);
    driver->InnerRelease();
    return hr;
  }
  auto* inner = new (std::nothrow) AggregatedDriver(driver);
  if (inner == nullptr) {
    driver->SetOuter(nullptr);
    driver->InnerRelease();
    return E_OUTOFMEMORY;
  }
  return inner->QueryInterface(IID_IUnknown, out);
}

class DriverFactory : public zrix::ComClass<DriverFactory, IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override { return createDriver(outer, riid, out); }
  HRESULT LockServer(int lock) override {
    if (lock) {
      module().Lock();
    } else {
      module().Unlock();
    }
    return S_OK;
  }
};

}  // namespace

HRESULT CreateDriverFactory(IUnknown** out) {
  auto* factory = zrix::newObject<DriverFactory>();
  if (factory == nullptr) {
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IClassFactory*>(factory);
  return S_OK;
}

}  // namespace zrix_ohmlane
