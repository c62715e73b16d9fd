// The trace file on its own: escaping of attribute values, the path rules
// of TraceName and TraceTransform, the stylesheet folder from the registry,
// the header, the flush-and-size check on an injected clock, suspension,
// the pending close and the end tag on every way the file closes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "test_driver.h"
#include "trace_file.h"
#include "trace_support.h"

namespace {

using framework_test::ReadFile;
using framework_test::XmlProblem;
namespace fs = std::filesystem;

TEST(TraceEscape, AttributeValuesBecomeWellFormedText) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a&b", "a&amp;b"},
      {"<Method>", "&lt;Method&gt;"},
      {"\"quoted\" 'single'", "&quot;quoted&quot; &apos;single&apos;"},
      {"line\r\nnext\tcol", "line&#13;&#10;next&#9;col"},
      {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
      {"\x01\x1F\x7F", "\xEF\xBF\xBD\xEF\xBF\xBD\x7F"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"cut \xC3", "cut \xEF\xBF\xBD"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                          // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},          // a surrogate
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                                  // U+FFFE
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeXmlAttribute(c.in), c.out) << c.in;
    const std::string document = "<r a=\"" + EscapeXmlAttribute(c.in) + "\"/>";
    EXPECT_EQ(XmlProblem(document), "") << c.in;
  }
}

class TraceFileTest : public framework_test::TraceFolder {
 protected:
  void SetUp() override {
    TraceFolder::SetUp();
    previous_ = fs::current_path();
    fs::current_path(folder());
    current_ = fs::current_path().string();
  }
  void TearDown() override {
    fs::current_path(previous_);
    TraceFolder::TearDown();
  }
  std::string inCurrent(const std::string& name) const { return current_ + "/" + name; }

  fs::path previous_;
  std::string current_;
};

TEST_F(TraceFileTest, TraceNamePathTable) {
  fs::create_directory("dir.d");
  const std::time_t at = 1588333507;
  std::tm local{};
  localtime_r(&at, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  const struct {
    std::string name, path;
  } cases[] = {
      {"calls", inCurrent("calls.xml")},
      {"calls.xml", inCurrent("calls.xml")},
      {"calls.XmL", inCurrent("calls.XmL")},
      {"calls.log", inCurrent("calls.log")},
      {"sub/calls", inCurrent("sub/calls.xml")},
      {"dir.d/calls", inCurrent("dir.d/calls.xml")},
      {"/var/tmp/traces/calls", "/var/tmp/traces/calls.xml"},
      {"", inCurrent(std::string("ZrixOhmlane_") + stamp + ".xml")},
      {"dir/", ""},
      {std::string("bad\0name", 8), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CTraceFile::TracePath(c.name, "ZrixOhmlane", at), c.path) << c.name;
  }
}

TEST_F(TraceFileTest, TraceTransformPathTable) {
  const struct {
    std::string transform, path;
  } cases[] = {
      {"", "F/trace.xslt"},          {"mine", "F/mine.xslt"},       {"mine.XSLT", "F/mine.XSLT"},
      {"mine.xsl", "F/mine.xsl"},    {"/x/y.xslt", "/x/y.xslt"},    {"rel/y", "rel/y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CTraceFile::StylesheetPath(c.transform, "F"), c.path) << c.transform;
  }
}

TEST_F(TraceFileTest, StylesheetFolderFromTheIviRoot) {
  namespace reg = zrix::registry;
  const std::string company = "QTL Instruments Corporation";
  EXPECT_EQ(CTraceFile::StylesheetFolder(company), "Components/Bellcrest Tools");
  const std::string root = path("ivi");
  ASSERT_EQ(reg::setValue(reg::Root::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir", reg::Value::string(root)),
            S_OK);
  EXPECT_EQ(CTraceFile::StylesheetFolder(company), root + "/Components/Bellcrest Tools");
  fs::create_directories(root + "/Components/" + company);
  EXPECT_EQ(CTraceFile::StylesheetFolder(company), root + "/Components/" + company);
  ASSERT_EQ(reg::setValue(reg::Root::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir", reg::Value::number(7)),
            S_OK);
  EXPECT_EQ(CTraceFile::StylesheetFolder(company), "Components/Bellcrest Tools");
}

TEST_F(TraceFileTest, HeaderWithAndWithoutStylesheet) {
  CTraceFile trace;
  trace.Trace = true;
  trace.TraceName = path("plain");
  ASSERT_EQ(trace.Open(), S_OK);
  EXPECT_EQ(trace.Path(), path("plain.xml"));
  EXPECT_EQ(trace.TraceTransform, "Components/Bellcrest Tools/trace.xslt");
  EXPECT_EQ(trace.Open(), E_UNEXPECTED);
  trace.CloseFile();
  EXPECT_EQ(ReadFile(path("plain.xml")), "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");

  const std::string sheet = path("my & \"sheet\".xslt");
  { std::ofstream(sheet) << "<x/>"; }
  trace.TraceTransform = sheet;
  ASSERT_EQ(trace.Open(), S_OK);
  trace.CloseFile();
  const std::string text = ReadFile(path("plain.xml"));
  EXPECT_EQ(text, "<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"file://" + current_ +
                      "/my%20%26%20%22sheet%22.xslt\"?>\r\n<TraceRecords/>\r\n");
  EXPECT_EQ(XmlProblem(text), "");
}

TEST_F(TraceFileTest, UnusablePathsAreErrorsAndLongPathsWork) {
  CTraceFile trace;
  trace.TraceName = path("missing/folder/calls");
  EXPECT_EQ(trace.Open(), hresultFromErrno(ENOENT));
  EXPECT_EQ(trace.State, TraceState::Closed);
  trace.TraceName = "dir/";
  EXPECT_EQ(trace.Open(), hresultFromWin32(123));
  fs::create_directory(path("adir.xml"));
  trace.TraceName = path("adir.xml");
  EXPECT_TRUE(FAILED(trace.Open()));
  EXPECT_FALSE(trace.IsOpen());

  // A current directory far beyond 260 characters.
  std::string deep = current_;
  while (deep.size() < 600) {
    deep += "/" + std::string(60, 'd');
  }
  fs::create_directories(deep);
  fs::current_path(deep);
  trace.TraceName = "long";
  ASSERT_EQ(trace.Open(), S_OK);
  EXPECT_EQ(trace.Path(), deep + "/long.xml");
  trace.CloseFile();
  EXPECT_EQ(XmlProblem(ReadFile(deep + "/long.xml")), "");
}

// One record as the method trace writes it.
void writeRecord(CTraceFile& trace, const std::string& name) {
  trace.StartElement("Method", true);
  trace.WriteAttribute("Name", name);
  trace.StartElement("Execution", true);
  trace.EndElement(true);
  trace.EndElement(true);
}

TEST_F(TraceFileTest, FlushAndSizeCheckCountsTotalMinutesSinceTheOpening) {
  const struct {
    int32_t interval;
    int64_t elapsed;
    bool runs;
  } cases[] = {
      {1, 59, false}, {1, 60, true}, {1, 3600, true}, {1, 3900, true}, {60, 3599, false},
      {60, 3600, true}, {61, 3600, false}, {0, 0, true}, {120, 7200, true},
  };
  for (const auto& c : cases) {
    int64_t clock = 1000000;
    CTraceFile trace;
    trace.SetClock([&clock] { return clock; });
    trace.Trace = true;
    trace.TraceName = path("sized");
    trace.TraceSizeMax = 0;
    trace.TraceSaveInterval = c.interval;
    ASSERT_EQ(trace.Open(), S_OK);
    writeRecord(trace, "one");
    clock += c.elapsed;
    EXPECT_EQ(trace.FlushAndSizeCheck(), S_OK);
    EXPECT_EQ(trace.State, c.runs ? TraceState::Suspended : TraceState::Recording)
        << c.interval << " " << c.elapsed;
  }
}

TEST_F(TraceFileTest, EachCheckMeasuresFromTheLastAndSuspensionKeepsTheFileWellFormed) {
  int64_t clock = 5000;
  CTraceFile trace;
  trace.SetClock([&clock] { return clock; });
  trace.Trace = true;
  trace.TraceName = path("suspend");
  ASSERT_EQ(trace.Open(), S_OK);
  writeRecord(trace, "first");
  clock += 60;
  EXPECT_EQ(trace.FlushAndSizeCheck(), S_OK);  // small enough
  EXPECT_EQ(trace.State, TraceState::Recording);
  trace.TraceSizeMax = 10;
  clock += 59;
  EXPECT_EQ(trace.FlushAndSizeCheck(), S_OK);  // not due yet
  EXPECT_EQ(trace.State, TraceState::Recording);
  clock += 1;
  EXPECT_EQ(trace.FlushAndSizeCheck(), S_OK);
  EXPECT_EQ(trace.State, TraceState::Suspended);
  EXPECT_FALSE(trace.IsRecording());

  // Too large with Trace switched off: the check reports it.
  trace.Trace = false;
  clock += 60;
  EXPECT_EQ(trace.FlushAndSizeCheck(), E_UNEXPECTED);

  trace.ClosePending = true;
  trace.PendingClose();
  EXPECT_FALSE(trace.ClosePending);
  EXPECT_EQ(trace.State, TraceState::Closed);
  const std::string text = ReadFile(path("suspend.xml"));
  EXPECT_EQ(XmlProblem(text), "");
  EXPECT_NE(text.find("Name=\"first\""), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 17), "</TraceRecords>\r\n");
}

TEST_F(TraceFileTest, OpeningWhileSuspendedEndsTheEarlierFile) {
  CTraceFile trace;
  trace.TraceName = path("earlier");
  ASSERT_EQ(trace.Open(), S_OK);
  writeRecord(trace, "old");
  trace.State = TraceState::Suspended;
  trace.TraceName = path("later");
  ASSERT_EQ(trace.Open(), S_OK);
  EXPECT_EQ(XmlProblem(ReadFile(path("earlier.xml"))), "");
  trace.CloseFile();
  EXPECT_EQ(ReadFile(path("later.xml")), "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
}

TEST_F(TraceFileTest, DestructionWritesTheRootEndTag) {
  {
    auto trace = std::make_unique<CTraceFile>();
    trace->TraceName = path("destroyed");
    ASSERT_EQ(trace->Open(), S_OK);
    writeRecord(*trace, "kept");
    trace->StartElement("Method", true);  // a record still open
  }
  const std::string text = ReadFile(path("destroyed.xml"));
  EXPECT_EQ(XmlProblem(text), "") << text;
  EXPECT_EQ(text.substr(text.size() - 17), "</TraceRecords>\r\n");
}

TEST_F(TraceFileTest, TraceFalseClosesAnOpenFileProperly) {
  auto driver = framework_test::NewDriver();
  CTraceFile& trace = *driver->GetTrace();
  trace.Trace = true;
  trace.TraceName = path("switched");
  ASSERT_EQ(trace.Open(), S_OK);
  writeRecord(trace, "before");
  EXPECT_EQ(driver->ProcessDriverSetup("Trace=false"), S_OK);
  EXPECT_FALSE(trace.Trace);
  EXPECT_FALSE(trace.IsOpen());
  EXPECT_EQ(XmlProblem(ReadFile(path("switched.xml"))), "");
  // Closed already: Trace=false again just stays off.
  EXPECT_EQ(driver->ProcessDriverSetup("Trace=false"), S_OK);
}

}  // namespace
