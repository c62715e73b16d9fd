#pragma once
// COM thread state and activation of in-process servers.
//
// A thread enters COM with CoInitializeEx (S_OK the first time, S_FALSE
// for each further call in the same mode, RPC_E_CHANGED_MODE for the other
// mode) and leaves with one CoUninitialize per successful call. There are
// no apartments and no marshalling: every class is used directly on the
// calling thread.
//
// CoCreateInstance finds HKCR\CLSID\{clsid}\InprocServer32, whose default
// value must be an absolute path; the module is loaded once per real path
// (a module already in the process is reused), asked for its class factory
// through DllGetClassObject, and never unloaded. The global interface table
// and the component-categories manager are built in and need no registry.
#include "platform/com/api.h"
#include "platform/com/unknown.h"

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

// The entry point every in-process server exports.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** out);

extern "C" ZRIX_COM_API HRESULT CoInitializeEx(void* reserved, DWORD mode);
extern "C" ZRIX_COM_API HRESULT CoInitialize(void* reserved);
extern "C" ZRIX_COM_API void CoUninitialize();

// CO_E_NOTINITIALIZED on a thread that has not entered COM;
// REGDB_E_CLASSNOTREG for an unknown class or a context without
// CLSCTX_INPROC_SERVER; CO_E_DLLNOTFOUND when the registered path is not
// absolute or does not load; CO_E_ERRORINDLL when the module has no
// DllGetClassObject; else what the server answers. Each failure of the
// runtime's own sets the thread's error information (source
// "CoCreateInstance" or "CoGetClassObject"), naming the class, the module's path and why it did
// not load (the loader's text, such as a library it needs that is missing).
extern "C" ZRIX_COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                                 void** out);
extern "C" ZRIX_COM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid,
                                                 void** out);

// HKCR\<progid>\CLSID; CO_E_CLASSSTRING when there is none, with error
// information (source "CLSIDFromProgID") naming the ProgID and the hives.
extern "C" ZRIX_COM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out);
// HKCR\CLSID\{clsid}\ProgID into text the caller frees with CoTaskMemFree;
// REGDB_E_CLASSNOTREG when there is none.
extern "C" ZRIX_COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out);
// Braced text of a GUID, freed with CoTaskMemFree.
extern "C" ZRIX_COM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
// In-process objects are always running: S_OK (E_INVALIDARG for null).
extern "C" ZRIX_COM_API HRESULT OleRun(IUnknown* object);

// The calling thread's locale id (LOCALE_SYSTEM_DEFAULT until set). It is
// only kept: nothing in the runtime depends on it, text is always UTF-8.
extern "C" ZRIX_COM_API LCID GetThreadLocale();
extern "C" ZRIX_COM_API int SetThreadLocale(LCID locale);

extern "C" ZRIX_COM_API void* CoTaskMemAlloc(std::size_t bytes);
extern "C" ZRIX_COM_API void CoTaskMemFree(void* memory);

namespace zrix {

// The calling thread's COM state: the number of successful CoInitializeEx
// calls not yet undone (0 when outside COM).
ZRIX_COM_API unsigned comInitCount();

// Registers a class that lives in the calling module, so that
// CoCreateInstance answers it without the registry (the built-in classes
// use this; so can tests). Later registrations of the same CLSID win.
ZRIX_COM_API void registerBuiltInClass(REFCLSID clsid, DllGetClassObjectFunction getClassObject);

}  // namespace zrix
