#pragma once
// _Driver<T>: the driver node with its COM object root and the five IVI
// inherent interfaces. T (the concrete driver class) derives from
// _Driver<T> and supplies the node services the framework leaves to it.
// Every inherent member reaches T's implementation member named after the
// interface and the member (IIviDriverOperation_get_Cache, ...); T defines
// those it implements itself, the others run the framework's defaults.
#include <type_traits>

#include "framework/driver.h"
#include "framework/ivi_inherent_parts.h"
#include "framework/node_com_object.h"

template <typename T>
class _Driver : public NodeComObject<T, CDriver> {
 public:
  // The interface parts first, then the node's map.
  void* findInterface(REFIID riid) {
    if (riid == IID_IIviDriver) {
      return static_cast<IUnknown*>(&driverPart_);
    }
    if (riid == IID_IIviDriverOperation) {
      return static_cast<IUnknown*>(&operationPart_);
    }
    if (riid == IID_IIviDriverIdentity || riid == IID_IIviComponentIdentity) {
      return static_cast<IUnknown*>(&identityPart_);
    }
    if (riid == IID_IIviDriverUtility) {
      return static_cast<IUnknown*>(&utilityPart_);
    }
    return NodeComObject<T, CDriver>::findInterface(riid);
  }

  // The framework's defaults of the implementation members.
#define ZRIX_IVI_DEFAULT(interface, member, parameters, arguments) \
  HRESULT interface##_##member parameters { return this->CDriver::member arguments; }
  ZRIX_IVI_OPERATION_MEMBERS(ZRIX_IVI_DEFAULT)
  ZRIX_IVI_IDENTITY_MEMBERS(ZRIX_IVI_DEFAULT)
  ZRIX_IVI_UTILITY_MEMBERS(ZRIX_IVI_DEFAULT)
#undef ZRIX_IVI_DEFAULT
  HRESULT IIviDriver_get_DriverOperation(IIviDriverOperation** val) { return partOut(&operationPart_, val); }
  HRESULT IIviDriver_get_Identity(IIviDriverIdentity** val) { return partOut(&identityPart_, val); }
  HRESULT IIviDriver_get_Utility(IIviDriverUtility** val) { return partOut(&utilityPart_, val); }
  HRESULT IIviDriver_get_Initialized(VARIANT_BOOL* val) { return this->CDriver::get_Initialized(val); }
  // The driver class runs these inside its member entry.
  HRESULT IIviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR options) {
    return this->CDriver::Initialize(resourceName, idQuery, reset, options);
  }
  HRESULT IIviDriver_Close() { return this->CDriver::Close(); }

 private:
  template <typename I>
  HRESULT partOut(std::type_identity_t<I>* part, I** out) {
    if (out == nullptr) {
      IErrorReporter* reporter = this->GetErrorReporter();
      return reporter ? reporter->NullPointer("val", "") : E_POINTER;
    }
    part->AddRef();
    *out = part;
    return S_OK;
  }

  IviDriverPart<T> driverPart_{this};
  IviOperationPart<T> operationPart_{this};
  IviIdentityPart<T> identityPart_{this};
  IviUtilityPart<T> utilityPart_{this};
};
