#include "capi/com_session.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include "capi/com_text.h"
#include "platform/com/git.h"
#include "platform/com/runtime.h"
#include "platform/ivi/ivi_guard.h"
#include "platform/ivi/ivi_session.h"
#include "capi/status_codes.h"

namespace capi {
namespace {

constexpr const char* kNoComText = "Could not initialize COM.";
constexpr const char* kNoTableText = "Could not access global interface table.";
constexpr const char* kRegisterText = "Could not register IVI-COM driver pointer in global interface table.";
constexpr const char* kRetrieveText = "Could not retrieve pointer to IVI-COM driver from global interface table.";
constexpr const char* kRevokeText = "Could not remove IVI-COM driver pointer from global interface table.";

std::mutex& driverClassMutex() {
  static std::mutex mutex;
  return mutex;
}

DriverClass& driverClassSlot() {
  static DriverClass driverClass;
  return driverClass;
}

// True once this thread has entered the multithreaded apartment through
// this layer; such a thread stays in COM for good.
thread_local bool threadJoinedCom = false;

// The process's global interface table, made on the first call that can
// make it and kept for the life of the process (a failure is tried again
// by the next call). The pointer is not the caller's to release.
HRESULT globalTable(IGlobalInterfaceTable** out) {
  static std::atomic<IGlobalInterfaceTable*> kept{nullptr};
  IGlobalInterfaceTable* table = kept.load(std::memory_order_acquire);
  if (table == nullptr) {
    zrix::ComPtr<IGlobalInterfaceTable> made;
    const HRESULT hr =
        CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable, made.putVoid());
    if (FAILED(hr)) {
      return hr;
    }
    if (!made) {
      return E_NOINTERFACE;
    }
    IGlobalInterfaceTable* expected = nullptr;
    if (kept.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
      table = made.detach();
    } else {
      table = expected;  // another thread's, the same table
    }
  }
  *out = table;
  return S_OK;
}

// Sessions a close is working on: a second close of one of them finds the
// session no longer there for it, as it will be once the first returns.
class ClosingSessions {
 public:
  bool claim(ViSession vi) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return closing_.insert(vi).second;
  }
  void release(ViSession vi) {
    const std::lock_guard<std::mutex> lock(mutex_);
    closing_.erase(vi);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<ViSession> closing_;
};

ClosingSessions& closingSessions() {
  static auto* const sessions = new ClosingSessions;  // never destroyed: closes may run at exit
  return *sessions;
}

void* cookieToData(DWORD cookie) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(cookie)); }
DWORD dataToCookie(void* data) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(data) & 0xFFFFFFFFu); }

ViStatus createSession(const char* resourceName, ViBoolean idQuery, ViBoolean reset, const char* optionString,
                       ViSession* vi) {
  *vi = 0;
  zrix::ComPtr<IUnknown> object;
  if (FAILED(CreateDriverObject(object.put())) || !object) {
    return VI_ERROR_GENERIC;
  }
  zrix::ComPtr<IIviDriver> driver;
  HRESULT hr = object->QueryInterface(IID_IIviDriver, driver.putVoid());
  if (FAILED(hr) || !driver) {
    return ConvertHResult(0, FAILED(hr) ? hr : E_NOINTERFACE);
  }
  zrix::Bstr resource;
  zrix::Bstr options;
  if (!ToBstr(resourceName, resource) || !ToBstr(optionString, options)) {
    return IVI_ERROR_OUT_OF_MEMORY;
  }
  const HRESULT initialized =
      driver->Initialize(resource.get(), ToVariantBool(idQuery), ToVariantBool(reset), options.get());
  if (FAILED(initialized)) {
    return ConvertHResult(0, initialized);
  }
  *vi = 0;
  if (const ViStatus status = IviSession_New(vi); status != VI_SUCCESS) {
    *vi = 0;
    return status;
  }
  IGlobalInterfaceTable* table = nullptr;
  if (FAILED(globalTable(&table))) {
    return SetSessionError(*vi, IVI_ERROR_CANNOT_RECOVER, kNoTableText);
  }
  DWORD cookie = 0;
  hr = table->RegisterInterfaceInGlobal(driver.get(), IID_IUnknown, &cookie);
  if (FAILED(hr)) {
    return SetSessionError(*vi, IVI_ERROR_CANNOT_RECOVER, kRegisterText);
  }
  if (const ViStatus status = IviSession_SetDataPtr(*vi, cookieToData(cookie)); status != VI_SUCCESS) {
    // Without the cookie in the session nothing could ever revoke it.
    table->RevokeInterfaceFromGlobal(cookie);
    return status;
  }
  return ConvertHResult(*vi, initialized);
}

ViStatus getSessionObject(ViSession vi, REFIID riid, void** out, bool* asInterface) {
  if (FAILED(EnsureComInitialized())) {
    return SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kNoComText);
  }
  // The cookie is read under the session lock (a caller holding it on
  // another thread delays the lookup), in one call to the session library.
  void* data = nullptr;
  if (const ViStatus status = IviSession_GetDataPtrLocked(vi, &data); status != VI_SUCCESS) {
    return status;
  }
  IGlobalInterfaceTable* table = nullptr;
  if (FAILED(globalTable(&table))) {
    return SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kNoTableText);
  }
  const DWORD cookie = dataToCookie(data);
  // The interface the caller wants at once; when that fails, the object's
  // IUnknown (the lookup the failure texts speak of).
  if (riid != IID_IUnknown && SUCCEEDED(table->GetInterfaceFromGlobal(cookie, riid, out)) && *out != nullptr) {
    *asInterface = true;
    return VI_SUCCESS;
  }
  *out = nullptr;
  const HRESULT hr = table->GetInterfaceFromGlobal(cookie, IID_IUnknown, out);
  if (FAILED(hr) || *out == nullptr) {
    if (*out != nullptr) {
      static_cast<IUnknown*>(*out)->Release();
      *out = nullptr;
    }
    return SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kRetrieveText);
  }
  *asInterface = riid == IID_IUnknown;
  return VI_SUCCESS;
}

// The close of a session this call has claimed.
ViStatus closeClaimedSession(ViSession vi) {
  zrix::ComPtr<IUnknown> object;
  if (const ViStatus status = GetSessionDriver(vi, object); status != VI_SUCCESS) {
    // A session that an init left without a registration (cookies are
    // never 0) has nothing to close; disposing of it is the only way it
    // can go.
    void* data = nullptr;
    if (vi != 0 && IviSession_GetDataPtr(vi, &data) == VI_SUCCESS && data == nullptr) {
      IviSession_Dispose(vi);
    }
    return status;
  }
  ViStatus closeStatus = VI_SUCCESS;
  {
    zrix::ComPtr<IIviDriver> driver;
    const HRESULT hr = object->QueryInterface(IID_IIviDriver, driver.putVoid());
    if (FAILED(hr) || !driver) {
      closeStatus = ConvertHResult(vi, FAILED(hr) ? hr : E_NOINTERFACE);
    } else {
      closeStatus = ConvertHResult(vi, driver->Close());
    }
  }
  ViStatus cleanupStatus = VI_SUCCESS;
  void* data = nullptr;
  cleanupStatus = IviSession_GetDataPtr(vi, &data);
  IGlobalInterfaceTable* table = nullptr;
  if (cleanupStatus == VI_SUCCESS) {
    if (FAILED(globalTable(&table))) {
      cleanupStatus = SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kNoTableText);
    } else if (FAILED(table->RevokeInterfaceFromGlobal(dataToCookie(data)))) {
      cleanupStatus = SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kRevokeText);
    }
    const ViStatus disposed = IviSession_Dispose(vi);
    if (cleanupStatus == VI_SUCCESS) {
      cleanupStatus = disposed;
    }
  }
  // This call's reference goes here; after the revocation the driver
  // object goes with it.
  object.reset();
  return closeStatus != VI_SUCCESS ? closeStatus : cleanupStatus;
}

ViStatus closeSession(ViSession vi) {
  // Exactly one of several closes of one session closes it; the others
  // answer as for a closed session, without touching it.
  if (vi != 0 && !closingSessions().claim(vi)) {
    return IVI_ERROR_INVALID_SESSION_HANDLE;
  }
  struct Release {
    ViSession vi;
    ~Release() {
      if (vi != 0) {
        closingSessions().release(vi);
      }
    }
  } release{vi};
  return closeClaimedSession(vi);
}

}  // namespace

DriverClass SetDriverClass(DriverClass driverClass) noexcept {
  std::lock_guard<std::mutex> guard(driverClassMutex());
  const DriverClass previous = driverClassSlot();
  driverClassSlot() = driverClass;
  return previous;
}

HRESULT EnsureComInitialized() noexcept {
  if (threadJoinedCom) {
    return S_OK;
  }
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (hr == RPC_E_CHANGED_MODE) {
    // The thread keeps its single-threaded apartment; the next call asks again.
    return S_OK;
  }
  if (hr == S_FALSE) {
    // The thread was in the multithreaded apartment on its own: give the
    // count back at once, so that its own CoUninitialize ends COM for it.
    CoUninitialize();
    return S_OK;
  }
  if (FAILED(hr)) {
    return hr;
  }
  threadJoinedCom = true;
  return S_OK;
}

HRESULT CreateDriverObject(IUnknown** out) noexcept {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  if (const HRESULT hr = EnsureComInitialized(); FAILED(hr)) {
    return hr;
  }
  DriverClass driverClass;
  {
    std::lock_guard<std::mutex> guard(driverClassMutex());
    driverClass = driverClassSlot();
  }
  if (driverClass.getClassObject == nullptr) {
    return REGDB_E_CLASSNOTREG;
  }
  zrix::ComPtr<IClassFactory> factory;
  HRESULT hr = driverClass.getClassObject(driverClass.clsid, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) {
    return hr;
  }
  if (!factory) {
    return E_NOINTERFACE;
  }
  hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(out));
  if (FAILED(hr) && *out != nullptr) {
    (*out)->Release();
    *out = nullptr;
  }
  return hr;
}

ViStatus CreateSession(const char* resourceName, ViBoolean idQuery, ViBoolean reset, const char* optionString,
                       ViSession* vi) noexcept {
  if (vi == nullptr) {
    return IVI_ERROR_NULL_POINTER;
  }
  *vi = 0;
  return zrix::ivi::guarded([&] { return createSession(resourceName, idQuery, reset, optionString, vi); });
}

ViStatus GetSessionDriver(ViSession vi, zrix::ComPtr<IUnknown>& driver) noexcept {
  driver.reset();
  bool asInterface = false;
  return zrix::ivi::guarded([&] { return getSessionObject(vi, IID_IUnknown, driver.putVoid(), &asInterface); });
}

ViStatus GetSessionObject(ViSession vi, REFIID riid, void** out, bool* asInterface) noexcept {
  *out = nullptr;
  *asInterface = false;
  return zrix::ivi::guarded([&] { return getSessionObject(vi, riid, out, asInterface); });
}

ViStatus CloseSession(ViSession vi) noexcept {
  return zrix::ivi::guarded([&] { return closeSession(vi); });
}

bool TakeComErrorDescription(std::string& description) noexcept {
  zrix::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) {
    return false;
  }
  zrix::Bstr text;
  description.clear();
  if (SUCCEEDED(info->GetDescription(text.put()))) {
    try {
      description = NarrowText(text.get());
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  return true;
}

ViStatus ConvertHResult(ViSession vi, HRESULT hr) noexcept {
  return ConvertHResult(vi, hr, &TakeComErrorDescription);
}

}  // namespace capi
