#include "platform/com/runtime.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/utf.h"
#include "platform/com/wrappers.h"
#include "platform/registry/registry.h"

namespace {

struct ThreadState {
  unsigned count = 0;
  DWORD mode = COINIT_MULTITHREADED;
};
thread_local ThreadState comThread;
thread_local LCID threadLocale = LOCALE_SYSTEM_DEFAULT;

// Loaded modules by real path, and the built-in classes. Both only grow.
struct Activation {
  std::mutex mutex;
  std::map<std::string, DllGetClassObjectFunction> modules;
  std::vector<std::pair<CLSID, DllGetClassObjectFunction>> builtIn;
};

Activation& activation() {
  static Activation* instance = new Activation;  // lives as long as any module might ask
  return *instance;
}

DllGetClassObjectFunction findBuiltIn(REFCLSID clsid) {
  Activation& a = activation();
  std::lock_guard lock(a.mutex);
  for (auto it = a.builtIn.rbegin(); it != a.builtIn.rend(); ++it) {
    if (it->first == clsid) return it->second;
  }
  return nullptr;
}

HRESULT loadModule(const std::string& path, DllGetClassObjectFunction& out) {
  if (path.empty() || path[0] != '/') return CO_E_DLLNOTFOUND;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return CO_E_DLLNOTFOUND;
  const std::string key(real);
  std::free(real);
  Activation& a = activation();
  {
    std::lock_guard lock(a.mutex);
    if (auto it = a.modules.find(key); it != a.modules.end()) {
      out = it->second;
      return S_OK;
    }
  }
  // Loaded outside the lock: the module's static initialisers may call
  // into this runtime. Never closed: a server's code and thread-local
  // objects must outlive every object and thread that may still use them.
  // Two threads loading the same file get the same handle from dlopen.
  void* handle = ::dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return CO_E_DLLNOTFOUND;
  void* entry = ::dlsym(handle, "DllGetClassObject");
  if (!entry) return CO_E_ERRORINDLL;
  DllGetClassObjectFunction function;
  static_assert(sizeof function == sizeof entry);
  std::memcpy(&function, &entry, sizeof function);
  std::lock_guard lock(a.mutex);
  out = a.modules.emplace(key, function).first->second;
  return S_OK;
}

HRESULT classObjectFunction(REFCLSID clsid, DWORD context, DllGetClassObjectFunction& out) {
  if (comThread.count == 0) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if ((out = findBuiltIn(clsid))) return S_OK;
  std::string path;
  const std::string key = "CLSID\\" + zrix::guidText(clsid) + "\\InprocServer32";
  if (FAILED(zrix::registry::queryText(zrix::registry::Root::ClassesRoot, key, "", path))) {
    return REGDB_E_CLASSNOTREG;
  }
  return loadModule(path, out);
}

LPOLESTR taskCopy(std::u16string_view text) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(OLECHAR));
  out[text.size()] = 0;
  return out;
}

}  // namespace

extern "C" {

HRESULT CoInitializeEx(void*, DWORD mode) {
  mode &= COINIT_APARTMENTTHREADED;
  if (comThread.count > 0) {
    if (comThread.mode != mode) return RPC_E_CHANGED_MODE;
    ++comThread.count;
    return S_FALSE;
  }
  comThread.mode = mode;
  comThread.count = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (comThread.count > 0) --comThread.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  DllGetClassObjectFunction function;
  const HRESULT hr = classObjectFunction(clsid, context, function);
  if (FAILED(hr)) return hr;
  return function(clsid, riid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  zrix::ComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(outer, riid, out);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
  if (!progId || !out) return E_INVALIDARG;
  std::u16string_view id(progId);
  if (id.empty() || id.find(u'\\') != std::u16string_view::npos) return CO_E_CLASSSTRING;
  std::string text;
  if (FAILED(zrix::registry::queryText(zrix::registry::Root::ClassesRoot, zrix::utf16ToUtf8(id) + "\\CLSID", "",
                                       text))) {
    return CO_E_CLASSSTRING;
  }
  const auto parsed = zrix::parseGuid(std::string_view(text));
  if (!parsed) return CO_E_CLASSSTRING;
  *out = *parsed;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::string text;
  if (FAILED(zrix::registry::queryText(zrix::registry::Root::ClassesRoot,
                                       "CLSID\\" + zrix::guidText(clsid) + "\\ProgID", "", text)) ||
      text.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  *out = taskCopy(zrix::utf8ToUtf16(text));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = taskCopy(zrix::guidText<char16_t>(clsid));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }

LCID GetThreadLocale() { return threadLocale; }

int SetThreadLocale(LCID locale) {
  threadLocale = locale;
  return 1;
}

void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* memory) { std::free(memory); }

}  // extern "C"

namespace zrix {

unsigned comInitCount() { return comThread.count; }

void registerBuiltInClass(REFCLSID clsid, DllGetClassObjectFunction getClassObject) {
  Activation& a = activation();
  std::lock_guard lock(a.mutex);
  a.builtIn.emplace_back(clsid, getClassObject);
}

}  // namespace zrix
