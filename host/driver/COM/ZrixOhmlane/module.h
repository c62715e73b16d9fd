#pragma once
// The server's module: the one static CZrixOhmlaneModule with the lock count
// that every object and LockServer hold, the class-factory cache, the
// object map (the channel class first, then the driver class) and the
// registration of the classes and the type library.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "ZrixOhmlane.h"
#include "platform/registry/registrar.h"

namespace zrix_ohmlane {

// The server's AppID (the LIBID, CLSIDs and IIDs are in ZrixOhmlane.h).
inline constexpr GUID kAppId = zrix::guid("{A0B266BB-6E5C-45B8-A329-7278F781FA2B}");

class CZrixOhmlaneModule {
 public:
  long Lock() { return ++locks_; }
  long Unlock() { return --locks_; }
  long LockCount() const { return locks_; }

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);
  HRESULT CanUnloadNow() const { return locks_ == 0 ? S_OK : S_FALSE; }
  // Machine-wide.
  HRESULT RegisterServer();
  HRESULT UnregisterServer();
  // Per user when the command line is "user" (any case), else machine-wide;
  // a failed installation is undone.
  HRESULT Install(bool install, const char16_t* commandLine);

  // The module file's full path and the replacements every script gets.
  std::string ModulePath() const;
  zrix::registry::Replacements Replacements() const;

  ~CZrixOhmlaneModule();

 private:
  HRESULT Register(zrix::registry::Scope scope, bool undoFailure = false);
  HRESULT Unregister(zrix::registry::Scope scope);
  HRESULT registerSequence(zrix::registry::Scope scope);
  HRESULT unregisterSequence(zrix::registry::Scope scope);
  HRESULT applyScript(const std::vector<zrix::registry::RegKey>& script, zrix::registry::Scope scope, bool install);

  std::atomic<long> locks_{0};
  std::mutex factoryLock_;
  std::atomic<IUnknown*> driverFactory_{nullptr};
};

CZrixOhmlaneModule& module();

// A module lock held from construction to destruction (every COM object
// of the server holds one).
class ModuleLock {
 public:
  ModuleLock() { module().Lock(); }
  ~ModuleLock() { module().Unlock(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

// The registry scripts: the AppID, the driver class and the channel class.
std::vector<zrix::registry::RegKey> AppIdScript();
std::vector<zrix::registry::RegKey> ClassScript(REFCLSID clsid, const std::string& progId,
                                                const std::string& description);
std::vector<zrix::registry::RegKey> DriverClassScript();
std::vector<zrix::registry::RegKey> ChannelClassScript();

}  // namespace zrix_ohmlane
