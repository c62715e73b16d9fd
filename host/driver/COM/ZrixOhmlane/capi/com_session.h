#pragma once
// C sessions over the COM driver object. A session handle is a session of
// the IVI-C session library whose data slot holds the cookie under which
// the driver object's IIviDriver is registered in the process's global
// interface table; that registration is the only lasting reference to the
// object. Every call takes its own reference from the table, with the
// session lock held only while it does, and releases it before it returns.
#include <string>

#include "capi/ZrixOhmlane.h"
#include "framework/ivi_inherent.h"
#include "platform/com/com.h"

namespace capi {

// Where driver objects come from: the class and the entry point that hands
// out its class factory (the driver module's own DllGetClassObject, so that
// a C program needs no registration).
using ClassObjectSource = HRESULT (*)(REFCLSID clsid, REFIID riid, void** out);
struct DriverClass {
  CLSID clsid{};
  ClassObjectSource getClassObject = nullptr;
};

// Replaces the driver class and returns the one before. Without a class,
// creating a driver object fails with REGDB_E_CLASSNOTREG.
DriverClass SetDriverClass(DriverClass driverClass) noexcept;

// Joins the calling thread to the multithreaded apartment once: 0 when the
// thread can use COM (also when it was already in COM on its own, whose
// count is left as it was), else the failure of CoInitializeEx.
HRESULT EnsureComInitialized() noexcept;

// A new, uninitialised driver object through the driver class's factory.
// *out is null first and on failure.
HRESULT CreateDriverObject(IUnknown** out) noexcept;

// The init functions: a driver object initialised on the resource and
// registered under a new session. *vi is 0 unless a session was made.
ViStatus CreateSession(const char* resourceName, ViBoolean idQuery, ViBoolean reset, const char* optionString,
                       ViSession* vi) noexcept;

// The session's driver object, valid on the calling thread.
ViStatus GetSessionDriver(ViSession vi, zrix::ComPtr<IUnknown>& driver) noexcept;

// The same lookup, taking the object from the table as interface `riid`
// at once: then *asInterface is true and *out that interface; when the
// object has no such interface, *out is its IUnknown (*asInterface false).
// Either way *out holds a reference for the caller.
ViStatus GetSessionObject(ViSession vi, REFIID riid, void** out, bool* asInterface) noexcept;

// Closes the driver and disposes of the session, also when Close failed.
ViStatus CloseSession(ViSession vi) noexcept;

// The IVI-C status of a COM result, the thread's COM error description (if
// any) stored with it on the session (see the callback form in
// status_codes.h).
ViStatus ConvertHResult(ViSession vi, HRESULT hr) noexcept;

// Takes the thread's COM error information and reads its description.
bool TakeComErrorDescription(std::string& description) noexcept;

// The session's driver object as interface `riid`.
template <typename I>
ViStatus QueryDriver(ViSession vi, REFIID riid, zrix::ComPtr<I>& out) noexcept {
  out.reset();
  void* object = nullptr;
  bool asInterface = false;
  if (const ViStatus status = GetSessionObject(vi, riid, &object, &asInterface); status != VI_SUCCESS) {
    return status;
  }
  if (asInterface) {
    out = zrix::ComPtr<I>::attach(static_cast<I*>(object));
    return VI_SUCCESS;
  }
  const auto driver = zrix::ComPtr<IUnknown>::attach(static_cast<IUnknown*>(object));
  const HRESULT hr = driver->QueryInterface(riid, out.putVoid());
  if (FAILED(hr) || !out) {
    out.reset();
    return ConvertHResult(vi, FAILED(hr) ? hr : E_NOINTERFACE);
  }
  return VI_SUCCESS;
}

}  // namespace capi
