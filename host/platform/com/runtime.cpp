/*
 * Keeps each thread's COM entry count and turns a class id into a live object or class factory.
 * Activation runs through classObjectFunction, which requires the thread to have entered COM, then
 * tries the built-in classes, then the registry, and lets loadModule turn the registered path into
 * an entry point. The per-thread state needs no lock, while the tables of modules and built-in
 * classes are shared by the process behind one mutex. Failures of activation and of ProgID lookup
 * pass through fail, which attaches readable text to the code.
 */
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

#include "platform/com/errorinfo.h"
#include "platform/com/utf.h"
#include "platform/com/wrappers.h"
#include "platform/message/format_message.h"
#include "platform/registry/registry.h"

namespace {

// The mode counts only while count is above zero; at zero the next CoInitializeEx may choose
// either mode.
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

// The instance is never deleted, so code that runs during process exit can still reach the tables
// and their mutex.
Activation& activation() {
  static Activation* instance = new Activation;  // lives as long as any module might ask
  return *instance;
}

// Searches from the newest entry back: after registering a class with f and then again with g, the
// answer is g.
DllGetClassObjectFunction findBuiltIn(REFCLSID clsid) {
  Activation& a = activation();
  std::lock_guard lock(a.mutex);
  for (auto it = a.builtIn.rbegin(); it != a.builtIn.rend(); ++it) {
    if (it->first == clsid) return it->second;
  }
  return nullptr;
}

// Fails with hr and sets the thread's error information to the text, so a
// client can read what the runtime could not do (GetErrorInfo).
HRESULT fail(HRESULT hr, const char* source, const std::string& text) noexcept {
  // An exception must not leave this noexcept function, so running out of memory while building
  // the text costs only the description and the caller still gets hr.
  try {
    zrix::ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put())) && create) {
      create->SetSource(zrix::Bstr(source).get());
      create->SetDescription(zrix::Bstr(text).get());
      SetErrorInfo(0, create.as<IErrorInfo>().get());
    }
  } catch (...) {
    // no memory for the text: the code alone
  }
  return hr;
}

// Where HKEY_CLASSES_ROOT is read from, for the texts of failed lookups.
std::string classesRootPlaces() {
  return "HKEY_CLASSES_ROOT (the user hive " + zrix::registry::userHive().string() + " over the machine hive " +
         zrix::registry::machineHive().string() + ")";
}

// Resolves the path, answers from the table when the module is known, and otherwise loads it and
// records its entry point. out is set only on success.
HRESULT loadModule(const char* caller, REFCLSID clsid, const std::string& path, DllGetClassObjectFunction& out) {
  const std::string server = ", the server of class " + zrix::guidText(clsid);
  if (path.empty() || path[0] != '/') {
    return fail(CO_E_DLLNOTFOUND, caller,
                "the server of class " + zrix::guidText(clsid) + " is registered as \"" + path +
                    "\", which is not an absolute path");
  }
  // Resolving symbolic links gives two registered spellings of one file the same key, and so one
  // table entry.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) {
    // Saved at once, because building the message may itself change errno.
    const int error = errno;
    return fail(CO_E_DLLNOTFOUND, caller, "cannot load " + path + server + ": " + zrix::systemMessage(error));
  }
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
  if (!handle) {
    const char* why = ::dlerror();  // the loader's text: the library it could not find, a missing symbol, ...
    return fail(CO_E_DLLNOTFOUND, caller, "cannot load " + key + server + ": " + (why ? why : "unknown"));
  }
  void* entry = ::dlsym(handle, "DllGetClassObject");
  if (!entry) return fail(CO_E_ERRORINDLL, caller, key + server + ", has no DllGetClassObject");
  DllGetClassObjectFunction function;
  static_assert(sizeof function == sizeof entry);
  // Copies the bits because dlsym answers an object pointer, which C++ does not promise to convert
  // to a function pointer.
  std::memcpy(&function, &entry, sizeof function);
  std::lock_guard lock(a.mutex);
  // emplace keeps an existing entry, so a thread that lost the race to load this module takes the
  // entry point already recorded.
  out = a.modules.emplace(key, function).first->second;
  return S_OK;
}

// The checks run from cheapest to dearest, and even a built-in class needs a thread that has
// entered COM and a context with the in-process bit.
HRESULT classObjectFunction(const char* caller, REFCLSID clsid, DWORD context, DllGetClassObjectFunction& out) {
  if (comThread.count == 0) {
    return fail(CO_E_NOTINITIALIZED, caller, "this thread has not entered COM (CoInitializeEx)");
  }
  // One matching bit is enough: CLSCTX_ALL (0x17) contains 0x1 and passes, while
  // CLSCTX_LOCAL_SERVER (0x4) alone is refused.
  if ((context & CLSCTX_INPROC_SERVER) == 0) {
    return fail(REGDB_E_CLASSNOTREG, caller,
                "class " + zrix::guidText(clsid) + ": only in-process servers (CLSCTX_INPROC_SERVER) can be created");
  }
  if ((out = findBuiltIn(clsid))) return S_OK;
  std::string path;
  const std::string key = "CLSID\\" + zrix::guidText(clsid) + "\\InprocServer32";
  if (FAILED(zrix::registry::queryText(zrix::registry::Root::ClassesRoot, key, "", path))) {
    return fail(REGDB_E_CLASSNOTREG, caller,
                "class " + zrix::guidText(clsid) + " is not registered: no " + key + " in " + classesRootPlaces());
  }
  return loadModule(caller, clsid, path, out);
}

// The view carries its own length, so the terminator is added here. A braced GUID of 38 characters
// takes 39 units, or 78 bytes. Null means the allocation failed, and the caller owns the result.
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
  // Only the apartment bit takes part in the comparison, so other flags never cause a mode
  // conflict: 0x6 is kept as 0x2.
  mode &= COINIT_APARTMENTTHREADED;
  if (comThread.count > 0) {
    // The count is left alone, so a call refused here must not be paired with CoUninitialize.
    if (comThread.mode != mode) return RPC_E_CHANGED_MODE;
    ++comThread.count;
    return S_FALSE;
  }
  comThread.mode = mode;
  comThread.count = 1;
  return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// Leaving at zero does nothing. The last exit frees no modules or classes; it only makes later
// activation on this thread fail until it enters again.
void CoUninitialize() {
  if (comThread.count > 0) --comThread.count;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  DllGetClassObjectFunction function;
  const HRESULT hr = classObjectFunction("CoGetClassObject", clsid, context, function);
  if (FAILED(hr)) return hr;
  return function(clsid, riid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  DllGetClassObjectFunction function;
  HRESULT hr = classObjectFunction("CoCreateInstance", clsid, context, function);
  if (FAILED(hr)) return hr;
  zrix::ComPtr<IClassFactory> factory;
  // The server is asked only for its factory here; outer and riid go to CreateInstance, which
  // decides about aggregation.
  hr = function(clsid, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  // Guards against a server that reports success without handing out a factory.
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(outer, riid, out);
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
  if (!progId || !out) return E_INVALIDARG;
  std::u16string_view id(progId);
  const std::string name = zrix::utf16ToUtf8(id);
  // A backslash would turn the name into a path to some deeper key, so it is refused before the
  // registry is read.
  if (id.empty() || id.find(u'\\') != std::u16string_view::npos) {
    return fail(CO_E_CLASSSTRING, "CLSIDFromProgID", "\"" + name + "\" is not a ProgID");
  }
  std::string text;
  if (FAILED(zrix::registry::queryText(zrix::registry::Root::ClassesRoot, name + "\\CLSID", "", text))) {
    return fail(CO_E_CLASSSTRING, "CLSIDFromProgID",
                "ProgID " + name + " is not registered: no " + name + "\\CLSID in " + classesRootPlaces());
  }
  const auto parsed = zrix::parseGuid(std::string_view(text));
  if (!parsed) {
    return fail(CO_E_CLASSSTRING, "CLSIDFromProgID",
                "ProgID " + name + " names \"" + text + "\", which is not a class identifier");
  }
  *out = *parsed;
  return S_OK;
}

// Unlike CLSIDFromProgID, a failure here sets no error information, and an empty registered value
// counts as not registered.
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

// malloc(0) may answer null, so a request for zero bytes takes one; null then always means out of
// memory.
void* CoTaskMemAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }

void CoTaskMemFree(void* memory) { std::free(memory); }

}  // extern "C"

namespace zrix {

unsigned comInitCount() { return comThread.count; }

// Appends without replacing, so the older entry stays in the list and findBuiltIn simply meets the
// newer one first.
void registerBuiltInClass(REFCLSID clsid, DllGetClassObjectFunction getClassObject) {
  Activation& a = activation();
  std::lock_guard lock(a.mutex);
  a.builtIn.emplace_back(clsid, getClassObject);
}

}  // namespace zrix
