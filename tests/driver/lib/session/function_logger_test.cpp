// Line formats, file modes and open checks of the call log and the self-test
// log.
#include "session/function_logger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <limits>
#include <string>

#include "driver/lib/session/log_files.h"
#include "session/imp_zrix_inherent.h"

namespace {

using session_test::readFile;
using session_test::TempDir;
using session_test::writeFile;

// The error codes are written as unsigned hex with the top bit set, while InternalException holds
// a signed code. The cast keeps the bits, so 0x80044053 becomes -2147205037.
int32_t asCode(uint32_t code) { return static_cast<int32_t>(code); }

// Takes the calendar year and a month from 1, and stores them with the offsets std::tm uses: 2024
// and 6 become tm_year 124 and tm_mon 5. The weekday (0 is Sunday) is stored as given, never
// worked out from the date.
std::tm makeTime(int year, int month, int day, int hour, int minute, int second, int weekday) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = weekday;
  return t;
}

struct StampCase {
  std::tm time;
  const char* expected;
};

TEST(FunctionLoggerTimeStamp, AsTheWindowsRuntimeWritesIt) {
  // Together the rows use all twelve months and all seven weekdays, so a wrong entry in either
  // name table shows up. The weekday text must come from tm_wday alone: the row for 28 February
  // 2025 passes 6 and expects "Sat", whatever the calendar says. Second 60 is a leap second and is
  // printed as it stands.
  const StampCase cases[] = {
      {makeTime(2024, 6, 5, 9, 4, 2, 3), "Wed Jun 05 09:04:02 2024"},
      {makeTime(2023, 1, 1, 0, 0, 0, 0), "Sun Jan 01 00:00:00 2023"},
      {makeTime(1999, 12, 31, 23, 59, 59, 5), "Fri Dec 31 23:59:59 1999"},
      {makeTime(2025, 2, 28, 12, 30, 7, 6), "Sat Feb 28 12:30:07 2025"},
      {makeTime(2024, 3, 11, 13, 0, 60, 1), "Mon Mar 11 13:00:60 2024"},
      {makeTime(2020, 7, 20, 1, 2, 3, 2), "Tue Jul 20 01:02:03 2020"},
      {makeTime(2020, 8, 13, 1, 2, 3, 4), "Thu Aug 13 01:02:03 2020"},
      {makeTime(2020, 9, 1, 1, 2, 3, 2), "Tue Sep 01 01:02:03 2020"},
      {makeTime(2020, 10, 1, 1, 2, 3, 4), "Thu Oct 01 01:02:03 2020"},
      {makeTime(2020, 11, 1, 1, 2, 3, 0), "Sun Nov 01 01:02:03 2020"},
      {makeTime(2020, 4, 9, 1, 2, 3, 4), "Thu Apr 09 01:02:03 2020"},
      {makeTime(2020, 5, 1, 1, 2, 3, 5), "Fri May 01 01:02:03 2020"},
  };
  for (const StampCase& c : cases) {
    const std::string stamp = FunctionLogger::formatTimeStamp(c.time);
    EXPECT_EQ(stamp, c.expected);
    // 3 + 1 + 3 + 1 + 2 + 1 + 8 + 1 + 4 characters, with no newline at the end.
    EXPECT_EQ(stamp.size(), 24u);
  }
}

TEST(FunctionLoggerTimeStamp, FieldsOutOfRangeStayHarmless) {
  std::tm t = makeTime(2024, 1, 1, 0, 0, 0, 0);
  t.tm_wday = 9;
  t.tm_mon = -1;
  EXPECT_EQ(FunctionLogger::formatTimeStamp(t), "??? ??? 01 00:00:00 2024");
  // 2147483647 + 1900 is 2147485547, which does not fit a 32-bit int, so the year has to be added
  // in a wider type. The stamp also grows past its usual 24 characters here.
  t.tm_year = std::numeric_limits<int>::max();
  EXPECT_EQ(FunctionLogger::formatTimeStamp(t), "??? ??? 01 00:00:00 2147485547");
}

// "Www Mmm dd hh:mm:ss yyyy" with English names and every number in full.
bool looksLikeTimeStamp(const std::string& stamp) {
  const std::string days = "SunMonTueWedThuFriSat";
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const std::string shape = "www mmm 00 00:00:00 0000";
  // The names are packed three letters each, so a real name starts at a multiple of 3. "unM" is
  // found in the days at index 1 and is rejected.
  const auto isName = [](const std::string& names, const std::string& name) {
    const size_t at = names.find(name);
    return at != std::string::npos && at % 3 == 0;
  };
  // The length is compared first; the substr calls and the indexing below rely on it.
  if (stamp.size() != shape.size() || !isName(days, stamp.substr(0, 3)) || !isName(months, stamp.substr(4, 3))) {
    return false;
  }
  for (size_t i = 7; i < shape.size(); ++i) {
    const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
    // A '0' in the shape stands for any digit; every other character, such as the ':' at index 13,
    // must match exactly.
    if (shape[i] == '0' ? !digit : stamp[i] != shape[i]) {
      return false;
    }
  }
  return true;
}

// The path initialiser calls dir.file, so dir must be declared before path. Members are destroyed
// in reverse order, so core and its log go before the folder object.
class CallLog : public testing::Test {
 protected:
  CallLog() {
    // A fixed clock makes whole lines comparable; kPrefix spells out this same time and must
    // change with it.
    log().setClock([] { return makeTime(2024, 6, 5, 9, 4, 2, 3); });
  }
  FunctionLogger& log() { return core.getCallLog(); }
  std::string content() const { return readFile(path); }

  static constexpr const char* kPrefix = "Function call:  Wed Jun 05 09:04:02 2024  ";

  TempDir dir;
  std::string path = dir.file("calls.log");
  ImpZrixInherent core;
};

TEST_F(CallLog, CallLinesWithAndWithoutParameters) {
  // Parameters are collected first and written by the logCall that follows them. The line holds
  // the name, four spaces and the parameters joined by ", "; without parameters the four spaces
  // remain at the end.
  log().openFile(path, "w");
  log().logCall("ImpZrixInherent::Close");
  log().addParameter("fileName", "C:\\logs\\a b.txt");
  log().addParameter("accessMode", std::string("a"));
  log().logCall("ImpOhmlanePlatform::OpenLogFile");
  log().addParameter("resourceName", "TCPIP::127.0.0.1::INSTR");
  log().addParameter("idQuery", true);
  log().addParameter("reset", false);
  // An empty value still gets its name and " = ", so this line ends in a space.
  log().addParameter("optionString", "");
  log().logCall("ImpZrixInherent::Initialize");
  // The four parameters above were used up by Initialize, so this line must have none.
  log().logCall("ImpZrixInherent::get_Initialized");
  EXPECT_EQ(content(), std::string(kPrefix) + "ImpZrixInherent::Close    \n" + kPrefix +
                           "ImpOhmlanePlatform::OpenLogFile    fileName = C:\\logs\\a b.txt, accessMode = a\n" +
                           kPrefix +
                           "ImpZrixInherent::Initialize    resourceName = TCPIP::127.0.0.1::INSTR, idQuery = true, "
                           "reset = false, optionString = \n" +
                           kPrefix + "ImpZrixInherent::get_Initialized    \n");
}

TEST_F(CallLog, ParametersOfACallWhileClosedAreConsumed) {
  // If logCall skipped its cleanup while closed, "val = 3" would turn up in the GetOdometers line
  // below.
  log().addParameter("val", "3");
  log().logCall("ImpOhmlaneBoardTemperature::put_Units");
  EXPECT_FALSE(std::filesystem::exists(path));
  log().openFile(path, "w");
  log().logCall("ImpOhmlane::GetOdometers");
  EXPECT_EQ(content(), std::string(kPrefix) + "ImpOhmlane::GetOdometers    \n");
}

// A call line that no file receives costs no clock reading; parameters of a
// call made while the file was open do not leak into the next line once it
// is closed and opened again.
TEST_F(CallLog, NoTimeIsTakenWhileNoFileIsOpen) {
  int readings = 0;
  // Replaces the fixture's clock with one that gives the same time and counts how often it is
  // asked.
  log().setClock([&] {
    ++readings;
    return makeTime(2024, 6, 5, 9, 4, 2, 3);
  });
  for (int i = 0; i < 3; ++i) log().logCall("ImpOhmlaneChannel::get_Output");
  EXPECT_EQ(readings, 0);
  log().openFile(path, "w");
  log().addParameter("val", "3");
  // Closing between the parameter and its logCall leaves the parameter pending; the logCall on the
  // closed log has to discard it.
  log().closeFile();
  log().logCall("ImpOhmlaneBoardTemperature::put_Units");
  EXPECT_EQ(readings, 0);
  log().openFile(path, "a");
  log().logCall("ImpOhmlane::GetOdometers");
  // One written line takes exactly one reading.
  EXPECT_EQ(readings, 1);
  EXPECT_EQ(content(), std::string(kPrefix) + "ImpOhmlane::GetOdometers    \n");
}

TEST_F(CallLog, DefaultClockWritesTheSameForm) {
  // A logger of its own, because the fixture's already has the fixed clock. The real time is
  // unknown, so only its form is checked.
  FunctionLogger fresh;
  fresh.openFile(path, "w");
  fresh.logCall("X::y");
  fresh.closeFile();
  const std::string text = content();
  const std::string head = "Function call:  ";
  const std::string tail = "  X::y    \n";
  // Must stop the test on a mismatch, since the substr offsets below depend on it: 16 + 24 + 11 =
  // 51 characters.
  ASSERT_EQ(text.size(), head.size() + 24 + tail.size()) << text;
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(head.size() + 24), tail);
  EXPECT_TRUE(looksLikeTimeStamp(text.substr(head.size(), 24))) << text;
}

TEST_F(CallLog, AppendKeepsAndWriteTruncates) {
  writeFile(path, "earlier\n");
  log().openFile(path, "a");
  log().writeLine("more");
  log().closeFile();
  EXPECT_EQ(content(), "earlier\nmore\n");
  log().openFile(path, "w");
  // Read before any write, which shows that opening with "w" does the truncating, not the first
  // line.
  EXPECT_EQ(content(), "");
  log().writeLine("fresh");
  log().closeFile();
  EXPECT_EQ(content(), "fresh\n");
}

TEST_F(CallLog, LinesReachTheFileAtOnce) {
  log().openFile(path, "w");
  log().writeLine("Error:  one");
  // Read while the log is still open and before flush, so writeLine itself must push the line out.
  // The later flush must not repeat it.
  EXPECT_EQ(content(), "Error:  one\n");
  log().flush();
  EXPECT_EQ(content(), "Error:  one\n");
}

TEST_F(CallLog, ClosedLogWritesNothingAndClosesQuietly) {
  // Closing a log that was never opened must not throw, and the write and flush after it must not
  // create the file.
  log().closeFile();
  log().writeLine("lost");
  log().flush();
  EXPECT_FALSE(std::filesystem::exists(path));
  log().openFile(path, "w");
  log().closeFile();
  log().closeFile();
  log().writeLine("after close");
  EXPECT_EQ(content(), "");
}

TEST_F(CallLog, ReopenAfterCloseWorks) {
  log().openFile(path, "w");
  log().writeLine("1");
  log().closeFile();
  log().openFile(path, "a");
  log().writeLine("2");
  log().closeFile();
  EXPECT_EQ(content(), "1\n2\n");
}

TEST_F(CallLog, DestructorClosesTheFile) {
  {
    ImpZrixInherent other;
    other.getCallLog().openFile(path, "w");
    other.getCallLog().writeLine("last");
  }
  EXPECT_EQ(content(), "last\n");
}

// The open checks are the same for both logs; only the operation named in a
// failed open differs.
template <typename Logger>
Logger& loggerOf(ImpZrixInherent& core);
// The primary template has no body, so each logger type in Loggers needs a specialization here.
template <>
FunctionLogger& loggerOf<FunctionLogger>(ImpZrixInherent& core) {
  return core.getCallLog();
}
template <>
SelfTestLogger& loggerOf<SelfTestLogger>(ImpZrixInherent& core) {
  return core.getSelfTestLog();
}

// Because this base depends on the type parameter, the typed tests reach its members through
// this->.
template <typename Logger>
class OpenChecks : public testing::Test {
 protected:
  Logger& logger() { return loggerOf<Logger>(core); }

  TempDir dir;
  ImpZrixInherent core;
};

using Loggers = testing::Types<FunctionLogger, SelfTestLogger>;
TYPED_TEST_SUITE(OpenChecks, Loggers);

// Passes only if call throws InternalException with this code and exact text. Returning normally
// is reported as a failure, and other exception types are not caught here.
void expectInternal(const std::function<void()>& call, uint32_t code, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, asCode(code));
    EXPECT_EQ(e.message, text);
  }
}

TYPED_TEST(OpenChecks, ModeMustBeExactlyWOrA) {
  for (const char* mode : {"W", "A", "wa", "", "w+", "r", "aw", " w"}) {
    SCOPED_TRACE(mode);
    // A separate path for each mode, so a file found afterwards can only come from that attempt.
    const std::string path = this->dir.file(std::string("mode") + mode);
    expectInternal([&] { this->logger().openFile(path, mode); }, 0x80044053,
                   "Invalid log file access mode. Valid modes are 'w' for write, or 'a' for append.");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(this->logger().isOpen());
  }
}

TYPED_TEST(OpenChecks, SecondOpenFailsAndKeepsTheFirst) {
  const std::string first = this->dir.file("first.log");
  const std::string second = this->dir.file("second.log");
  this->logger().openFile(first, "w");
  // Checked before the mode: an open log wins over a bad mode.
  for (const char* mode : {"w", "a", "x"}) {
    // "x" is the telling case: it must give the already-open code 0x80044052, not the bad-mode
    // code 0x80044053.
    expectInternal([&] { this->logger().openFile(second, mode); }, 0x80044052, "Log file already open.");
  }
  EXPECT_FALSE(std::filesystem::exists(second));
  this->logger().writeLine("still here");
  this->logger().closeFile();
  EXPECT_EQ(readFile(first), "still here\n");
}

TYPED_TEST(OpenChecks, MissingFolderCannotBeOpened) {
  // The missing parent folders are not created for the caller.
  const std::string path = this->dir.file("no/such/folder/x.log");
  expectInternal([&] { this->logger().openFile(path, "w"); }, 0x80047002, "Cannot open file.");
  // An empty name gives the path of the folder itself, which cannot be a log.
  expectInternal([&] { this->logger().openFile(this->dir.file(""), "a"); }, 0x80047002, "Cannot open file.");
  EXPECT_FALSE(this->logger().isOpen());
  // The failure leaves the logger usable.
  const std::string good = this->dir.file("good.log");
  this->logger().openFile(good, "w");
  this->logger().writeLine("ok");
  this->logger().closeFile();
  EXPECT_EQ(readFile(good), "ok\n");
}

TYPED_TEST(OpenChecks, WriteModeLeavesAnEmptyFile) {
  const std::string path = this->dir.file("selftest.log");
  writeFile(path, "old report\n");
  this->logger().openFile(path, "w");
  EXPECT_TRUE(this->logger().isOpen());
  EXPECT_EQ(readFile(path), "");
  this->logger().closeFile();
  EXPECT_FALSE(this->logger().isOpen());
}

// Only a regular file (or a path that does not exist yet) becomes a log:
// a FIFO, a FIFO with a reader, a device or a folder is refused at once in
// both modes, and none of them is changed.
TYPED_TEST(OpenChecks, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  // This FIFO has no reader, so an ordinary blocking open for writing would wait until one came.
  const std::string fifo = this->dir.file("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string readFifo = this->dir.file("read.fifo");
  ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
  // O_NONBLOCK lets the read end open without a writer. With a reader present, an open for writing
  // would succeed at once, so here only a check of the file type can refuse the path.
  const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& path : {fifo, readFifo, std::string("/dev/null"), this->dir.file("")}) {
    for (const char* mode : {"w", "a"}) {
      SCOPED_TRACE(path + " " + mode);
      const auto start = std::chrono::steady_clock::now();
      expectInternal([&] { this->logger().openFile(path, mode); }, 0x80047002, "Cannot open file.");
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
      EXPECT_FALSE(this->logger().isOpen());
    }
  }
  char byte = 0;
  // With no data, read gives 0 when no writer is left or -1 when one still holds the FIFO open; a
  // positive result would mean that bytes were written.
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing was written into the FIFO
  ::close(reader);
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  // The path must still be a FIFO, not a regular file put in its place.
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  // A file that does not exist yet is created, in both modes.
  for (const char* mode : {"w", "a"}) {
    const std::string fresh = this->dir.file(std::string("fresh-") + mode + ".log");
    this->logger().openFile(fresh, mode);
    this->logger().writeLine(mode);
    this->logger().closeFile();
    EXPECT_EQ(readFile(fresh), std::string(mode) + "\n");
  }
}

}  // namespace
