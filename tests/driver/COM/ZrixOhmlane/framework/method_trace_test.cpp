// Trace records as members write them on a traced session of the test
// driver: golden files (times, thread and counters blanked) for a setter, a
// getter, a nested call, a failing call with its message, arrays with
// TraceArray on and off; the caller keeps its error information; hostile
// texts in every parameter still give a file expat reads back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/ivi_inherent.h"
#include "framework/method_trace.h"
#include "test_driver.h"
#include "trace_support.h"

namespace {

using framework_test::NewDriver;
using framework_test::Normalised;
using framework_test::ReadFile;
using framework_test::RunTracedMember;
using framework_test::script;
using framework_test::TestChannel;
using framework_test::TestDriver;
using framework_test::XmlProblem;
using zrix::Bstr;

// All the contexts below share this ID, whatever interface they name. The expected records show
// the name string, not the ID.
constexpr IID kChannelInterface = zrix::guid("{9A8B7C6D-5E4F-4031-9221-0F1E2D3C4B5A}");

// The pattern of all the members here: a static context built once with the names for the record,
// the object's mutex, the parameter list, and a lambda that does the work and returns the result
// to be recorded.
HRESULT putOutput(TestChannel* channel, double value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneChannel", "put_Output");
  return RunTracedMember(*channel, channel->objectMutex(), context, {TraceParameter::DoubleIn("val", value)},
                         [] { return S_OK; });
}

// An out parameter is passed by address and read after the body has run: the caller starts with
// false, yet the record is expected to show true.
HRESULT getEnabled(TestChannel* channel, VARIANT_BOOL* value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneChannel", "get_Enabled");
  return RunTracedMember(*channel, channel->objectMutex(), context, {TraceParameter::BoolOut("val", value)}, [&] {
    *value = VARIANT_TRUE;
    return S_OK;
  });
}

// Writes the output before it fails, so the record of a failing call shows 0 and not the value the
// caller had there before.
HRESULT getTemperature(TestDriver* driver, double* value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneTemperature", "get_BoardTemperature");
  return RunTracedMember(*driver, driver->objectMutex(), context, {TraceParameter::DoubleOut("val", value)}, [&] {
    *value = 0.0;
    return driver->Error(44, {"get_BoardTemperature"});
  });
}

// An outer member that runs the object's own Reset member inside it.
HRESULT outer(TestDriver* driver, BSTR name) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "Outer");
  return RunTracedMember(*driver, driver->objectMutex(), context, {TraceParameter::StringIn("Name", name)}, [&] {
    // Reset is called through the interface while the outer body is still running, and that is
    // what places its record inside the outer one.
    zrix::ComPtr<IIviDriverUtility> utility;
    driver->QueryInterface(IID_IIviDriverUtility, utility.putVoid());
    return utility->Reset();
  });
}

// ArrayOut is given the address of the array pointer, since the array does not exist until the
// body creates it. The caller owns the result and must destroy it. A size of 0 gives an empty
// array, not a null pointer.
HRESULT getOdometers(TestDriver* driver, BSTR relays, SAFEARRAY** counts, uint32_t size) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "GetOdometers");
  return RunTracedMember(*driver, driver->objectMutex(), context,
                         {TraceParameter::StringIn("RelayList", relays), TraceParameter::ArrayOut("Count", counts)},
                         [&] {
                           *counts = SafeArrayCreateVector(VT_R8, 0, size);
                           for (LONG i = 0; i < static_cast<LONG>(size); ++i) {
                             // Multiples of 1.5 give both whole and fractional texts: 0, 1.5, 3,
                             // 4.5 and so on.
                             const double value = 1.5 * i;
                             SafeArrayPutElement(*counts, &i, &value);
                           }
                           return S_OK;
                         });
}

// Every text in and out, and the error text, as the test gives them.
HRESULT echo(TestDriver* driver, BSTR in, BSTR* out, const std::string& error) {
  // The reply is allocated with an explicit length, so a text with a NUL inside is copied whole.
  // The caller frees it, even though the call reports a failure.
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "Echo");
  return RunTracedMember(*driver, driver->objectMutex(), context,
                         {TraceParameter::StringIn("Text", in), TraceParameter::StringOut("Reply", out)}, [&] {
                           *out = SysAllocStringLen(in, SysStringLen(in));
                           return driver->GetErrorReporter()->ReportError(static_cast<HRESULT>(0x80044001), error);
                         });
}

TEST(TraceValues, TextsAndTypeNamesOfEveryVariantType) {
  // VariantInit sets just the type tag, so assign has to fill the union member that belongs to the
  // type. Cases that leave it alone are those whose expected text does not depend on a value.
  const auto of = [](VARTYPE type, auto assign) {
    VARIANT v;
    VariantInit(&v);
    v.vt = type;
    assign(v);
    return v;
  };
  // Several rows fix how a number's sign is treated: a VT_UI4 of 0xFFFFFFFF reads "-1", a VT_I1 of
  // -1 reads "255", and the VT_UI8 value lies above the signed 64-bit maximum, so printing it as
  // signed would show.
  const struct {
    VARIANT value;
    const char* text;
    const char* type;
  } cases[] = {
      {of(VT_EMPTY, [](VARIANT&) {}), "(empty)", "(unknown)"},
      {of(VT_NULL, [](VARIANT&) {}), "(null)", "(unknown)"},
      {of(VT_I2, [](VARIANT& v) { v.iVal = -12; }), "-12", "Int16"},
      {of(VT_I4, [](VARIANT& v) { v.lVal = -70000; }), "-70000", "Int32"},
      {of(VT_INT, [](VARIANT& v) { v.intVal = 5; }), "5", "Int32"},
      {of(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFFu; }), "-1", "UInt32"},
      {of(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), "65535", "UInt16"},
      {of(VT_I1, [](VARIANT& v) { v.cVal = -1; }), "255", "Char"},
      {of(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), "200", "Byte"},
      {of(VT_I8, [](VARIANT& v) { v.llVal = -9000000000LL; }), "-9000000000", "Int64"},
      {of(VT_UI8, [](VARIANT& v) { v.ullVal = 18000000000000000000ULL; }), "18000000000000000000", "UInt64"},
      {of(VT_R4, [](VARIANT& v) { v.fltVal = 0.5F; }), "0.5", "Single"},
      {of(VT_R8, [](VARIANT& v) { v.dblVal = 0.1; }), "0.1", "Double"},
      {of(VT_R8, [](VARIANT& v) { v.dblVal = 1e300; }), "1e+300", "Double"},
      {of(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), "true", "Boolean"},
      {of(VT_BOOL, [](VARIANT& v) { v.boolVal = 0; }), "false", "Boolean"},
      {of(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; }), "(interface)", "IDispatch"},
      {of(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; }), "(interface)", "IUnknown"},
      {of(VT_CY, [](VARIANT&) {}), "(unknown)", "(unknown)"},
  };
  for (const auto& c : cases) {
    // The tag is added to the message because the rows have no names.
    EXPECT_EQ(TraceValueText(c.value), c.text) << c.value.vt;
    EXPECT_EQ(TraceTypeName(c.value.vt), c.type) << c.value.vt;
  }
  // By reference: read through the reference, named like the base type.
  double number = 1000.0;
  // Not initialised as a whole: the tag and the matching pointer are set by hand before each use.
  VARIANT ref;
  ref.vt = VT_R8 | VT_BYREF;
  ref.pdblVal = &number;
  EXPECT_EQ(TraceValueText(ref), "1000");
  EXPECT_EQ(TraceTypeName(ref.vt), "Double");
  Bstr text("caf\xC3\xA9");
  // The reference form needs the address of a BSTR variable, so the pointer is copied into one. It
  // only borrows the string, and text has to outlive its use.
  BSTR held = text.get();
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &held;
  EXPECT_EQ(TraceValueText(ref), "caf\xC3\xA9");
  VARIANT variant;
  variant.vt = VT_VARIANT | VT_BYREF;
  // A reference to nothing has to come out as "(null)" without the pointer being followed.
  variant.pvarVal = nullptr;
  EXPECT_EQ(TraceValueText(variant), "(null)");
}

// A test opens a session, runs traced members, then calls closeAndRead and compares records of the
// text. The file is complete only after Close, which adds its own record and the end of the root.
class MethodTrace : public framework_test::TraceFolder {
 protected:
  // A traced session with one channel; the file's path.
  std::string open(const std::string& name, const std::string& setup = "") {
    driver_ = NewDriver();
    // The scripted session and the channel name have to be in place before Initialize, which opens
    // the session the tests then work on.
    script().scriptedSession = true;
    script().channelNames = {"CH1"};
    driver_->QueryInterface(IID_IIviDriver, ivi_.putVoid());
    const std::string file = path(name);
    Bstr resource("TCPIP::127.0.0.1::INSTR");
    // The setup text is appended directly to the file name, so it must start with a comma: ",
    // TraceArray=true" gives "TraceName=<path>, TraceArray=true".
    Bstr options("DriverSetup=Trace=true, TraceName=" + file + setup);
    EXPECT_EQ(ivi_->Initialize(resource.get(), VARIANT_FALSE, VARIANT_FALSE, options.get()), S_OK);
    // The option carries the name without an extension, and the trace is read back from that name
    // plus ".xml".
    return file + ".xml";
  }
  TestChannel* channel() {
    CNode* first = framework_test::FirstChild(*driver_.get(), "TestChannel");
    if (first == nullptr) {
      ADD_FAILURE() << "no channel";
      // ASSERT macros cannot be used in a function that returns a value, so the test process stops
      // here instead of handing a null channel to the callers.
      std::abort();
    }
    // The cast is unchecked and rests on the collection name "TestChannel" holding objects of that
    // class.
    return static_cast<TestChannel*>(first);
  }
  std::string closeAndRead(const std::string& file) {
    // Must come before the read: the closing tag is not in the file until then, and the XML check
    // would fail.
    EXPECT_EQ(ivi_->Close(), S_OK);
    const std::string text = ReadFile(file);
    EXPECT_EQ(XmlProblem(text), "") << text;
    return text;
  }
  // The records between the root's start and Close's record.
  static std::string records(const std::string& text) {
    // 16 is the length of the searched text, 14 characters for the tag and 2 for CR LF, so the cut
    // begins at the first record's tab. Initialize leaves no record there, as the expected texts
    // show.
    const size_t start = text.find("<TraceRecords>\r\n") + 16;
    const size_t close = text.find("\t<Method Name=\"Close\"");
    return Normalised(text.substr(start, close - start));
  }

  void TearDown() override {
    // Both references are dropped before the base class's teardown, so the fixture no longer holds
    // the driver when the trace folder is dealt with.
    ivi_.reset();
    driver_.reset();
    TraceFolder::TearDown();
  }

  // The same object as ivi_, held as its class so that tests can reach the trace and call the
  // helpers above; ivi_ is the public interface used to initialise and close it.
  zrix::ComPtr<TestDriver> driver_;
  zrix::ComPtr<IIviDriver> ivi_;
};

TEST_F(MethodTrace, SetterAndGetterRecords) {
  const std::string file = open("simple");
  ASSERT_EQ(putOutput(channel(), 1000.0), S_OK);
  // Starts as the opposite of what the getter writes, so a record taken too early would show
  // false.
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ASSERT_EQ(getEnabled(channel(), &enabled), S_OK);
  const std::string text = closeAndRead(file);
  // 41 characters are the XML declaration with its line end (23), the root tag with its line end
  // (16), and the tab and bracket of the first record. This part lies outside what records
  // returns.
  EXPECT_EQ(text.substr(0, 41), "<?xml version=\"1.0\"?>\r\n<TraceRecords>\r\n\t<");
  EXPECT_EQ(records(text),
            "\t<Method Name=\"put_Output\" Interface=\"IZrixOhmlaneChannel\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"In\" Value=\"1000\" DataType=\"Double\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "\t<Method Name=\"get_Enabled\" Interface=\"IZrixOhmlaneChannel\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"true\" DataType=\"Boolean\"/>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n");
  // Checked on its own because records stops before it. Taking the text to its end also proves
  // that nothing follows the closing root tag.
  EXPECT_EQ(Normalised(text.substr(text.find("\t<Method Name=\"Close\""))),
            "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "</TraceRecords>\r\n");
}

TEST_F(MethodTrace, FailingCallKeepsItsMessageAndTheCallersErrorInformation) {
  const std::string file = open("failing");
  // Differs from the 0 the member writes, so the record below proves that the output was read
  // after the call.
  double value = 5.0;
  EXPECT_EQ(getTemperature(driver_.get(), &value), static_cast<HRESULT>(0x80044216));
  // The trace read the description and gave it back.
  EXPECT_EQ(framework_test::TakeErrorInfo().description,
            "ZrixOhmlane: Instrument model does not support this feature: get_BoardTemperature.");
  // The file is closed only after the error information has been taken, so Close cannot disturb
  // what the caller is supposed to find.
  EXPECT_EQ(records(closeAndRead(file)),
            "\t<Method Name=\"get_BoardTemperature\" Interface=\"IZrixOhmlaneTemperature\" StartTime=\"*\" Thread=\"*\" "
            "Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"0\" DataType=\"Double\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80044216\" Message=\"ZrixOhmlane: Instrument model does not support this feature: "
            "get_BoardTemperature.\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n");
}

// A member whose result is `result`, with error information of that text
// set when the text is not empty.
HRESULT resulting(TestDriver* driver, HRESULT result, const std::string& text) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "Resulting");
  return RunTracedMember(*driver, driver->objectMutex(), context, {}, [&] {
    // With an empty text the bare result goes back and no error information is set; otherwise the
    // reporter sets it and is expected to return the same result.
    return text.empty() ? result : driver->GetErrorReporter()->ReportError(result, text);
  });
}

TEST_F(MethodTrace, ResultsInUpperCaseHexAndMessagesOnlyForFailures) {
  const struct {
    uint32_t result;
    std::string text;  // error information set by the member
    std::string element;
  } cases[] = {
      {0x8004705Eu, "ZrixOhmlane: Instrument ID query failed.",
       "<HRESULT Value=\"0x8004705E\" Message=\"ZrixOhmlane: Instrument ID query failed.\"/>"},
      {0xBAAD000Cu, "ZrixOhmlane: Network is unreachable.",
       "<HRESULT Value=\"0xBAAD000C\" Message=\"ZrixOhmlane: Network is unreachable.\"/>"},
      {0x80004005u, "", "<HRESULT Value=\"0x80004005\"/>"},
      // Warnings are successes: their error information is no message.
      {0x00047065u, "ZrixOhmlane: ID Query is not supported by this instrument.", "<HRESULT Value=\"0x00047065\"/>"},
      {0x0004ABCDu, "a warning", "<HRESULT Value=\"0x0004ABCD\"/>"},
      {0x00000000u, "", "<HRESULT Value=\"0x00000000\"/>"},
  };
  // All the cases go into one file, so their order is checked as well.
  const std::string file = open("results");
  for (const auto& c : cases) {
    // The table holds unsigned values because the failure codes do not fit a signed literal; both
    // sides are cast to HRESULT.
    EXPECT_EQ(resulting(driver_.get(), static_cast<HRESULT>(c.result), c.text), static_cast<HRESULT>(c.result));
    // The caller finds the member's error information, traced or not.
    EXPECT_EQ(framework_test::TakeErrorInfo().description, c.text);
  }
  const std::string text = records(closeAndRead(file));
  std::string expected;
  for (const auto& c : cases) {
    // The element differs from case to case and the frame around it stays the same. The bare
    // 0x80004005 case shows that a failure without error information gets no Message attribute,
    // not an empty one.
    expected += "\t<Method Name=\"Resulting\" Interface=\"IZrixOhmlane\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
                "\t\t" + c.element + "\r\n"
                "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
                "\t</Method>\r\n";
  }
  EXPECT_EQ(text, expected);
}

TEST_F(MethodTrace, NestedCallSitsInsideTheOuterRecord) {
  const std::string file = open("nested");
  Bstr name("outer");
  ASSERT_EQ(outer(driver_.get(), name.get()), S_OK);
  // The Reset record is one tab deeper and lies between the outer parameter and the outer HRESULT:
  // a record's parameter is written ahead of the nested call, its result after it.
  EXPECT_EQ(records(closeAndRead(file)),
            "\t<Method Name=\"Outer\" Interface=\"IZrixOhmlane\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"Name\" Direction=\"In\" Value=\"outer\" DataType=\"String\"/>\r\n"
            "\t\t<Method Name=\"Reset\" Interface=\"IIviDriverUtility\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t\t</Method>\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n");
}

TEST_F(MethodTrace, ArraysWithTraceArrayOnAndOff) {
  // Head and tail are the same in both full comparisons, so the two modes differ just in the Count
  // parameter between them.
  const std::string head =
      "\t<Method Name=\"GetOdometers\" Interface=\"IZrixOhmlane\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"RelayList\" Direction=\"In\" Value=\"K1,K2\" DataType=\"String\"/>\r\n";
  const std::string tail =
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n";
  Bstr relays("K1,K2");
  {
    // No array option is given, so the expected record has the shape alone, 1 dimension of 12, in
    // a self-closing element.
    const std::string file = open("arrays-off");
    SAFEARRAY* counts = nullptr;
    ASSERT_EQ(getOdometers(driver_.get(), relays.get(), &counts, 12), S_OK);
    // The trace does not take over the array, so the test destroys it. The record was finished
    // when the call returned and does not need it any more.
    SafeArrayDestroy(counts);
    EXPECT_EQ(records(closeAndRead(file)),
              head + "\t\t<Parameter Name=\"Count\" Direction=\"Out\" NumDims=\"1\" DimSizes=\"12\" DataType=\"Double[]\"/>\r\n" +
                  tail);
  }
  {
    const std::string file = open("arrays-on", ", TraceArray=true");
    SAFEARRAY* counts = nullptr;
    ASSERT_EQ(getOdometers(driver_.get(), relays.get(), &counts, 12), S_OK);
    SafeArrayDestroy(counts);
    std::string elements;
    // Ten elements are expected out of twelve, because this session sets no TraceArraySizeMax and
    // so gets the default limit. DimSizes still gives the full 12.
    for (int i = 0; i < 10; ++i) {
      char value[32];
      // Follows the number format of the trace, so 3.0 becomes "3" and 4.5 stays "4.5".
      std::snprintf(value, sizeof value, "%.15g", 1.5 * i);
      elements += std::string("\t\t\t<Element Value=\"") + value + "\" DataType=\"Double\"/>\r\n";
    }
    EXPECT_EQ(records(closeAndRead(file)),
              head + "\t\t<Parameter Name=\"Count\" Direction=\"Out\" NumDims=\"1\" DimSizes=\"12\" DataType=\"Double[]\">\r\n" +
                  elements + "\t\t</Parameter>\r\n" + tail);
  }
  {
    // An array of size 0 has no elements to list, so even with TraceArray on its element closes
    // itself.
    const std::string file = open("arrays-null", ", TraceArray=true, TraceArraySizeMax=3");
    SAFEARRAY* counts = nullptr;
    ASSERT_EQ(getOdometers(driver_.get(), relays.get(), &counts, 0), S_OK);
    SafeArrayDestroy(counts);
    const std::string text = closeAndRead(file);
    EXPECT_NE(text.find("NumDims=\"1\" DimSizes=\"0\" DataType=\"Double[]\"/>"), std::string::npos);
  }
}

TEST_F(MethodTrace, SuspendedCallsWriteNothingButPendingCloseIsHonoured) {
  const std::string file = open("suspended");
  CTraceFile& trace = *driver_->GetTrace();
  // Set after the session is open, so the file already exists with its declaration and root. The
  // member below must still run and return its own result.
  trace.State = TraceState::Suspended;
  ASSERT_EQ(putOutput(channel(), 1.0), S_OK);
  ASSERT_EQ(ivi_->Close(), S_OK);  // not recorded, but the file closes after it
  // Close has to act on the file although its call is not recorded; if it did not, the state would
  // remain Suspended.
  EXPECT_FALSE(trace.IsOpen());
  EXPECT_EQ(trace.State, TraceState::Closed);
  // With no record written, the root has no content and is expected in its self-closing form.
  EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
}

TEST_F(MethodTrace, ParametersAfterTheTwentyFifthAreNotTraced) {
  const std::string file = open("many");
  {
    // Declared before the record because the record keeps its address: locals are destroyed in
    // reverse order, so the result is still alive when the record ends. The inner block makes that
    // happen before the file is read.
    HRESULT result = S_OK;
    // 27 parameters with the values 0 to 26, so each value is also the parameter's position
    // counted from zero.
    CMethodTrace record(driver_->GetTrace(), "IZrixOhmlane", "Many", &result,
                        {TraceParameter::LongIn("p", 0),  TraceParameter::LongIn("p", 1),  TraceParameter::LongIn("p", 2),
                         TraceParameter::LongIn("p", 3),  TraceParameter::LongIn("p", 4),  TraceParameter::LongIn("p", 5),
                         TraceParameter::LongIn("p", 6),  TraceParameter::LongIn("p", 7),  TraceParameter::LongIn("p", 8),
                         TraceParameter::LongIn("p", 9),  TraceParameter::LongIn("p", 10), TraceParameter::LongIn("p", 11),
                         TraceParameter::LongIn("p", 12), TraceParameter::LongIn("p", 13), TraceParameter::LongIn("p", 14),
                         TraceParameter::LongIn("p", 15), TraceParameter::LongIn("p", 16), TraceParameter::LongIn("p", 17),
                         TraceParameter::LongIn("p", 18), TraceParameter::LongIn("p", 19), TraceParameter::LongIn("p", 20),
                         TraceParameter::LongIn("p", 21), TraceParameter::LongIn("p", 22), TraceParameter::LongIn("p", 23),
                         TraceParameter::LongIn("p", 24), TraceParameter::LongIn("p", 25), TraceParameter::LongIn("p", 26)});
    EXPECT_TRUE(record.Active());
  }
  const std::vector<std::string> values = framework_test::XmlAttributeValues(closeAndRead(file), "Value");
  // Fatal, because index 24 is read next.
  ASSERT_GE(values.size(), 25u);
  // The twenty-fifth parameter is the last one kept. The values come in document order, so this
  // record's parameters stand in front of its HRESULT value.
  EXPECT_EQ(values[24], "24");
  EXPECT_EQ(std::count(values.begin(), values.end(), "25"), 0);
}

TEST_F(MethodTrace, HostileTextsInEveryParameterStayWellFormed) {
  // One text for each hazard: breaking out of an attribute, markup characters, line ends and tabs,
  // a NUL, control characters, invalid UTF-8, and ready-made references. The NUL text gives its
  // length of 10, since a plain literal would end at "nul".
  const std::vector<std::string> hostile = {
      "\"/><Injected a=\"",
      "a & b < c > d ' e",
      "{\"json\": \"reply\", \"list\": [1, 2]}",
      "line one\r\nline two\ttab",
      std::string("nul\0inside", 10),
      "\x01\x02\x1B[31m control",
      "broken \xC3\x28 utf-8 \xFF\xFE",
      "]]><!-- -->&#0;&amp;",
  };
  const std::string file = open("hostile");
  for (const std::string& text : hostile) {
    Bstr in(text);
    BSTR out = nullptr;
    // The same text travels as input, as output and as error message, so one call covers three
    // attributes. The line end added to the message tests a trailing CR LF as well.
    EXPECT_EQ(echo(driver_.get(), in.get(), &out, "ZrixOhmlane: " + text + "\r\n"), static_cast<HRESULT>(0x80044001));
    // The reply belongs to the caller and is freed on each pass, although the call reports a
    // failure.
    SysFreeString(out);
    Bstr value(text);
    // An ordinary record after each hostile one, so damage that spilled over would break what
    // follows. It succeeds and adds no Message.
    putOutput(channel(), 1.0);
  }
  const std::string written = closeAndRead(file);
  // What expat reads back is the text as UTF-8 went in (invalid bytes and
  // controls replaced); no element was injected.
  const std::vector<std::string> values = framework_test::XmlAttributeValues(written, "Value");
  // Searches the raw file, not the parsed values: with its bracket escaped, the text cannot appear
  // there in this form.
  EXPECT_EQ(written.find("<Injected"), std::string::npos);
  std::vector<std::string> texts;
  for (const std::string& v : values) {
    // Only the first text contains this word, and messages are a different attribute, so exactly
    // the input and the output of the first call are collected.
    if (v.find("Injected") != std::string::npos) texts.push_back(v);
  }
  ASSERT_EQ(texts.size(), 2u);  // in and out
  EXPECT_EQ(texts[0], "\"/><Injected a=\"");
  const std::vector<std::string> messages = framework_test::XmlAttributeValues(written, "Message");
  // One message per echo call and none from the setter, so the index of a message is the index of
  // its text.
  ASSERT_EQ(messages.size(), hostile.size());
  // An XML parser turns a literal line end or tab inside an attribute into a space. Getting them
  // back unchanged means they were written as character references.
  EXPECT_EQ(messages[3], "ZrixOhmlane: line one\r\nline two\ttab\r\n");
}

}  // namespace
