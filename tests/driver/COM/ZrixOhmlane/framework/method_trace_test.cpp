// Trace records as members write them on a traced session of the test
// driver: golden files (times, thread and counters blanked) for a setter, a
// getter, a nested call, a failing call with its message, arrays with
// TraceArray on and off; the caller keeps its error information; hostile
// texts in every parameter still give a file expat reads back unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ivi_inherent.h"
#include "method_trace.h"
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

constexpr IID kChannelInterface = zrix::guid("{9A8B7C6D-5E4F-4031-9221-0F1E2D3C4B5A}");

HRESULT putOutput(TestChannel* channel, double value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneChannel", "put_Output");
  return RunTracedMember(*channel, channel->ObjectLock(), context, {TraceParameter::DoubleIn("val", value)},
                         [] { return S_OK; });
}

HRESULT getEnabled(TestChannel* channel, VARIANT_BOOL* value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneChannel", "get_Enabled");
  return RunTracedMember(*channel, channel->ObjectLock(), context, {TraceParameter::BoolOut("val", value)}, [&] {
    *value = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT getTemperature(TestDriver* driver, double* value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneTemperature", "get_BoardTemperature");
  return RunTracedMember(*driver, driver->ObjectLock(), context, {TraceParameter::DoubleOut("val", value)}, [&] {
    *value = 0.0;
    return driver->Error(44, {"get_BoardTemperature"});
  });
}

// An outer member that runs the object's own Reset member inside it.
HRESULT outer(TestDriver* driver, BSTR name) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "Outer");
  return RunTracedMember(*driver, driver->ObjectLock(), context, {TraceParameter::StringIn("Name", name)}, [&] {
    zrix::ComPtr<IIviDriverUtility> utility;
    driver->QueryInterface(IID_IIviDriverUtility, utility.putVoid());
    return utility->Reset();
  });
}

HRESULT getOdometers(TestDriver* driver, BSTR relays, SAFEARRAY** counts, uint32_t size) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "GetOdometers");
  return RunTracedMember(*driver, driver->ObjectLock(), context,
                         {TraceParameter::StringIn("RelayList", relays), TraceParameter::ArrayOut("Count", counts)},
                         [&] {
                           *counts = SafeArrayCreateVector(VT_R8, 0, size);
                           for (LONG i = 0; i < static_cast<LONG>(size); ++i) {
                             const double value = 1.5 * i;
                             SafeArrayPutElement(*counts, &i, &value);
                           }
                           return S_OK;
                         });
}

// Every text in and out, and the error text, as the test gives them.
HRESULT echo(TestDriver* driver, BSTR in, BSTR* out, const std::string& error) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "Echo");
  return RunTracedMember(*driver, driver->ObjectLock(), context,
                         {TraceParameter::StringIn("Text", in), TraceParameter::StringOut("Reply", out)}, [&] {
                           *out = SysAllocStringLen(in, SysStringLen(in));
                           return driver->GetErrorReporter()->ReportError(static_cast<HRESULT>(0x80044001), error);
                         });
}

class MethodTrace : public framework_test::TraceFolder {
 protected:
  // A traced session with one channel; the file's path.
  std::string open(const std::string& name, const std::string& setup = "") {
    driver_ = NewDriver();
    script().scriptedSession = true;
    script().channelNames = {"CH1"};
    driver_->QueryInterface(IID_IIviDriver, ivi_.putVoid());
    const std::string file = path(name);
    Bstr resource("TCPIP::127.0.0.1::INSTR");
    Bstr options("DriverSetup=Trace=true, TraceName=" + file + setup);
    EXPECT_EQ(ivi_->Initialize(resource.get(), VARIANT_FALSE, VARIANT_FALSE, options.get()), S_OK);
    return file + ".xml";
  }
  TestChannel* channel() {
    CNode* first = framework_test::FirstChild(*driver_.get(), "TestChannel");
    if (first == nullptr) {
      ADD_FAILURE() << "no channel";
      std::abort();
    }
    return static_cast<TestChannel*>(first);
  }
  std::string closeAndRead(const std::string& file) {
    EXPECT_EQ(ivi_->Close(), S_OK);
    const std::string text = ReadFile(file);
    EXPECT_EQ(XmlProblem(text), "") << text;
    return text;
  }
  // The records between the root's start and Close's record.
  static std::string records(const std::string& text) {
    const size_t start = text.find("<TraceRecords>\r\n") + 16;
    const size_t close = text.find("\t<Method Name=\"Close\"");
    return Normalised(text.substr(start, close - start));
  }

  zrix::ComPtr<TestDriver> driver_;
  zrix::ComPtr<IIviDriver> ivi_;
};

TEST_F(MethodTrace, SetterAndGetterRecords) {
  const std::string file = open("simple");
  ASSERT_EQ(putOutput(channel(), 1000.0), S_OK);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  ASSERT_EQ(getEnabled(channel(), &enabled), S_OK);
  const std::string text = closeAndRead(file);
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
  EXPECT_EQ(Normalised(text.substr(text.find("\t<Method Name=\"Close\""))),
            "\t<Method Name=\"Close\" Interface=\"IIviDriver\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
            "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n"
            "</TraceRecords>\r\n");
}

TEST_F(MethodTrace, FailingCallKeepsItsMessageAndTheCallersErrorInformation) {
  const std::string file = open("failing");
  double value = 5.0;
  EXPECT_EQ(getTemperature(driver_.get(), &value), static_cast<HRESULT>(0x80044216));
  // The trace read the description and gave it back.
  EXPECT_EQ(framework_test::TakeErrorInfo().description,
            "ZrixOhmlane: Instrument model does not support this feature: get_BoardTemperature.");
  EXPECT_EQ(records(closeAndRead(file)),
            "\t<Method Name=\"get_BoardTemperature\" Interface=\"IZrixOhmlaneTemperature\" StartTime=\"*\" Thread=\"*\" "
            "Timestamp=\"*\">\r\n"
            "\t\t<Parameter Name=\"val\" Direction=\"Out\" Value=\"0\" DataType=\"Double\"/>\r\n"
            "\t\t<HRESULT Value=\"0x80044216\" Message=\"ZrixOhmlane: Instrument model does not support this feature: "
            "get_BoardTemperature.\"/>\r\n"
            "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
            "\t</Method>\r\n");
}

TEST_F(MethodTrace, NestedCallSitsInsideTheOuterRecord) {
  const std::string file = open("nested");
  Bstr name("outer");
  ASSERT_EQ(outer(driver_.get(), name.get()), S_OK);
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
  const std::string head =
      "\t<Method Name=\"GetOdometers\" Interface=\"IZrixOhmlane\" StartTime=\"*\" Thread=\"*\" Timestamp=\"*\">\r\n"
      "\t\t<Parameter Name=\"RelayList\" Direction=\"In\" Value=\"K1,K2\" DataType=\"String\"/>\r\n";
  const std::string tail =
      "\t\t<HRESULT Value=\"0x00000000\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n";
  Bstr relays("K1,K2");
  {
    const std::string file = open("arrays-off");
    SAFEARRAY* counts = nullptr;
    ASSERT_EQ(getOdometers(driver_.get(), relays.get(), &counts, 12), S_OK);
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
    for (int i = 0; i < 10; ++i) {
      char value[32];
      std::snprintf(value, sizeof value, "%.15g", 1.5 * i);
      elements += std::string("\t\t\t<Element Value=\"") + value + "\" DataType=\"Double\"/>\r\n";
    }
    EXPECT_EQ(records(closeAndRead(file)),
              head + "\t\t<Parameter Name=\"Count\" Direction=\"Out\" NumDims=\"1\" DimSizes=\"12\" DataType=\"Double[]\">\r\n" +
                  elements + "\t\t</Parameter>\r\n" + tail);
  }
  {
    const std::string file = open("arrays-null", ", TraceArray=true, TraceArraySizeMax=3");
    SAFEARRAY* counts = nullptr;
    ASSERT_EQ(getOdometers(driver_.get(), relays.get(), &counts, 0), S_OK);
    SafeArrayDestroy(counts);
    const std::string text = closeAndRead(file);
    EXPECT_NE(text.find("NumDims=\"1\" DimSizes=\"0\" DataType=\"Double[]\"/>"), std::string::npos);
  }
}

TEST_F(MethodTrace, HostileTextsInEveryParameterStayWellFormed) {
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
    EXPECT_EQ(echo(driver_.get(), in.get(), &out, "ZrixOhmlane: " + text + "\r\n"), static_cast<HRESULT>(0x80044001));
    SysFreeString(out);
    Bstr value(text);
    putOutput(channel(), 1.0);
  }
  const std::string written = closeAndRead(file);
  // What expat reads back is the text as UTF-8 went in (invalid bytes and
  // controls replaced); no element was injected.
  const std::vector<std::string> values = framework_test::XmlAttributeValues(written, "Value");
  EXPECT_EQ(written.find("<Injected"), std::string::npos);
  std::vector<std::string> texts;
  for (const std::string& v : values) {
    if (v.find("Injected") != std::string::npos) texts.push_back(v);
  }
  ASSERT_EQ(texts.size(), 2u);  // in and out
  EXPECT_EQ(texts[0], "\"/><Injected a=\"");
  const std::vector<std::string> messages = framework_test::XmlAttributeValues(written, "Message");
  ASSERT_EQ(messages.size(), hostile.size());
  EXPECT_EQ(messages[3], "ZrixOhmlane: line one\r\nline two\ttab\r\n");
}

}  // namespace
