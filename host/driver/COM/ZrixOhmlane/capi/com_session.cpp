#include "com_session.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include "com_text.h"
#include "platform/com/git.h"
#include "platform/com/runtime.h"
#include "platform/ivi/ivi_guard.h"
#include "platform/ivi/ivi_session.h"
#include "status_codes.h"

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

HRESULT createTable(zrix::ComPtr<IGlobalInterfaceTable>& table) {
  const HRESULT hr =
      CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable, table.putVoid());
  if (SUCCEEDED(hr) && !table) {
    return E_NOINTERFACE;
  }
  return hr;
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

// The session lock for the lookup, released on every way out.
class SessionLock {
 public:
  explicit SessionLock(ViSession vi) : vi_(vi) {
    if (vi_ != 0) {
      locked_ = IviSession_Lock(vi_, nullptr) == VI_SUCCESS;
    }
  }
  ~SessionLock() {
    if (locked_) {
      IviSession_Unlock(vi_, nullptr);
    }
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

 private:
  ViSession vi_;
  bool locked_ = false;
};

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
  zrix::ComPtr<IGlobalInterfaceTable> table;
  if (FAILED(createTable(table))) {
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

ViStatus getSessionDriver(ViSession vi, zrix::ComPtr<IUnknown>& driver) {
  SessionLock lock(vi);
  if (FAILED(EnsureComInitialized())) {
    return SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kNoComText);
  }
  void* data = nullptr;
  if (const ViStatus status = IviSession_GetDataPtr(vi, &data); status != VI_SUCCESS) {
    return status;
  }
  zrix::ComPtr<IGlobalInterfaceTable> table;
  if (FAILED(createTable(table))) {
    return SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kNoTableText);
  }
  const HRESULT hr = table->GetInterfaceFromGlobal(dataToCookie(data), IID_IUnknown, driver.putVoid());
  if (FAILED(hr) || !driver) {
    driver.reset();
    return SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kRetrieveText);
  }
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
  zrix::ComPtr<IGlobalInterfaceTable> table;
  if (cleanupStatus == VI_SUCCESS) {
    if (FAILED(createTable(table))) {
      cleanupStatus = SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kNoTableText);
    } else if (FAILED(table->RevokeInterfaceFromGlobal(dataToCookie(data)))) {
      cleanupStatus = SetSessionError(vi, IVI_ERROR_CANNOT_RECOVER, kRevokeText);
    }
    const ViStatus disposed = IviSession_Dispose(vi);
    if (cleanupStatus == VI_SUCCESS) {
      cleanupStatus = disposed;
    }
  }
  // The table and this call's reference go here; after the revocation the
  // driver object goes with them.
  table.reset();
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
  return zrix::ivi::guarded([&] { return getSessionDriver(vi, driver); });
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
