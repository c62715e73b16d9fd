// A small in-process server for the runtime's tests: it exports the COM
// entry points, registers itself from tables, and sets error information
// from inside the module.
#include "test_server.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/object.h"
#include "platform/com/categories.h"
#include "platform/process/process.h"
#include "platform/com/runtime.h"
#include "platform/com/typelib.h"
#include "platform/registry/registrar.h"

namespace {

namespace reg = zrix::registry;

// Counts living objects and, through the class factories that are given its address, server locks.
// DllCanUnloadNow answers from it.
std::atomic<long> moduleLocks{0};
// Set by DllInstall and read by both halves of the registration, the registry table and the type
// library, so that they land in the same scope.
std::atomic<bool> perUser{false};

// Objects hold a module lock from construction to destruction.
struct ModuleLock {
  ModuleLock() { ++moduleLocks; }
  ~ModuleLock() { --moduleLocks; }
  // A copied lock would count down twice after counting up once, so copying is ruled out.
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

// Leaves error information on the calling thread and hands hr back, so a method can fail in one
// statement with "return raise(...)". If the error object cannot be created, the caller still gets
// hr, only without a text.
HRESULT raise(HRESULT hr, REFIID iid, const char* text) {
  zrix::ComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(create.put()))) {
    create->SetGUID(iid);
    create->SetSource(kCalculatorVersionedProgId);
    create->SetDescription(zrix::Bstr(text).get());
    // The same object through its other interface. SetErrorInfo takes its own reference, so the
    // temporary pointer may go at the end of the statement.
    SetErrorInfo(0, create.as<IErrorInfo>().get());
  }
  return hr;
}

class Calculator : public zrix::ComClass<Calculator, ICalculator, ISupportErrorInfo> {
 public:
  static constexpr bool aggregatable = true;

  // The sum is formed in 64 bits, so 2147483647 + 1 does not overflow in the addition; the cast
  // back to LONG then wraps it to -2147483648.
  HRESULT Add(LONG a, LONG b, LONG* sum) override {
    // Clears what an earlier call left on this thread; otherwise a caller could take an old
    // message for this call's.
    SetErrorInfo(0, nullptr);
    if (!sum) return raise(E_POINTER, IID_ICalculator, "ZrixTest: null pointer");
    *sum = static_cast<LONG>(static_cast<std::int64_t>(a) + b);
    return S_OK;
  }
  HRESULT Divide(LONG a, LONG b, LONG* quotient) override {
    SetErrorInfo(0, nullptr);
    if (!quotient) return raise(E_POINTER, IID_ICalculator, "ZrixTest: null pointer");
    // Tested before the division, because dividing an integer by zero is undefined in C++. The
    // caller's quotient is left untouched.
    if (b == 0) return raise(E_INVALIDARG, IID_ICalculator, "ZrixTest: division by zero");
    *quotient = a / b;
    return S_OK;
  }
  // The object being asked holds a lock itself, so the answer is at least 1. This method sets no
  // error information, not even for a null pointer.
  HRESULT ModuleLocks(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(moduleLocks.load());
    return S_OK;
  }
  // Tells callers for which interface the thread's error information may be believed; for others
  // the answer is S_FALSE, which is still a success code.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override { return riid == IID_ICalculator ? S_OK : S_FALSE; }

 private:
  ModuleLock lock_;
};

// Records OnTraceEvent calls; arguments arrive last first (rgvarg[0] is
// the fourth argument).
class Listener : public zrix::ComClass<Listener, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Looks up one name per call and compares it exactly, including case. An unknown name still
  // writes DISPID_UNKNOWN to ids before the error is returned.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1) return E_INVALIDARG;
    const std::u16string_view name(names[0]);
    ids[0] = name == u"OnTraceEvent" ? kDispOnTraceEvent
             : name == u"EventCount" ? kDispEventCount
             : name == u"LastEvent"  ? kDispLastEvent
                                     : DISPID_UNKNOWN;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    // Held for the whole call, so that the event count and the last event's text change and are
    // read together.
    zrix::ObjectLock lock(*this);
    if (id == kDispOnTraceEvent && (flags & DISPATCH_METHOD)) {
      if (!params || params->cArgs != 4) return DISP_E_BADPARAMCOUNT;
      const VARIANT* a = params->rgvarg;
      // The types must match exactly, nothing is converted. Because arguments arrive reversed,
      // a[3] is the first one: the call (12, "src", 3, "hi") is recorded as "12|src|3|hi".
      if (a[3].vt != VT_UI4 || a[2].vt != VT_BSTR || a[1].vt != VT_I4 || a[0].vt != VT_BSTR) {
        return DISP_E_TYPEMISMATCH;
      }
      last_ = std::to_string(a[3].ulVal) + "|" + zrix::utf8FromBstr(a[2].bstrVal) + "|" + std::to_string(a[1].lVal) +
              "|" + zrix::utf8FromBstr(a[0].bstrVal);
      ++events_;
      return S_OK;
    }
    // From here on only property reads are left, and they need a place for the result; a read
    // without one is answered as an unknown member.
    if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
    if (id == kDispEventCount) {
      zrix::Variant v(static_cast<std::int32_t>(events_));
      *result = v.detach();
      return S_OK;
    }
    if (id == kDispLastEvent) {
      // detach gives the string to the caller's VARIANT. Without it, v would free the string at
      // the end of this block and leave the caller a dangling pointer.
      zrix::Variant v{std::string_view(last_)};
      *result = v.detach();
      return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  ModuleLock lock_;
  int events_ = 0;
  std::string last_;
};

// Builds one class's branch under CLSID. The module's path is left as %MODULE%, which
// registerServer supplies when the table is applied. A class without a progId, such as the
// listener, gets no ProgID subkey.
reg::RegKey classKey(REFCLSID clsid, const char* description, const char* progId, std::vector<reg::RegKey> extra) {
  std::vector<reg::RegKey> subkeys = {
      {"InprocServer32", reg::KeyRule::Plain, {{"", reg::Value::string("%MODULE%")}, {"ThreadingModel", reg::Value::string("Both")}}, {}},
  };
  if (progId) subkeys.push_back({"ProgID", reg::KeyRule::Plain, {{"", reg::Value::string(progId)}}, {}});
  for (auto& k : extra) subkeys.push_back(std::move(k));
  return {zrix::guidText(clsid), reg::KeyRule::ForceRemove, {{"", reg::Value::string(description)}}, std::move(subkeys)};
}

// Both program names lead to the same class id, and the unversioned one names the current version
// in CurVer. The CLSID key is shared with other servers' classes, so it is marked NoRemove and
// only the branches below it belong to this server.
std::vector<reg::RegKey> registrationTable() {
  const std::string calculator = zrix::guidText(CLSID_TestCalculator);
  return {
      {"ZrixTest.Calculator.1", reg::KeyRule::Plain, {{"", reg::Value::string("Test calculator")}},
       {{"CLSID", reg::KeyRule::Plain, {{"", reg::Value::string(calculator)}}, {}}}},
      {"ZrixTest.Calculator", reg::KeyRule::Plain, {{"", reg::Value::string("Test calculator")}},
       {{"CLSID", reg::KeyRule::Plain, {{"", reg::Value::string(calculator)}}, {}},
        {"CurVer", reg::KeyRule::Plain, {{"", reg::Value::string("ZrixTest.Calculator.1")}}, {}}}},
      {"CLSID", reg::KeyRule::NoRemove, {},
       {classKey(CLSID_TestCalculator, "Test calculator", "ZrixTest.Calculator.1", {}),
        classKey(CLSID_TestListener, "Test listener", nullptr, {zrix::implementedCategoryKey(CATID_TestListeners)})}},
  };
}

namespace tl = zrix::typelib;

// Describes by hand what test_server.h declares, so a change to ICalculator's methods, their order
// or their parameters has to be repeated here. The last number of a member is a constant's value,
// such as 1000 for Green. The version and locale are repeated in registerTypeLibrary, which must
// name the same ones to remove the library.
const tl::LibraryDescription typeLibrary = {
    LIBID_TestServer, 1, 0, 0x0409, SYS_WIN64, "ZrixTestLib", "Zrix test server 1.0 Type Library", "test.chm", 1,
    {
        {TKIND_INTERFACE, IID_ICalculator, "ICalculator", "Calculator", 0, TYPEFLAG_FOLEAUTOMATION,
         {{"Add", 0x60010000, tl::MemberKind::Method,
           {tl::in("a", VT_I4), tl::in("b", VT_I4), tl::retval("sum", tl::ptr(VT_I4))}, "Adds.", 0},
          {"Divide", 0x60010001, tl::MemberKind::Method,
           {tl::in("a", VT_I4), tl::in("b", VT_I4), tl::retval("quotient", tl::ptr(VT_I4))}, "Divides.", 0},
          {"ModuleLocks", 0x60010002, tl::MemberKind::PropertyGet, {tl::retval("count", tl::ptr(VT_I4))}, "", 0}},
         {{IID_IUnknown, 0}}},
        {TKIND_ENUM, GUID_TestColor, "TestColor", "", 0, 0,
         {{"Red", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 0},
          {"Green", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1000}},
         {}},
        {TKIND_COCLASS, CLSID_TestCalculator, "TestCalculator", "", 4, TYPEFLAG_FCANCREATE, {},
         {{IID_ICalculator, IMPLTYPEFLAG_FDEFAULT}}},
    },
    {{&tl::oleAutomation(), "stdole2.tlb"}}};

// Runs while the module is being loaded. It must stay below typeLibrary: objects in one source
// file are initialised in the order of their definitions, and the description has to be complete
// before it is published.
const bool published = [] {
  tl::publishTypeLibrary(typeLibrary);
  return true;
}();

HRESULT registerTypeLibrary(bool install, const std::string& module) {
  // Removal needs only the library's identity, so nothing is loaded for it.
  if (!install) {
    return perUser ? UnRegisterTypeLibForUser(LIBID_TestServer, 1, 0, 0x0409, SYS_WIN64)
                   : UnRegisterTypeLib(LIBID_TestServer, 1, 0, 0x0409, SYS_WIN64);
  }
  const std::u16string path = zrix::utf8ToUtf16(module);
  zrix::ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLib(path.c_str(), library.put());
  if (FAILED(hr)) return hr;
  // The address of any object in this module leads to its folder, which is registered as the place
  // of the help file.
  const std::u16string folder = zrix::utf8ToUtf16(zrix::moduleDirectory(&typeLibrary));
  return perUser ? RegisterTypeLibForUser(library.get(), path.c_str(), folder.c_str())
                 : RegisterTypeLib(library.get(), path.c_str(), folder.c_str());
}

// Installs or removes the registry table first and the type library second; if the table fails,
// the library is not tried. An install that fails at the library leaves the table's keys in place,
// and undoing them is up to the caller, as DllInstall does.
HRESULT registerServer(bool install) {
  const std::string module = zrix::modulePath(reinterpret_cast<const void*>(&registerServer));
  const reg::Replacements replacements = {{"MODULE", module}};
  HRESULT hr = reg::applyRegistration(registrationTable(), replacements, perUser ? reg::Scope::User : reg::Scope::Machine,
                                      install);
  if (FAILED(hr)) return hr;
  hr = registerTypeLibrary(install, module);
  // When removing, a library that is not registered counts as removed. When installing, the same
  // code remains a failure.
  return !install && hr == TYPE_E_LIBNOTREGISTERED ? S_OK : hr;
}

// The result is cleared first, so a caller never finds an old pointer after an unknown class id.
HRESULT classObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Both factories are created on the first call, whichever class is asked for, and are kept from
  // then on. C++ guards the initialisation of local statics, so threads arriving together share
  // one pair. Callers get their own reference through QueryInterface.
  static zrix::ComObject<zrix::ClassFactory<Calculator>>* calculator = zrix::newObject<zrix::ClassFactory<Calculator>>(&moduleLocks);
  static zrix::ComObject<zrix::ClassFactory<Listener>>* listener = zrix::newObject<zrix::ClassFactory<Listener>>(&moduleLocks);
  if (clsid == CLSID_TestCalculator || clsid == CLSID_TestBuiltIn) return calculator->QueryInterface(riid, out);
  if (clsid == CLSID_TestListener) return listener->QueryInterface(riid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Runs while the runtime loads this module: it calls back into the runtime.
const bool builtIn = [] {
  // The runtime gets classObject itself and not the exported entry point, because
  // DllGetClassObject turns this class id away.
  zrix::registerBuiltInClass(CLSID_TestBuiltIn, classObject);
  return true;
}();

}  // namespace

extern "C" {

// The built-in class is refused here although classObject knows it, so it can be reached only
// through its registration with the runtime.
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  return clsid == CLSID_TestBuiltIn ? CLASS_E_CLASSNOTAVAILABLE : classObject(clsid, riid, out);
}

// One living object or one server lock is enough to keep the module loaded.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return moduleLocks == 0 ? S_OK : S_FALSE; }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return registerServer(true); }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return registerServer(false); }

__attribute__((visibility("default"))) HRESULT DllInstall(int install, const char16_t* commandLine) {
  // The scope must be chosen before either branch below, since registerServer reads it. The
  // command line may be null, and only the exact text "user" selects the user's hive.
  if (commandLine && zrix::utf16ToUtf8(commandLine) == "user") perUser = true;
  if (!install) return registerServer(false);
  const HRESULT hr = registerServer(true);
  // Takes back whatever part of the install succeeded. The result of this clean-up is ignored, so
  // the caller sees the error that made the install fail.
  if (FAILED(hr)) registerServer(false);
  return hr;
}

}  // extern "C"
