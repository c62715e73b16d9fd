// Activation of the test in-process server through the registry: zrix-regsvr
// registers it, the program creates it by ProgID, calls it and reads the
// error information it set; categories, IDispatch and the global interface
// table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/com/categories.h"
#include "platform/com/com.h"
#include "platform/com/git.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "registry_root.h"
#include "test_server/test_server.h"

namespace {

using zrix::Bstr;
using zrix::ComPtr;
namespace reg = zrix::registry;

// Registers the test server in a temporary registry with regsvr, creates its classes through the
// COM calls and uses the objects. The fixture enters the multithreaded apartment for the test's
// thread, and createCalculator follows the usual path from ProgID to class identifier to object.
// Tests that need the server must call regsvr first, since a new registry does not know it.
// Several of them count the live objects through ModuleLocks to show how many copies of the module
// are loaded. The rest cover result codes, the thread's COM state, categories, IDispatch and the
// global interface table.
class Activation : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  // Interface pointers are locals of the test bodies, so they are released before COM is left
  // here. The registry is taken down last.
  void TearDown() override {
    CoUninitialize();
    TempRegistry::TearDown();
  }

  // Uses EXPECT_EQ because the ASSERT macros cannot be used in a function that returns a value.
  // After a failed activation the caller can get an empty pointer, which is why most tests check
  // it before calling through it.
  ComPtr<ICalculator> createCalculator() {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(kCalculatorProgId, &clsid), S_OK);
    ComPtr<ICalculator> calculator;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ICalculator, calculator.putVoid()), S_OK);
    return calculator;
  }
};

TEST_F(Activation, RegisteredCreatedByProgIdCalledAndErrorInformationRead) {
  ASSERT_EQ(regsvr(""), 0);

  std::string path;
  // Reads the machine hive directly and not the merged view, which shows where a registration
  // without the user option is written.
  ASSERT_EQ(reg::queryText(reg::Root::LocalMachine,
                           "Software\\Classes\\CLSID\\" + zrix::guidText(CLSID_TestCalculator) + "\\InprocServer32", "", path),
            S_OK);
  EXPECT_EQ(path, realPath(ZRIX_TEST_SERVER));

  CLSID versioned{};
  // Both ProgIDs lead to the same class, but the way back from the class gives the versioned one.
  EXPECT_EQ(CLSIDFromProgID(kCalculatorVersionedProgId, &versioned), S_OK);
  EXPECT_EQ(versioned, CLSID_TestCalculator);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCalculator, &progId), S_OK);
  EXPECT_EQ(std::u16string_view(progId), kCalculatorVersionedProgId);
  // The string was allocated for the caller, who has to free it. The view made above points into
  // it and must not be used after this line.
  CoTaskMemFree(progId);

  ComPtr<ICalculator> calculator = createCalculator();
  ASSERT_TRUE(calculator);
  LONG result = 0;
  EXPECT_EQ(calculator->Add(2, 40, &result), S_OK);
  EXPECT_EQ(result, 42);

  // The server sets error information in its module; this program reads it.
  EXPECT_EQ(calculator->Divide(1, 0, &result), E_INVALIDARG);
  // A COM client first asks whether the interface supports error information, since otherwise the
  // thread's object could stem from some other call. These questions leave the object from Divide
  // in place, as the read below shows.
  ComPtr<ISupportErrorInfo> support = calculator.as<ISupportErrorInfo>();
  ASSERT_TRUE(support);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICalculator), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
  ComPtr<IErrorInfo> info;
  // This takes the object off the thread, so the thread has no error information from here until
  // it is set again.
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  Bstr description, source;
  info->GetDescription(description.put());
  info->GetSource(source.put());
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(description.utf8(), "ZrixTest: division by zero");
  EXPECT_EQ(source.view(), kCalculatorVersionedProgId);
  EXPECT_EQ(guid, IID_ICalculator);
  // A later successful member clears it.
  SetErrorInfo(0, info.get());
  // The object was put back just before this call, because the read above had removed it.
  // Otherwise the S_FALSE below would hold whatever Add did.
  EXPECT_EQ(calculator->Add(1, 1, &result), S_OK);
  EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);

  // The module is loaded once: a second object counts in the same module.
  LONG locks = 0;
  // The count is kept in the server module and rises by one for each live object: 1 here, 2 with
  // the second, and 1 again after its release.
  calculator->ModuleLocks(&locks);
  EXPECT_EQ(locks, 1);
  ComPtr<ICalculator> second = createCalculator();
  second->ModuleLocks(&locks);
  EXPECT_EQ(locks, 2);
  second.reset();
  calculator->ModuleLocks(&locks);
  EXPECT_EQ(locks, 1);

  // Unregistered, the ProgID is gone; the shared CLSID key stays.
  ASSERT_EQ(regsvr("--unregister"), 0);
  // The calculator created earlier is still alive at this point; removing the registration affects
  // new lookups.
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(kCalculatorProgId, &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ICalculator,
                             calculator.putVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_TRUE(reg::keyExists(reg::Root::ClassesRoot, "CLSID"));
  EXPECT_FALSE(reg::keyExists(reg::Root::ClassesRoot, "CLSID\\" + zrix::guidText(CLSID_TestCalculator)));
}

// A module already in the process is reused when the registry names it by
// another path to the same file.
TEST_F(Activation, OneModulePerRealPath) {
  ASSERT_EQ(regsvr(""), 0);
  ComPtr<ICalculator> first = createCalculator();
  ASSERT_TRUE(first);
  const std::filesystem::path link = base() / "alias.so";
  std::filesystem::create_symlink(ZRIX_TEST_SERVER, link);
  // Overwrites the path that regsvr stored with the symbolic link, while the first object keeps
  // the module loaded. A second copy of the module would have a counter of its own, and the first
  // object would then report 1, not 2.
  ASSERT_EQ(reg::setValue(reg::Root::ClassesRoot, "CLSID\\" + zrix::guidText(CLSID_TestCalculator) + "\\InprocServer32", "",
                          reg::Value::string(link.string())),
            S_OK);
  ComPtr<ICalculator> second = createCalculator();
  ASSERT_TRUE(second);
  LONG locks = 0;
  first->ModuleLocks(&locks);
  EXPECT_EQ(locks, 2);  // both objects count in the one module
}

// The server's static initialiser registers a built-in class while the
// runtime loads the module; the load does not wait on itself.
TEST_F(Activation, ServerLoadMayCallBackIntoTheRuntime) {
  ASSERT_EQ(regsvr(""), 0);
  // This creation has to come first: it loads the module, and loading is what registers the
  // built-in class that is created next.
  ComPtr<ICalculator> viaRegistry = createCalculator();
  ASSERT_TRUE(viaRegistry);
  ComPtr<ICalculator> builtIn;
  ASSERT_EQ(CoCreateInstance(CLSID_TestBuiltIn, nullptr, CLSCTX_INPROC_SERVER, IID_ICalculator, builtIn.putVoid()), S_OK);
  LONG sum = 0;
  EXPECT_EQ(builtIn->Add(1, 2, &sum), S_OK);
  EXPECT_EQ(sum, 3);
}

TEST_F(Activation, PerUserRegistrationGoesToTheUserHiveAndIsSeenThroughClassesRoot) {
  ASSERT_EQ(regsvr("--user"), 0);
  const std::string key = "CLSID\\" + zrix::guidText(CLSID_TestCalculator);
  // The key is in the user hive and absent from the machine hive, so the creation below can
  // succeed only if the merged view includes the user's classes.
  EXPECT_TRUE(reg::keyExists(reg::Root::CurrentUser, "Software\\Classes\\" + key));
  EXPECT_FALSE(reg::keyExists(reg::Root::LocalMachine, "Software\\Classes\\" + key));
  ComPtr<ICalculator> calculator = createCalculator();
  ASSERT_TRUE(calculator);
  ASSERT_EQ(regsvr("--user --unregister"), 0);
  // The machine hive never held the class, so removing the user's entry removes it from the merged
  // view too.
  EXPECT_FALSE(reg::keyExists(reg::Root::ClassesRoot, key));
}

TEST_F(Activation, FailuresAnswerTheirCodes) {
  ComPtr<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_TestUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown, object.putVoid()),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(regsvr(""), 0);
  // The class is registered by now, but as an in-process server. Asking for a local server is
  // answered as if it were not registered.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, object.putVoid()),
            REGDB_E_CLASSNOTREG);
  // Here the server is found and loaded; the failure is the calculator's lack of IDispatch.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IDispatch, object.putVoid()),
            E_NOINTERFACE);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);

  // A relative or missing module path is never searched for.
  const std::string server = "CLSID\\" + zrix::guidText(CLSID_TestCalculator) + "\\InprocServer32";
  // Each round overwrites the registered path. A relative name and an absolute path to a missing
  // file give the same code, so a caller cannot tell them apart by the code.
  for (const char* path : {"libzrix_test_server.so", "/nonexistent/libx.so", ""}) {
    ASSERT_EQ(reg::setValue(reg::Root::ClassesRoot, server, "", reg::Value::string(path)), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalculator, nullptr, CLSCTX_ALL, IID_IUnknown, object.putVoid()),
              CO_E_DLLNOTFOUND)
        << path;
  }
  // The null output pointer is reported although the ProgID is not registered either, so the
  // arguments are checked before the lookup.
  EXPECT_EQ(CLSIDFromProgID(u"No.Such.Class", nullptr), E_INVALIDARG);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID(u"..\\..\\etc", &clsid), CO_E_CLASSSTRING);
}

TEST_F(Activation, ThreadStateAnswers) {
  // This thread entered in SetUp.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  // S_FALSE above counted as an entry and needs its own CoUninitialize, while this refused change
  // of mode adds nothing. The count therefore goes 1, 2, 2 and back to 1 after one leave.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  EXPECT_EQ(zrix::comInitCount(), 1u);
  EXPECT_EQ(GetThreadLocale(), LOCALE_SYSTEM_DEFAULT);
  EXPECT_TRUE(SetThreadLocale(0x0409));
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  // Puts the locale back, since later tests may run on this same thread.
  SetThreadLocale(LOCALE_SYSTEM_DEFAULT);
  // A new thread starts outside COM, whatever the test's thread has done. CoInitialize enters a
  // single-threaded apartment, so the multithreaded request is refused until the thread has left;
  // with its count back at 0 it may enter in the other mode.
  std::thread([] {
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IUnknown, object.putVoid()),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    EXPECT_EQ(zrix::comInitCount(), 0u);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
}

TEST_F(Activation, ListenerFoundByCategoryAndCalledThroughDispatch) {
  ASSERT_EQ(regsvr(""), 0);
  ComPtr<ICatInformation> categories;
  ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation,
                             categories.putVoid()),
            S_OK);
  ComPtr<IEnumCLSID> classes;
  // Asks for classes that implement one category and puts no condition on required ones.
  ASSERT_EQ(categories->EnumClassesOfCategories(1, &CATID_TestListeners, 0, nullptr, classes.put()), S_OK);
  CLSID found[64];
  ULONG fetched = 0;
  // S_FALSE means that fewer than the 64 requested were available, so the enumeration is complete
  // and fetched is the full number: the listener alone.
  EXPECT_EQ(classes->Next(64, found, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(found[0], CLSID_TestListener);
  EXPECT_EQ(categories->IsClassOfCategories(CLSID_TestListener, 1, &CATID_TestListeners, 0, nullptr), S_OK);
  // The calculator comes from the same registration but is not in the category, so membership
  // belongs to a class and not to its server.
  EXPECT_EQ(categories->IsClassOfCategories(CLSID_TestCalculator, 1, &CATID_TestListeners, 0, nullptr), S_FALSE);

  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(found[0], nullptr, CLSCTX_ALL, IID_IUnknown, object.putVoid()), S_OK);
  ComPtr<IDispatch> listener = object.as<IDispatch>();
  ASSERT_TRUE(listener);
  // A modifiable array, because GetIDsOfNames takes pointers to non-const characters.
  OLECHAR name[] = u"OnTraceEvent";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  ASSERT_EQ(listener->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, kDispOnTraceEvent);

  // Arguments in reverse: rgvarg[0] is the last one.
  zrix::Variant args[4];
  // The first argument of the call goes into the last element. It is filled by hand to give it the
  // type VT_UI4, an unsigned 32-bit integer.
  args[3].vt = VT_UI4;
  args[3].ulVal = 1234;
  args[2] = zrix::Variant("ZrixOhmlane");
  args[1] = zrix::Variant(std::int32_t{1});
  args[0] = zrix::Variant("<Method Name=\"Close\"/>");
  // Four arguments passed by position, none by name.
  DISPPARAMS params{args, nullptr, 4, 0};
  EXPECT_EQ(listener->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  zrix::Variant last;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The event is read back through a property get without arguments. The text starts with 1234
  // from args[3] and ends with args[0], which proves that the listener undid the reversed order.
  ASSERT_EQ(listener->Invoke(kDispLastEvent, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, last.put(), nullptr, nullptr),
            S_OK);
  ASSERT_EQ(last.vt, VT_BSTR);
  EXPECT_EQ(zrix::utf8FromBstr(last.bstrVal), "1234|ZrixOhmlane|1|<Method Name=\"Close\"/>");
}

TEST_F(Activation, GlobalInterfaceTableHandsAnInterfaceToAnotherThread) {
  ASSERT_EQ(regsvr(""), 0);
  ComPtr<IGlobalInterfaceTable> table;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                             table.putVoid()),
            S_OK);
  ComPtr<IGlobalInterfaceTable> same;
  CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable, same.putVoid());
  EXPECT_EQ(same.get(), table.get());  // one table per process

  DWORD cookie = 0;
  {
    // The block drops the test's own reference after registering, so the other thread can succeed
    // only if the table holds a reference itself.
    ComPtr<ICalculator> calculator = createCalculator();
    ASSERT_EQ(table->RegisterInterfaceInGlobal(calculator.get(), IID_ICalculator, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
  }  // only the table holds it now
  // Stays 0 if the other thread cannot get the interface, so the check for 42 after the join also
  // catches that failure.
  std::atomic<LONG> sum{0};
  std::thread([&] {
    // The new thread has to enter COM for itself before it fetches the interface by its cookie,
    // the one thing handed over to identify it.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<ICalculator> other;
    if (SUCCEEDED(table->GetInterfaceFromGlobal(cookie, IID_ICalculator, other.putVoid()))) {
      LONG s = 0;
      other->Add(20, 22, &s);
      sum = s;
    }
    // Revoking on this thread shows that a cookie is not tied to the thread that registered it.
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
    CoUninitialize();
  }).join();
  EXPECT_EQ(sum.load(), 42);
  ComPtr<ICalculator> gone;
  // Once revoked, the cookie is dead for lookups and for a second revocation alike, and both
  // answer E_INVALIDARG. Registering a null interface gets the same code.
  EXPECT_EQ(table->GetInterfaceFromGlobal(cookie, IID_ICalculator, gone.putVoid()), E_INVALIDARG);
  EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  EXPECT_EQ(table->RegisterInterfaceInGlobal(nullptr, IID_IUnknown, &cookie), E_INVALIDARG);
}

}  // namespace
