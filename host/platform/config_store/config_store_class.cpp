/*
 * Wraps a ConfigStore in a COM object and enters its class in the runtime's class table. A static
 * initializer registers GetClassObject, which answers a class factory for StoreObject, and the
 * interface calls then go to the one store that the object owns. Loading and the lookups hold the
 * object's lock; the two location getters touch no object state and take none.
 */
#include "config_store_class.h"

#include <new>

#include "platform/com/object.h"
#include "platform/com/runtime.h"

const CLSID CLSID_ZrixConfigStore = zrix::guid("{DBD49122-9A1F-4B2D-97EB-06AE802B079F}");

namespace config_store {

namespace {

// Turns memory exhaustion into a status, so that bad_alloc does not cross the COM interface.
HRESULT textOut(std::string* out, std::string (*read)()) {
  if (out == nullptr) {
    return E_POINTER;
  }
  try {
    *out = read();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// S_FALSE is a success code, so a caller that tests only for failure must still check the pointer
// for null.
template <typename T>
HRESULT itemOut(const T* found, const T** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = found;
  return found != nullptr ? S_OK : S_FALSE;
}

class StoreObject : public zrix::ComClass<StoreObject, IZrixConfigStore> {
 public:
  HRESULT get_ProcessDefaultLocation(std::string* location) override {
    return textOut(location, &ConfigStore::ProcessDefaultLocation);
  }
  HRESULT get_MasterLocation(std::string* location) override {
    return textOut(location, &ConfigStore::MasterLocation);
  }
  HRESULT Deserialize(std::string_view location, LoadResult* result) override {
    if (result == nullptr) {
      return E_POINTER;
    }
    zrix::ObjectLock lock(*this);
    try {
      *result = store_.Deserialize(std::string(location));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    switch (result->status) {
      case LoadStatus::Loaded:
        return S_OK;
      case LoadStatus::NoStore:
        return kNoStoreFile;
      case LoadStatus::Invalid:
        break;
    }
    return kInvalidStoreFile;
  }
  HRESULT GetDriverSession(std::string_view name, const DriverSession** session) override {
    // The lock covers the lookup alone, not the caller's later use of the pointer it gets.
    zrix::ObjectLock lock(*this);
    return itemOut(store_.FindDriverSession(name), session);
  }
  HRESULT GetSoftwareModule(std::string_view name, const SoftwareModule** module) override {
    zrix::ObjectLock lock(*this);
    return itemOut(store_.FindSoftwareModule(name), module);
  }

 private:
  ConfigStore store_;
};

const bool registered = [] {
  zrix::registerBuiltInClass(CLSID_ZrixConfigStore, &GetClassObject);
  return true;
}();

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (clsid != CLSID_ZrixConfigStore) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  auto* factory = zrix::newObject<zrix::ClassFactory<StoreObject>>();
  if (factory == nullptr) {
    return E_OUTOFMEMORY;
  }
  // A successful QueryInterface adds the caller's reference, so the Release below drops only the
  // creating one; after a failure that Release gives up the factory.
  const HRESULT hr = factory->QueryInterface(riid, out);
  factory->Release();
  return hr;
}

}  // namespace config_store
