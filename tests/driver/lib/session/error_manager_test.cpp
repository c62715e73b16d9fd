// Formatting, raising and the queues of the session's error service.
#include "session/error_manager.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "driver/lib/session/log_files.h"
#include "session/imp_zrix_inherent.h"

namespace {

using session_test::readFile;
using session_test::TempDir;

// Turns the hex spelling of a code into the signed form that the exceptions carry, so a code with
// its top bit set becomes negative: 0xFFFFFFFF becomes -1.
int32_t asCode(uint32_t code) { return static_cast<int32_t>(code); }

// Neither exception may be caught by a handler for the other, nor by one for
// the standard exceptions.
static_assert(!std::is_base_of_v<std::exception, Haldor::ZRIXException>);
static_assert(!std::is_base_of_v<std::exception, InternalException>);
// The raise tests below lean on this too: if InternalException derived from ZRIXException, their
// handlers would also accept an InternalException that had passed through raise unchanged.
static_assert(!std::is_convertible_v<InternalException, Haldor::ZRIXException>);
static_assert(!std::is_convertible_v<Haldor::ZRIXException, InternalException>);

struct MessageCase {
  // Unsigned, because a literal such as 0x80044000 does not fit in int32_t and would be a
  // narrowing error inside the braces of the table.
  uint32_t code;
  std::vector<std::string> args;
  std::string expected;
};

// The text of 0x80044017 has four conversions. Its row with five arguments therefore loses
// "fifth", and its row with just "A" leaves three places empty, which explains the two spaces
// before the last "()".
TEST(ErrorManager, GetMessageFillsConversionsLeftToRight) {
  const MessageCase cases[] = {
      {0x80044000, {"Operation Not Supported"}, "An internal error has occurred: Operation Not Supported."},
      {0x80047012, {"Enabled"}, "Does not support this class-compliant feature: property Enabled"},
      {0x80044054, {""}, "The specified module does not exist at the specified slot."},
      {0x80044054, {" 3"}, "The specified module does not exist at the specified slot 3."},
      {0xBAAD0010, {}, "Connection timed out."},
      {0x800B8012, {}, "The channel cannot be enabled when there is a BackplaneFail safe or Overcurrent status"},
      {0x12345678, {"ignored"}, "(undefined error)"},
      {0xFFFFFFFF, {}, "(undefined error)"},
      {0x80047005, {}, "(undefined error)"},
      {0x00000000, {}, "Success"},
      {0x80044017,
       {"DDSControl", "True", "Simulate", "True", "fifth"},
       "The value of DDSControl (True) conflicts with the value of Simulate (True)."},
      {0x80047013,
       {"7", "Mode", "Configure"},
       "Does not support this class-compliant feature: (enumeration) value 7 passed as the value for "
       "parameter Mode in method Configure."},
      // Conversions with no argument left take the empty text.
      {0x80044017, {"A"}, "The value of A () conflicts with the value of  ()."},
      {0x800440FF, {"-5", "bad"}, "Driver error code -5: bad"},
      // A text found in the device table is formatted like any other.
      {0xFFFF400B, {"refused"}, "Unable to connect to the specified instrument.  Error 'refused'"},
      // Arguments are copied, never read as format text.
      {0x80044000, {"%s%n%d%x%%"}, "An internal error has occurred: %s%n%d%x%%."},
      {0x80044017, {"%s", "%1$s", "%*d", "%p"}, "The value of %s (%1$s) conflicts with the value of %*d (%p)."},
  };
  const ErrorManager errors(nullptr);
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "code 0x" << c.code);
    std::vector<std::string> a = c.args;
    // Fills up with empty strings to the five arguments passed below; without it a row with fewer
    // arguments would be indexed past its end.
    a.resize(5);
    EXPECT_EQ(errors.getMessage(asCode(c.code), a[0], a[1], a[2], a[3], a[4]), c.expected);
  }
}

TEST(ErrorManager, LongArgumentsAreKeptWhole) {
  const ErrorManager errors(nullptr);
  // Four copies make a message of more than 400,000 characters, so formatting through a buffer of
  // fixed size would show up as a cut text.
  const std::string big(100000, 'x');
  const std::string message = errors.getMessage(asCode(0x80044017), big, big, big, big, big);
  EXPECT_EQ(message, "The value of " + big + " (" + big + ") conflicts with the value of " + big + " (" + big + ").");
}

TEST(ErrorManager, ArgumentsWithNulBytesAreKeptWhole) {
  const ErrorManager errors(nullptr);
  // The explicit length 3 keeps the byte after the NUL; built from the literal alone, the string
  // would end at "a".
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(errors.getMessage(asCode(0x80044001), withNul), "A network error has occurred: " + withNul + ".");
}

TEST(ErrorManager, FormattingFromSeveralThreadsAgrees) {
  const ErrorManager errors(nullptr);
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes just
    // its own element of a vector that is already at full size, so the shared ErrorManager is the
    // one thing under contention.
    threads.emplace_back([&errors, &results, i] {
      for (int n = 0; n < 200; ++n) {
        results[i] = errors.getMessage(asCode(0x80044013), std::to_string(i));
      }
    });
  }
  // Joining comes before the results are read, and a thread still joinable when destroyed would
  // end the program.
  for (std::thread& t : threads) {
    t.join();
  }
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i],
              "The device at the specified slot (" + std::to_string(i) + ") is not a model supported by this driver.");
  }
}

TEST(ErrorManager, QueuesStartEmpty) {
  ErrorManager errors(nullptr);
  // The start values differ from the expected ones, so a popError that left its outputs untouched
  // would be noticed.
  int32_t code = -1;
  std::string text = "stale";
  errors.popError(code, text);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "Success");
  errors.clear();
  errors.popError(code, text);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text, "Success");
  EXPECT_NO_THROW(errors.checkThreadErrors());
}

// A session core with its call log open in a private folder.
class Raise : public testing::Test {
 protected:
  // Kept out of the fixture's setup so that a test can also run with no call log open.
  void openLog() { core.getCallLog().openFile(logPath, "w"); }
  // Reads the file while core still has it open, so the tests rely on a line having reached the
  // file by the time raise or report throws.
  std::string log() const { return readFile(logPath); }

  // The order of these members matters: logPath is built from dir, and core, declared last, is
  // destroyed before the folder that holds its log.
  TempDir dir;
  std::string logPath = dir.file("calls.log");
  ImpZrixInherent core;
};

TEST_F(Raise, ErrorIsLoggedAndThrown) {
  openLog();
  const std::string text = "A connection to the instrument has not been established.";
  try {
    core.getErrorManager().raise(InternalException(asCode(0x8004701D), text));
    // Without this line a raise that simply returned would skip the handler and its checks.
    FAIL() << "raise returned";
  } catch (const Haldor::ZRIXException& e) {
    EXPECT_EQ(e.code, asCode(0x8004701D));
    EXPECT_EQ(e.message, text);
  }
  EXPECT_EQ(log(), "Error:  " + text + "\n");
}

TEST_F(Raise, WarningIsLoggedAndThrownLikeAnError) {
  openLog();
  ErrorManager& errors = core.getErrorManager();
  const std::string text = errors.getMessage(asCode(0x00044002), "4");
  // The sign of the code picks the prefix: negative gives "Error:", while 0x00044002 (278530) and
  // the boundary value 0 give "Warning:". Both are still thrown.
  for (int32_t code : {asCode(0x00044002), 0}) {
    try {
      errors.raise(InternalException(code, text));
      FAIL() << "raise returned";
    } catch (const Haldor::ZRIXException& e) {
      EXPECT_EQ(e.code, code);
      EXPECT_EQ(e.message, text);
    }
  }
  EXPECT_EQ(log(), "Warning:  " + text + "\nWarning:  " + text + "\n");
}

TEST_F(Raise, WithoutCallLogStillThrows) {
  try {
    core.getErrorManager().raise(InternalException(asCode(0x80044003), "Timeout exceeded."));
    FAIL() << "raise returned";
  } catch (const Haldor::ZRIXException& e) {
    EXPECT_EQ(e.code, asCode(0x80044003));
    EXPECT_EQ(e.message, "Timeout exceeded.");
  }
  EXPECT_FALSE(std::filesystem::exists(logPath));
}

TEST(ErrorManager, RaiseWithoutOwnerStillThrows) {
  // With no owner there is no session core whose call log could take the line, and the exception
  // must come all the same.
  ErrorManager errors(nullptr);
  EXPECT_THROW(errors.raise(InternalException(-1, "x")), Haldor::ZRIXException);
}

TEST_F(Raise, ReportFormatsTheCodesText) {
  openLog();
  core.getCallLog().logCall("ImpOhmlaneChannel::put_Output");
  try {
    core.getErrorManager().report(asCode(0xBAAD002C));
    FAIL() << "report returned";
  } catch (const Haldor::ZRIXException& e) {
    EXPECT_EQ(e.code, asCode(0xBAAD002C));
    EXPECT_EQ(e.message, "Operation arguments do not match expected.");
  }
  try {
    core.getErrorManager().report(asCode(0x80044013), "%s 5");
    FAIL() << "report returned";
  } catch (const Haldor::ZRIXException& e) {
    EXPECT_EQ(e.message, "The device at the specified slot (%s 5) is not a model supported by this driver.");
  }
  // The call line first, then the two error lines, in order.
  const std::string content = log();
  const size_t call = content.find("ImpOhmlaneChannel::put_Output    \n");
  const size_t first = content.find("Error:  Operation arguments do not match expected.\n");
  const size_t second = content.find("Error:  The device at the specified slot (%s 5) is not");
  ASSERT_NE(call, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  // These checks must stop the test, since npos is the largest size_t and a missing second line
  // would pass the comparison with first.
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(call, first);
  EXPECT_LT(first, second);
}

// A failed second open of the call log is raised into the log that is open.
TEST_F(Raise, FailedOpenOfAnOpenLogGoesToThatLog) {
  openLog();
  try {
    core.getCallLog().openFile(dir.file("other.log"), "w");
    FAIL() << "second open succeeded";
  } catch (const InternalException& e) {
    // The InternalException from openFile is what raise expects, so it is handed on as caught and
    // comes out as the public type.
    EXPECT_THROW(core.getErrorManager().raise(e), Haldor::ZRIXException);
  }
  // Finding the line here shows that the failed open neither closed nor replaced the first log;
  // the check after it shows that the refusal came before a second file was created.
  EXPECT_EQ(log(), "Error:  Log file already open.\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("other.log")));
}

}  // namespace
