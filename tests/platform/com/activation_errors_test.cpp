// What a client learns when activation fails: the code, and error
// information whose text names the class, the module and the loader's
// reason, or the ProgID and where it was looked for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/git.h"
#include "platform/com/runtime.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "registry_root.h"
#include "test_server/test_server.h"

namespace {

using zrix::ComPtr;
namespace reg = zrix::registry;

// Makes activation calls fail on purpose and compares the result code, the source and the complete
// description text left on the thread. The fixture enters COM over a temporary registry and clears
// the thread's error information; a test then changes the registry, makes the call and passes its
// result to taken, which collects the rest into a Failure. Since error information belongs to a
// thread and reading it removes it, taken has to run on the calling thread, directly after the
// call.
struct Failure {
  HRESULT code = S_OK;
  std::string source;
  std::string text;  // empty when the thread has no error information
};

// The thread's error information after a call that failed with `code`.
Failure taken(HRESULT code) {
  Failure f{code, {}, {}};
  ComPtr<IErrorInfo> info;
  // GetErrorInfo hands the object over and empties the thread's slot, so one case cannot leak its
  // text into the next. With nothing set it returns S_FALSE, and source and text stay empty.
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    zrix::Bstr source, text;
    info->GetSource(source.put());
    info->GetDescription(text.put());
    f.source = source.utf8();
    f.text = text.utf8();
  }
  return f;
}

class ActivationErrors : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // Drops what an earlier test may have left on this thread. Without it, the check that success
    // sets nothing could fail on a stale object.
    SetErrorInfo(0, nullptr);
  }
  void TearDown() override {
    // Releases a leftover error object before COM is left; the temporary registry goes last, in
    // reverse order of SetUp.
    SetErrorInfo(0, nullptr);
    CoUninitialize();
    TempRegistry::TearDown();
  }

  // The class key of the calculator names `path` as its server.
  void registerServerAs(const std::string& path) {
    // Replaces the path of an earlier case. A failed assertion leaves this helper but not the
    // calling test.
    ASSERT_EQ(reg::setValue(reg::Root::ClassesRoot, "CLSID\\" + calculator + "\\InprocServer32", "",
                            reg::Value::string(path)),
              S_OK);
  }

  // Spells the place of the lookup as the runtime's message does. The texts are compared whole, so
  // a change of wording there has to be repeated here.
  std::string hives() const {
    return "HKEY_CLASSES_ROOT (the user hive " + (root() / "HKCU").string() + " over the machine hive " +
           (root() / "HKLM").string() + ")";
  }

  const std::string calculator = zrix::guidText(CLSID_TestCalculator);
};

// The call is evaluated before taken runs, so the error information is already set when it is
// read. An object that was created is released on return; the callers want the outcome alone.
Failure create(REFCLSID clsid, DWORD context = CLSCTX_ALL) {
  ComPtr<IUnknown> object;
  return taken(CoCreateInstance(clsid, nullptr, context, IID_IUnknown, object.putVoid()));
}

TEST_F(ActivationErrors, ServerThatCannotBeCreatedSaysWhy) {
  // The case registers the path as configured, but the message shows the resolved one, so the
  // expected text needs realPath.
  const std::string unloadable = realPath(ZRIX_TEST_UNLOADABLE_SERVER);
  // The library that contains SysAllocString serves as a module that loads but has no class entry
  // point.
  const std::string runtime = realPath(zrix::modulePath(reinterpret_cast<const void*>(&SysAllocString)));
  const std::string notAFile = (base() / "no-such-folder" / "libserver.so").string();
  const std::string server = ", the server of class " + calculator;
  struct Case {
    const char* what;
    std::string registered;  // empty: the class is not registered at all
    DWORD context;
    Failure expected;
  };
  // The order matters, because a registration stays in place for the following cases. The two that
  // need an unregistered class come first, and the path registered last is used again after the
  // loop.
  const Case cases[] = {
      {"not registered", "", CLSCTX_ALL,
       {REGDB_E_CLASSNOTREG, "CoCreateInstance",
        "class " + calculator + " is not registered: no CLSID\\" + calculator + "\\InprocServer32 in " + hives()}},
      {"not in process", "", CLSCTX_LOCAL_SERVER,
       {REGDB_E_CLASSNOTREG, "CoCreateInstance",
        "class " + calculator + ": only in-process servers (CLSCTX_INPROC_SERVER) can be created"}},
      {"relative path", "libzrix_test_server.so", CLSCTX_ALL,
       {CO_E_DLLNOTFOUND, "CoCreateInstance",
        "the server of class " + calculator +
            " is registered as \"libzrix_test_server.so\", which is not an absolute path"}},
      {"missing module", notAFile, CLSCTX_ALL,
       {CO_E_DLLNOTFOUND, "CoCreateInstance",
        "cannot load " + notAFile + server + ": No such file or directory"}},
      // The loader's own text names the library the server needs.
      {"missing dependency", ZRIX_TEST_UNLOADABLE_SERVER, CLSCTX_ALL,
       {CO_E_DLLNOTFOUND, "CoCreateInstance",
        "cannot load " + unloadable + server +
            ": libzrix_test_absent.so: cannot open shared object file: No such file or directory"}},
      {"no entry point", runtime, CLSCTX_ALL,
       {CO_E_ERRORINDLL, "CoCreateInstance", runtime + server + ", has no DllGetClassObject"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.registered.empty()) registerServerAs(c.registered);
    const Failure got = create(CLSID_TestCalculator, c.context);
    EXPECT_EQ(static_cast<unsigned>(got.code), static_cast<unsigned>(c.expected.code));
    EXPECT_EQ(got.source, c.expected.source);
    EXPECT_EQ(got.text, c.expected.text);
  }

  // CoGetClassObject reports the same under its own name.
  ComPtr<IClassFactory> factory;
  // The class still names the module without an entry point, from the last case. The code and text
  // are the same as for CoCreateInstance; the source alone differs.
  const Failure got =
      taken(CoGetClassObject(CLSID_TestCalculator, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, factory.putVoid()));
  EXPECT_EQ(got.code, CO_E_ERRORINDLL);
  EXPECT_EQ(got.source, "CoGetClassObject");
  EXPECT_EQ(got.text, runtime + server + ", has no DllGetClassObject");
}

TEST_F(ActivationErrors, ThreadOutsideComIsTold) {
  Failure got;
  // The fixture's thread has entered COM, but that does not count for this one. Creating and
  // reading both happen inside the new thread, where the error information lives, and join makes
  // the result ready to compare.
  std::thread([&] { got = create(CLSID_StdGlobalInterfaceTable); }).join();
  EXPECT_EQ(got.code, CO_E_NOTINITIALIZED);
  EXPECT_EQ(got.text, "this thread has not entered COM (CoInitializeEx)");
}

TEST_F(ActivationErrors, ProgIdThatIsNotRegisteredIsNamed) {
  // The ProgID exists but its text does not parse as a class identifier, so this case gets past
  // the lookup and fails one step later than an unknown name.
  ASSERT_EQ(reg::setValue(reg::Root::ClassesRoot, "Broken.Class\\CLSID", "", reg::Value::string("{not-a-guid}")), S_OK);
  struct Case {
    const char16_t* progId;
    std::string text;
  };
  // All four give the same code, so the text has to tell them apart. The last two are turned down
  // for their form, and their message does not mention a registry key.
  const Case cases[] = {
      {u"No.Such.Class", "ProgID No.Such.Class is not registered: no No.Such.Class\\CLSID in " + hives()},
      {u"Broken.Class", "ProgID Broken.Class names \"{not-a-guid}\", which is not a class identifier"},
      {u"..\\..\\etc", "\"..\\..\\etc\" is not a ProgID"},
      {u"", "\"\" is not a ProgID"},
  };
  for (const Case& c : cases) {
    CLSID clsid{};
    const Failure got = taken(CLSIDFromProgID(c.progId, &clsid));
    // The expected text is printed on a mismatch to show which case failed, since the code is the
    // same for all.
    EXPECT_EQ(got.code, CO_E_CLASSSTRING) << c.text;
    EXPECT_EQ(got.source, "CLSIDFromProgID");
    EXPECT_EQ(got.text, c.text);
  }
}

// A successful activation leaves the thread's error information alone.
TEST_F(ActivationErrors, SuccessSetsNothing) {
  ASSERT_EQ(regsvr(""), 0);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kCalculatorProgId, &clsid), S_OK);
  // Nothing has read the error information since SetUp cleared it, so the empty text below covers
  // the ProgID lookup as well as the creation.
  const Failure got = create(clsid);
  EXPECT_EQ(got.code, S_OK);
  EXPECT_EQ(got.text, "");
}

}  // namespace
