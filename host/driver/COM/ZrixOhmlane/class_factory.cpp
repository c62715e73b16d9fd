// The driver object's class factory: a plain object, or one aggregated in
// the outer object given.
#include "class_factory.h"

#include "driver_object.h"
#include "platform/com/object.h"

namespace zrix_ohmlane {

namespace {

// The runtime's creation, but a driver in an aggregate can only be asked
// for its IUnknown.
HRESULT createDriver(IUnknown* outer, REFIID riid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (outer != nullptr && riid != IID_IUnknown) {
    return CLASS_E_NOAGGREGATION;
  }
  return zrix::createInstance<ZrixOhmlane>(outer, riid, out);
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
