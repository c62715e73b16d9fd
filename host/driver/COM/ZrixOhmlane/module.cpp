// The module object and the COM entry points of the server.
#include "module.h"

#include "class_factory.h"
#include "platform/com/runtime.h"
#include "platform/process/process.h"
#include "platform/registry/key_name.h"
#include "platform/text.h"
#include "type_library.h"

namespace zrix_ohmlane {

namespace reg = zrix::registry;

CZrixOhmlaneModule& module() {
  static CZrixOhmlaneModule instance;
  return instance;
}

CZrixOhmlaneModule::~CZrixOhmlaneModule() {
  if (IUnknown* factory = driverFactory_.exchange(nullptr)) {
    factory->Release();
  }
}

HRESULT CZrixOhmlaneModule::GetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  // Of the object map only the driver class has a class factory.
  if (clsid != CLSID_ZrixOhmlane) {
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  IUnknown* factory = driverFactory_.load();
  if (factory == nullptr) {
    std::lock_guard<std::mutex> guard(factoryLock_);
    factory = driverFactory_.load();
    if (factory == nullptr) {
      const HRESULT hr = CreateDriverFactory(&factory);
      if (FAILED(hr)) {
        return hr;
      }
      driverFactory_.store(factory);
    }
  }
  return factory->QueryInterface(riid, out);
}

std::string CZrixOhmlaneModule::ModulePath() const {
  return zrix::modulePath(reinterpret_cast<const void*>(&module));
}

reg::Replacements CZrixOhmlaneModule::Replacements() const {
  return {{"APPID", zrix::guidText(kAppId)}, {"MODULE", ModulePath()}};
}

HRESULT CZrixOhmlaneModule::applyScript(const std::vector<reg::RegKey>& script, reg::Scope scope, bool install) {
  return reg::applyRegistration(script, Replacements(), scope, install);
}

HRESULT CZrixOhmlaneModule::registerSequence(reg::Scope scope) {
  HRESULT hr = applyScript(AppIdScript(), scope, true);
  if (SUCCEEDED(hr)) hr = applyScript(ChannelClassScript(), scope, true);
  if (SUCCEEDED(hr)) hr = applyScript(DriverClassScript(), scope, true);
  if (FAILED(hr)) {
    return hr;
  }
  const std::u16string path = zrix::utf8ToUtf16(ModulePath());
  zrix::ComPtr<ITypeLib> library;
  hr = LoadTypeLib(path.c_str(), library.put());
  if (FAILED(hr)) {
    return hr;
  }
  const std::u16string folder = zrix::utf8ToUtf16(zrix::moduleDirectory(reinterpret_cast<const void*>(&module)));
  return scope == reg::Scope::User ? RegisterTypeLibForUser(library.get(), path.c_str(), folder.c_str())
                                   : RegisterTypeLib(library.get(), path.c_str(), folder.c_str());
}

HRESULT CZrixOhmlaneModule::unregisterSequence(reg::Scope scope) {
  HRESULT hr = applyScript(ChannelClassScript(), scope, false);
  if (SUCCEEDED(hr)) hr = applyScript(DriverClassScript(), scope, false);
  if (FAILED(hr)) {
    return hr;
  }
  const zrix::typelib::LibraryDescription& library = typeLibrary();
  hr = scope == reg::Scope::User
           ? UnRegisterTypeLibForUser(library.libid, library.major, library.minor, library.lcid, library.syskind)
           : UnRegisterTypeLib(library.libid, library.major, library.minor, library.lcid, library.syskind);
  // A type library that is not registered leaves nothing to remove, so the
  // AppID goes too (a failed installation takes back what it wrote).
  if (FAILED(hr) && hr != TYPE_E_LIBNOTREGISTERED) {
    return hr;
  }
  return applyScript(AppIdScript(), scope, false);
}

namespace {

// Registration runs under the system default locale; the caller's comes back.
template <typename Step>
HRESULT underSystemLocale(Step step) {
  const LCID saved = GetThreadLocale();
  SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
  const HRESULT hr = step();
  SetThreadLocale(saved);
  return hr;
}

bool isUser(const char16_t* commandLine) {
  if (commandLine == nullptr) {
    return false;
  }
  return platform::equalsIgnoringCase(zrix::utf16ToUtf8(commandLine), "user");
}

}  // namespace

// Each call registers in the scope it names: a per-user installation does
// not make a later DllRegisterServer of the same process per-user. The
// whole sequence (with the undoing of a failed installation) holds the
// hive's writer lock, so installers running at once end with the registry
// of one registration.
HRESULT CZrixOhmlaneModule::RegisterServer() { return Register(reg::Scope::Machine); }

HRESULT CZrixOhmlaneModule::UnregisterServer() { return Unregister(reg::Scope::Machine); }

HRESULT CZrixOhmlaneModule::Register(reg::Scope scope, bool undoFailure) {
  return underSystemLocale([&] {
    reg::HiveWriteLock lock(reg::hiveRoot(scope));
    if (FAILED(lock.result())) {
      return lock.result();
    }
    const HRESULT hr = registerSequence(scope);
    if (FAILED(hr) && undoFailure) {
      unregisterSequence(scope);
    }
    return hr;
  });
}

HRESULT CZrixOhmlaneModule::Unregister(reg::Scope scope) {
  return underSystemLocale([&] {
    reg::HiveWriteLock lock(reg::hiveRoot(scope));
    return FAILED(lock.result()) ? lock.result() : unregisterSequence(scope);
  });
}

HRESULT CZrixOhmlaneModule::Install(bool install, const char16_t* commandLine) {
  const reg::Scope scope = isUser(commandLine) ? reg::Scope::User : reg::Scope::Machine;
  return install ? Register(scope, true) : Unregister(scope);
}

}  // namespace zrix_ohmlane

using zrix_ohmlane::module;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  return module().GetClassObject(clsid, riid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return module().CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return module().RegisterServer(); }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return module().UnregisterServer(); }

__attribute__((visibility("default"))) HRESULT DllInstall(int install, const char16_t* commandLine) {
  return module().Install(install != 0, commandLine);
}

}  // extern "C"
