// The trace file on its own: escaping of attribute values, the path rules
// of TraceName and TraceTransform, the stylesheet folder from the registry,
// the header, targets that are not regular files (refused at once, nothing
// changed), the flush-and-size check on an injected clock, suspension,
// writes that fail under a file-size limit, the pending close and the end
// tag on every way the file closes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "test_driver.h"
#include "framework/trace_file.h"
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

TEST_F(TraceFileTest, TargetsThatAreNotRegularFilesAreRefusedAtOnceAndLeftAsTheyAre) {
  ASSERT_EQ(::mkfifo("lonely.xml", 0600), 0);
  ASSERT_EQ(::mkfifo("listened.xml", 0600), 0);
  const int listener = ::open("listened.xml", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(listener, 0);
  fs::create_directory("folder.xml");
  fs::create_symlink("/dev/null", "null.xml");
  fs::create_symlink("lonely.xml", "fifo-link.xml");
  const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", inCurrent("socket.xml").c_str());
  ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  { std::ofstream("target.log") << "kept before"; }
  fs::create_symlink("target.log", "link.xml");
  { std::ofstream("plain.xml") << "old text"; }

  const std::string header = "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n";
  const struct {
    const char* name;
    HRESULT result;
    std::string fault;  // after "Trace file '<path>': "
  } cases[] = {
      {"lonely", hresultFromWin32(5), "not a regular file"},      // a FIFO without a reader
      {"listened", hresultFromWin32(5), "not a regular file"},    // a FIFO someone reads
      {"folder", hresultFromWin32(5), "not a regular file"},
      {"null", hresultFromWin32(5), "not a regular file"},        // a link to a character device
      {"fifo-link", hresultFromWin32(5), "not a regular file"},
      {"socket", hresultFromWin32(5), "not a regular file"},
      {"missing/t", hresultFromWin32(2), "No such file or directory"},
      {"link", S_OK, ""},  // a link to a regular file: that file becomes the trace
      {"plain", S_OK, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTraceFile trace;
    trace.TraceName = c.name;
    const std::string file = inCurrent(std::string(c.name) + ".xml");
    // Should the open wait for a reader after all, one comes, late.
    std::promise<void> done;
    std::thread watchdog([file, finished = done.get_future()] {
      if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
        const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader >= 0) ::close(reader);
      }
    });
    const auto start = std::chrono::steady_clock::now();
    const HRESULT opened = trace.Open();
    const auto took = std::chrono::steady_clock::now() - start;
    done.set_value();
    watchdog.join();
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(opened, c.result);
    EXPECT_EQ(trace.OpenFault(), c.fault.empty() ? "" : "Trace file '" + file + "': " + c.fault);
    EXPECT_EQ(trace.IsOpen(), SUCCEEDED(c.result));
    trace.CloseFile();
  }
  // Nothing was written to what is not a regular file: the FIFO's reader
  // finds it empty and without a writer.
  char byte = 0;
  EXPECT_EQ(::read(listener, &byte, 1), 0);
  EXPECT_TRUE(fs::is_fifo("lonely.xml"));
  EXPECT_TRUE(fs::is_directory("folder.xml"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(ReadFile("target.log"), header);
  EXPECT_TRUE(fs::is_symlink("link.xml"));
  EXPECT_EQ(ReadFile("plain.xml"), header);
  ::close(listener);
  ::close(unixSocket);
  fs::remove("null.xml");  // the folder check reads every .xml file that is left
  fs::remove("fifo-link.xml");
  fs::remove("lonely.xml");
  fs::remove("listened.xml");
  fs::remove("socket.xml");
}

// One record as the method trace writes it.
void writeRecord(CTraceFile& trace, const std::string& name) {
  trace.StartElement("Method", true);
  trace.WriteAttribute("Name", name);
  trace.StartElement("Execution", true);
  trace.EndElement(true);
  trace.EndElement(true);
}

// Runs `body` on a trace file in a child process whose files may not grow
// beyond `limit` bytes (SIGXFSZ ignored, so a write past it fails with
// EFBIG). The child exits with 0 when the trace saw the failure: it is
// suspended and WriteFailed() says so.
int traceUnderSizeLimit(rlim_t limit, const std::string& name, const std::function<void(CTraceFile&)>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(10);
    int64_t clock = 1000;
    CTraceFile trace;
    trace.SetClock([&clock] { return clock += 60; });
    trace.Trace = true;
    trace.TraceName = name;
    if (trace.Open() != S_OK) ::_exit(11);
    body(trace);
    const bool seen = trace.WriteFailed() && trace.State == TraceState::Suspended && !trace.IsRecording();
    trace.CloseFile();
    ::_exit(seen ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// A record with a long attribute, so that a limit falls inside one.
void writeLongRecord(CTraceFile& trace, int number) {
  trace.StartElement("Method", true);
  trace.WriteAttribute("Name", "record-" + std::to_string(number));
  trace.WriteAttribute("Interface", std::string(120, 'i'));
  trace.StartElement("Execution", true);
  trace.EndElement(true);
  trace.EndElement(true);
}

std::string longRecordText(int number) {
  return "\t<Method Name=\"record-" + std::to_string(number) + "\" Interface=\"" + std::string(120, 'i') +
         "\">\r\n\t\t<Execution/>\r\n\t</Method>\r\n";
}

TEST_F(TraceFileTest, AFailedWriteEndsTheFileAtItsLastWholeRecord) {
  const std::string head = "<?xml version=\"1.0\"?>\r\n<TraceRecords";
  const std::string records = ">\r\n" + longRecordText(0) + longRecordText(1) + longRecordText(2);
  const std::string rootEnd = "</TraceRecords>\r\n";
  const struct {
    const char* name;
    rlim_t limit;
    std::function<void(CTraceFile&)> body;
    std::string file;  // what the trace file holds afterwards
  } cases[] = {
      // The fourth record does not fit: the three before it stay, then the
      // root's end tag; later calls write nothing.
      {"records.xml", head.size() + records.size() + 100,
       [](CTraceFile& trace) {
         for (int i = 0; i < 6; ++i) writeLongRecord(trace, i);
       },
       head + records + rootEnd},
      // Not even the first record fits.
      {"first.xml", head.size() + 60, [](CTraceFile& trace) { writeLongRecord(trace, 0); }, head + "/>\r\n"},
      // A check inside a nested call writes the outer record so far, and
      // that write fails: the outer record goes, what came before stays.
      {"nested.xml", head.size() + records.size() + 100,
       [](CTraceFile& trace) {
         for (int i = 0; i < 3; ++i) writeLongRecord(trace, i);
         trace.StartElement("Method", true);
         trace.WriteAttribute("Name", std::string(200, 'o'));
         writeLongRecord(trace, 3);
         trace.FlushAndSizeCheck();  // due: the injected clock moves a minute a reading
         trace.StartElement("Execution", true);
         trace.EndElement(true);
         trace.EndElement(true);
         writeLongRecord(trace, 4);
       },
       head + records + rootEnd},
      // Room for the whole records but not for the end tag: the file ends
      // with the last whole record (so it is left unterminated, and not
      // named .xml for the folder's check).
      {"no-room.log", head.size() + records.size() + 10,
       [](CTraceFile& trace) {
         for (int i = 0; i < 4; ++i) writeLongRecord(trace, i);
       },
       head + records},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(traceUnderSizeLimit(c.limit, path(c.name), c.body), 0);
    const std::string written = ReadFile(path(c.name));
    EXPECT_EQ(written, c.file);
    if (written.ends_with(rootEnd) || written.ends_with("/>\r\n")) {
      EXPECT_EQ(XmlProblem(written), "");
    }
  }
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
