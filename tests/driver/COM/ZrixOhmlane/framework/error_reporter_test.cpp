// The error reporter: all 44 messages of the table with their inserts
// filled, HRESULT, help file and context, the interface of the running
// member and the source with and without a registered ProgID; the format
// failure for unknown ids; missing inserts; details; the per-error
// operations that name the current method; warnings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/message_table.h"
#include "platform/registry/registry.h"
#include "test_driver.h"

namespace {

using framework_test::kOtherInterface;
using framework_test::kTestInterface;
using framework_test::NewDriver;
using framework_test::script;
using framework_test::TakeErrorInfo;

// Raises errors through the driver or its reporter and reads the thread's error information back
// with TakeErrorInfo, comparing the text, interface, help data and source with fixed expectations.
// CallContextScope sets the running member, from which the interface and the default method name
// are taken, and script().progId supplies the source. Error information holds one entry per
// thread, and the I/O errors read what is already there, so each check takes it before the next
// error is raised. The last test needs no driver and looks the source up in a registry of its own.
struct Expected {
  uint32_t id;
  uint32_t result;
  std::string text;  // with the inserts "A", "B", "C"
};

// The ids run from 1 to 44 without a gap. Ids 37 to 41 are warnings with the severity bit clear,
// and some share their lower digits with an error: 0x80047065 is id 34 and 0x00047065 is id 37, so
// the whole value has to be compared. Id 1 still returns a failure code, although its text says
// success.
const std::vector<Expected> kMessages = {
    {1, 0x80020009, "ZrixOhmlane: Success."},
    {2, 0x80047000, "ZrixOhmlane: Unrecoverable failure."},
    {3, 0x80047001, "ZrixOhmlane: Instrument error detected.  Use ErrorQuery() to determine error(s)."},
    {4, 0x80047002, "ZrixOhmlane: Cannot open file."},
    {5, 0x80047003, "ZrixOhmlane: Error reading file."},
    {6, 0x80047004, "ZrixOhmlane: Error writing file."},
    {7, 0x8004700B, "ZrixOhmlane: The path name is invalid."},
    {8, 0x80047010, "ZrixOhmlane: Invalid value 'A' for method 'B', parameter 'C'."},
    {9, 0x80047011, "ZrixOhmlane: Does not support this class-compliant feature: method 'A'."},
    {10, 0x80047012, "ZrixOhmlane: Does not support this class-compliant feature: property 'A'."},
    {11, 0x80047013,
     "ZrixOhmlane: Does not support this class-compliant feature: Enumeration value 'A' passed as the value for "
     "parameter 'B' in method 'C'."},
    {12, 0x8004701D, "ZrixOhmlane: A connection to the instrument has not been established."},
    {13, 0x80047020, "ZrixOhmlane: Unknown channel name."},
    {14, 0x80047023, "ZrixOhmlane: Too many files are opened."},
    {15, 0x80047044, "ZrixOhmlane: A channel name is required."},
    {16, 0x80047049, "ZrixOhmlane: The option string is missing an option name."},
    {17, 0x8004704A, "ZrixOhmlane: The option string is missing an option value."},
    {18, 0x8004704B, "ZrixOhmlane: The 'A' name in the option string is unknown."},
    {19, 0x8004704C, "ZrixOhmlane: The 'A' value in the option string is unknown."},
    {20, 0x80047056, "ZrixOhmlane: Could not allocate necessary memory."},
    {21, 0x80047057, "ZrixOhmlane: Operation in progress."},
    {22, 0x80047058, "ZrixOhmlane: Null pointer passed for method 'A', parameter 'B'."},
    {23, 0x80047059, "ZrixOhmlane: Unexpected response from the instrument."},
    {24, 0x8004705B, "ZrixOhmlane: File not found."},
    {25, 0x8004705C, "ZrixOhmlane: Invalid file format."},
    {26, 0x8004705D, "ZrixOhmlane: The instrument status is not available."},
    {27, 0x8004705E, "ZrixOhmlane: Instrument ID query failed."},
    {28, 0x8004705F, "ZrixOhmlane: Instrument reset failed."},
    {29, 0x80047060, "ZrixOhmlane: Unknown resource."},
    {30, 0x80047061, "ZrixOhmlane: The driver is already initialized."},
    {31, 0x80047062, "ZrixOhmlane: The simulation state cannot be changed."},
    {32, 0x80047063, "ZrixOhmlane: The number of levels in the selector is not valid for the 'A' repeated capability."},
    {33, 0x80047064, "ZrixOhmlane: The range 'A' is not valid for the repeated capability 'B'."},
    {34, 0x80047065, "ZrixOhmlane: Unknown name in selector."},
    {35, 0x80047066, "ZrixOhmlane: The repeated capability selector is badly-formed."},
    {36, 0x80047067, "ZrixOhmlane: Unknown physical repeated capability selector."},
    {37, 0x00047065, "ZrixOhmlane: ID Query is not supported by this instrument."},
    {38, 0x00047066, "ZrixOhmlane: Reset is not supported by this instrument."},
    {39, 0x00047067, "ZrixOhmlane: Self test is not supported by this instrument."},
    {40, 0x00047068, "ZrixOhmlane: Error query is not supported by this instrument."},
    {41, 0x00047069, "ZrixOhmlane: Firmware revision query is not supported by this instrument."},
    {42, 0x80044214, "ZrixOhmlane: I/O error: A."},
    {43, 0x80044215, "ZrixOhmlane: I/O timeout error: A."},
    {44, 0x80044216, "ZrixOhmlane: Instrument model does not support this feature: A."},
};

// The context is static, so it outlives every scope that is given a reference to it.
const CallContext& outerContext() {
  static const CallContext context(kTestInterface, "IZrixOhmlaneChannel", "put_Output");
  return context;
}

TEST(ErrorReporter, EveryMessageOfTheTable) {
  // The loop checks only the rows it finds, so a row that was dropped would go unnoticed without
  // this count.
  ASSERT_EQ(kMessages.size(), 44u);
  // The whole table runs twice, without and with a ProgID, because the source must be absent in
  // the first pass and present in the second while everything else stays the same.
  for (bool registered : {false, true}) {
    auto driver = NewDriver();
    if (registered) {
      script().progId = "ZrixOhmlane.ZrixOhmlane.1";
    }
    CallContextScope scope(driver.get(), outerContext());
    for (const Expected& m : kMessages) {
      // All messages get three inserts, even those that name fewer. Surplus inserts are ignored:
      // id 42 uses only 'A', and id 12 uses none.
      EXPECT_EQ(driver->Error(m.id, {"A", "B", "C"}), static_cast<HRESULT>(m.result)) << m.id;
      // Taking the error information also clears it, so it is taken once and kept for the checks
      // that follow.
      const auto seen = TakeErrorInfo();
      ASSERT_TRUE(seen.present) << m.id;
      EXPECT_EQ(seen.description, m.text) << m.id;
      EXPECT_EQ(seen.guid, kTestInterface) << m.id;
      // Help data starts at id 42: ids 42 to 44 carry the help file and context 25, while id 41
      // and those below have an empty file and context 0.
      EXPECT_EQ(seen.helpFile, m.id >= 42 ? "ZrixOhmlane.chm" : "") << m.id;
      EXPECT_EQ(seen.helpContext, m.id >= 42 ? 25u : 0u) << m.id;
      EXPECT_EQ(seen.source, registered ? std::optional<std::string>("ZrixOhmlane.ZrixOhmlane.1") : std::nullopt);
    }
  }
}

TEST(ErrorReporter, DetailsMissingInsertsAndUnknownIds) {
  auto driver = NewDriver();
  CallContextScope scope(driver.get(), outerContext());
  EXPECT_EQ(driver->Error(12), static_cast<HRESULT>(0x8004701D));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: A connection to the instrument has not been established.");

  EXPECT_EQ(driver->ReportInvalidValue("put_Output", "val", int32_t{7}), static_cast<HRESULT>(0x80047010));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: Invalid value '7' for method 'put_Output', parameter 'val'.");
  // The detail comes before the inserts in the argument list but follows the message in the text,
  // after a line break.
  EXPECT_EQ(driver->ErrorWithDetail(8, "More about it.", {"7", "put_Output", "val"}), static_cast<HRESULT>(0x80047010));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Invalid value '7' for method 'put_Output', parameter 'val'.\r\nMore about it.");

  // Fewer inserts than the message names: the missing ones are empty.
  EXPECT_EQ(driver->Error(11, {"X"}), static_cast<HRESULT>(0x80047013));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Does not support this class-compliant feature: Enumeration value 'X' passed as the value for "
            "parameter '' in method ''.");

  // 0 and 45 lie just outside the valid ids 1 to 44. The largest value is printed as a signed
  // number, so the text shows -1. Although a call context is active, this failure carries the null
  // interface.
  for (uint32_t id : {0u, 45u, 99u, 0xFFFFFFFFu}) {
    EXPECT_EQ(driver->ErrorWithDetail(id, "detail", {"A"}), static_cast<HRESULT>(0x80020009)) << id;
    const auto seen = TakeErrorInfo();
    EXPECT_EQ(seen.guid, GUID_NULL);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The reason that follows the opening quote is left open, and only the total length is
    // limited.
    EXPECT_EQ(seen.description.rfind("Internal Error: Unable to retrieve and format error message from message "
                                     "table.\nResource ID = " +
                                         std::to_string(static_cast<int>(id)) + "\nLanguage ID = 0\nReason = '",
                                     0),
              0u)
        << seen.description;
    EXPECT_LT(seen.description.size(), 500u);
  }
  // Looking up the code of an unknown id gives E_UNEXPECTED, whereas raising it above returned
  // 0x80020009.
  EXPECT_EQ(MessageResult(99), E_UNEXPECTED);
}

// Text passed directly skips the message table. The interface stays null even inside a call
// context, and only the source is added.
TEST(ErrorReporter, ReportErrorPassesTheTextUnchanged) {
  auto driver = NewDriver();
  script().progId = "ZrixOhmlane.ZrixOhmlane.1";
  CallContextScope scope(driver.get(), outerContext());
  IErrorReporter* reporter = driver->GetErrorReporter();
  EXPECT_EQ(reporter->ReportError(static_cast<HRESULT>(0x80044000), "ZrixOhmlane: DDS failed."),
            static_cast<HRESULT>(0x80044000));
  auto seen = TakeErrorInfo();
  EXPECT_EQ(seen.description, "ZrixOhmlane: DDS failed.");
  EXPECT_EQ(seen.guid, GUID_NULL);
  EXPECT_EQ(seen.helpContext, 0u);
  EXPECT_EQ(seen.source, "ZrixOhmlane.ZrixOhmlane.1");
  // S_OK is turned into 0x80020009, so an error reported with a success code of zero still reaches
  // the caller as a failure.
  EXPECT_EQ(reporter->ReportError(S_OK, "text"), static_cast<HRESULT>(0x80020009));
  EXPECT_EQ(TakeErrorInfo().description, "text");
  // A warning code is returned as it is, with error information set.
  EXPECT_EQ(reporter->ReportError(0x47065, "warn"), 0x47065);
  EXPECT_TRUE(TakeErrorInfo().present);
}

TEST(ErrorReporter, OperationsNameTheCurrentMethodOfTheInnermostMember) {
  auto driver = NewDriver();
  IErrorReporter* reporter = driver->GetErrorReporter();
  static const CallContext inner(kOtherInterface, "IIviDriverUtility", "Reset");
  CallContextScope outer(driver.get(), outerContext());
  {
    // The inner scope hides the outer one until its block ends. The cases further down name
    // 'put_Output' again, which shows that the outer context is restored.
    CallContextScope nested(driver.get(), inner);
    // The empty last argument is the detail. With no detail, no line break is added to the
    // message.
    EXPECT_EQ(reporter->NullPointer("pVal", ""), static_cast<HRESULT>(0x80047058));
    const auto seen = TakeErrorInfo();
    EXPECT_EQ(seen.description, "ZrixOhmlane: Null pointer passed for method 'Reset', parameter 'pVal'.");
    EXPECT_EQ(seen.guid, kOtherInterface);
  }
  // The error is held as a function so that it is raised inside the loop, directly before its own
  // check. Raised while the table is built, each error would overwrite the one before.
  struct Case {
    std::function<HRESULT()> raise;
    uint32_t result;
    std::string text;
  };
  // Where a case passes a method name, such as 'm', that name is used; otherwise the running
  // member's 'put_Output' is filled in. Booleans print as 'True' or 'False', and UTF-16 text comes
  // out as UTF-8, with each accented letter taking two bytes.
  const std::vector<Case> cases = {
      {[&] { return reporter->MethodNotSupported(""); }, 0x80047011,
       "ZrixOhmlane: Does not support this class-compliant feature: method 'put_Output'."},
      {[&] { return reporter->PropertyNotSupported("get_NativeCHandle", ""); }, 0x80047012,
       "ZrixOhmlane: Does not support this class-compliant feature: property 'get_NativeCHandle'."},
      {[&] { return reporter->InvalidValue("val", true, ""); }, 0x80047010,
       "ZrixOhmlane: Invalid value 'True' for method 'put_Output', parameter 'val'."},
      {[&] { return reporter->InvalidValue("m", "p", false, ""); }, 0x80047010,
       "ZrixOhmlane: Invalid value 'False' for method 'm', parameter 'p'."},
      {[&] { return reporter->InvalidValue("m", "p", 2.5, "%.15g", ""); }, 0x80047010,
       "ZrixOhmlane: Invalid value '2.5' for method 'm', parameter 'p'."},
      // A format that does not fit the value prints it plainly.
      {[&] { return reporter->InvalidValue("m", "p", int32_t{-4}, "%s", ""); }, 0x80047010,
       "ZrixOhmlane: Invalid value '-4' for method 'm', parameter 'p'."},
      {[&] { return reporter->InvalidValue("m", "p", "text", ""); }, 0x80047010,
       "ZrixOhmlane: Invalid value 'text' for method 'm', parameter 'p'."},
      {[&] { return reporter->InvalidValue("p", u"\u00e9t\u00e9", ""); }, 0x80047010,
       "ZrixOhmlane: Invalid value '\xC3\xA9t\xC3\xA9' for method 'put_Output', parameter 'p'."},
      {[&] { return reporter->EnumValueNotSupported("VARIANT_TRUE", "val", ""); }, 0x80047013,
       "ZrixOhmlane: Does not support this class-compliant feature: Enumeration value 'VARIANT_TRUE' passed as the "
       "value for parameter 'val' in method 'put_Output'."},
      {[&] { return reporter->InvalidSelectorRange("1-x", "Channel", "d"); }, 0x80047064,
       "ZrixOhmlane: The range '1-x' is not valid for the repeated capability 'Channel'.\r\nd"},
      {[&] { return reporter->IoError("after"); }, 0x80044214, "ZrixOhmlane: I/O error: .\r\nafter"},
      {[&] { return reporter->ModelNotSupported("Temperature", ""); }, 0x80044216,
       "ZrixOhmlane: Instrument model does not support this feature: Temperature."},
      {[&] { return reporter->SelfTestNotSupported(""); }, 0x00047067,
       "ZrixOhmlane: Self test is not supported by this instrument."},
      {[&] { return reporter->UnknownOptionName("Bogus", ""); }, 0x8004704B,
       "ZrixOhmlane: The 'Bogus' name in the option string is unknown."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].raise(), static_cast<HRESULT>(cases[i].result)) << i;
    // Taking the description clears it for the next case. The IoError case depends on this: it
    // finds no earlier text, so its insert is empty and the message reads 'I/O error: .' before
    // the detail.
    EXPECT_EQ(TakeErrorInfo().description, cases[i].text) << i;
  }
}

TEST(ErrorReporter, IoErrorTakesTheThreadsEarlierDescription) {
  auto driver = NewDriver();
  IErrorReporter* reporter = driver->GetErrorReporter();
  // This error is left in place on purpose. IoTimeout reads its description as the insert, so a
  // TakeErrorInfo call between the two would leave the insert empty.
  reporter->ReportError(E_FAIL, "socket closed");
  EXPECT_EQ(reporter->IoTimeout(""), static_cast<HRESULT>(0x80044215));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: I/O timeout error: socket closed.");
}

// No scope is opened here, so there is no running member. Raising an error must still work, with a
// null interface and an empty method name.
TEST(ErrorReporter, WithoutCallContextTheInterfaceIsNull) {
  auto driver = NewDriver();
  EXPECT_EQ(driver->Error(44, {"x"}), static_cast<HRESULT>(0x80044216));
  EXPECT_EQ(TakeErrorInfo().guid, GUID_NULL);
  EXPECT_EQ(driver->GetErrorReporter()->NullPointer("val", ""), static_cast<HRESULT>(0x80047058));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: Null pointer passed for method '', parameter 'val'.");
}

TEST(MessageFormat, InsertSyntax) {
  const std::vector<std::string_view> three = {"a", "%2", "c"};
  // Inserted text is not scanned again: the second insert is itself '%2' and appears unchanged.
  // '%4' has no insert and becomes empty, which leaves the final dash.
  EXPECT_EQ(FormatMessageInserts("%1-%2-%3-%4", three), "a-%2-c-");
  // '%1!s!' gives 'a' and drops the format part, '%%' gives one percent sign, '%n' gives a line
  // break, and '%0' ends the message, so ' cut' is lost.
  EXPECT_EQ(FormatMessageInserts("%1!s! 100%% %n done%0 cut", three), "a 100% \r\n done");
  // Blanks and line breaks are removed from both ends of the result.
  EXPECT_EQ(FormatMessageInserts("  \r\n text \r\n", {}), "text");
  // A percent sign with nothing after it is kept as it is.
  EXPECT_EQ(FormatMessageInserts("trailing %", {}), "trailing %");
}

}  // namespace

namespace {

TEST(ErrorReporter, SourceIsTheProgIdOfTheRegistry) {
  // The process id keeps test runs at the same time apart, and clearing the folder first removes
  // keys left by an earlier process with the same id.
  const auto root = std::filesystem::temp_directory_path() / ("zrix-reporter-registry-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  // The variable must be set before the first error is raised, because the lookup has to find this
  // empty registry.
  setenv("ZRIX_REGISTRY_ROOT", root.c_str(), 1);
  const std::string key = "CLSID\\" + zrix::guidText(framework_test::kTestDriverClsid) + "\\ProgID";

  // The reporter is built from the class id alone, without a driver, so the source can come only
  // from the registry and the interface stays null.
  CZrixOhmlaneErrorReporter reporter(framework_test::kTestDriverClsid, nullptr);
  EXPECT_EQ(reporter.NotInitialized(""), static_cast<HRESULT>(0x8004701D));
  EXPECT_EQ(TakeErrorInfo().source, std::nullopt);

  ASSERT_EQ(zrix::registry::setValue(zrix::registry::Root::LocalMachine, "Software\\Classes\\" + key, "",
                                     zrix::registry::Value::string("ZrixOhmlane.ZrixOhmlane.1")),
            S_OK);
  // The same reporter object found no ProgID a moment ago and finds it now, so a failed lookup
  // must not be remembered.
  EXPECT_EQ(reporter.NotInitialized(""), static_cast<HRESULT>(0x8004701D));
  const auto seen = TakeErrorInfo();
  EXPECT_EQ(seen.source, "ZrixOhmlane.ZrixOhmlane.1");
  EXPECT_EQ(seen.guid, GUID_NULL);
  // The variable belongs to the whole process, so it is removed before the folder it points to is
  // deleted and other tests run.
  unsetenv("ZRIX_REGISTRY_ROOT");
  std::filesystem::remove_all(root);
}

}  // namespace
