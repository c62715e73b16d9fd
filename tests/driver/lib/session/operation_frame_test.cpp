// The instrument operation frame: its mapping of every failure kind by
// variant, the order of the call line and the error line, the open check and
// the session lock.
#include "session/operation_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"
#include "driver/lib/session/log_files.h"
#include "errors/error_codes.h"
#include "session/stream_manager.h"

namespace {

using session_test::readFile;
using session_test::TempDir;

// The codes are written as unsigned hex but compared as int32_t; those with the top bit set turn
// negative, so 0x80044000 becomes -2147205120.
int32_t asCode(uint32_t code) { return static_cast<int32_t>(code); }

// Each entry gives the logged name, the variant that picks the failure mapping, the member name
// quoted in "not supported" messages, and whether run demands an open session.
const OperationTraits kGeneric{"ImpTest::generic", FrameVariant::generic, "", true};
const OperationTraits kProperty{"ImpTest::property", FrameVariant::property, "Enabled", true};
const OperationTraits kMethod{"ImpTest::method", FrameVariant::method, "Initiate", true};
const OperationTraits kNoStatus{"ImpTest::noStatus", FrameVariant::methodWithoutStatusTest, "ErrorQuery", true};
const OperationTraits kUnchecked{"ImpTest::unchecked", FrameVariant::generic, "", false};

// An open session core with a call log in a private folder.
class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    // Setting the flag by hand passes the open check without any instrument.
    core.getState().initialized = true;
    core.getCallLog().openFile(logPath, "w");
  }

  // Reads the file while the core still has it open, so a test sees just the lines that have
  // reached the file by then.
  std::string log() { return readFile(logPath); }

  // Runs the body in the frame and gives the exception that left it.
  template <class Body>
  Haldor::ZRIXException failureOf(const OperationTraits& traits, Body body) {
    // Only ZRIXException is caught. Any other type leaves the helper and fails the test, and a
    // body that succeeds is recorded as a failure before the placeholder with code 0 is returned.
    try {
      OperationFrame(core, traits).run(body);
    } catch (const Haldor::ZRIXException& e) {
      return e;
    }
    ADD_FAILURE() << "the frame let the call succeed";
    return Haldor::ZRIXException(0, "");
  }

  // The order of these members matters: logPath is built from dir, and the core is destroyed
  // before dir removes the folder that holds its log.
  TempDir dir;
  std::string logPath = dir.file("calls.log");
  ImpZrixInherent core;
};

struct MappingCase {
  const char* what;
  const OperationTraits* traits;
  std::function<void()> body;
  uint32_t code;
  std::string message;
  const char* logLine;  // the line after the call line; nullptr for none
};

// The set sorts its codes and drops duplicates, which fixes the order in the expected text "(404,
// 500)".
zelm::BadTransfer transfer(std::set<int32_t> codes) { return zelm::BadTransfer("transfer failed", std::move(codes)); }

TEST_F(FrameTest, MapsEveryFailureKindByVariant) {
  const std::string notSupportedProperty = "Does not support this class-compliant feature: property Enabled";
  const std::string notSupportedMethod = "Does not support this class-compliant feature: method Initiate.";
  const std::string noStatusMethod = "Does not support this class-compliant feature: method ErrorQuery.";
  const std::string network404 = "A network error has occurred: transfer failed (404).";
  const std::string network404And500 = "A network error has occurred: transfer failed (404, 500).";
  const std::string instrumentError = "Instrument error detected. Use ErrorQuery() to determine the error(s).";
  const auto empty = [] { throw zelm::EmptyTransfer("empty arguments"); };
  const auto lone404 = [] { throw transfer({404}); };
  const auto lone405 = [] { throw zelm::BadTransfer("transfer failed", 405); };
  const auto mixed = [] { throw transfer({404, 500}); };
  const auto curl = [] { throw zelm::BadTransfer("transfer failed", 7); };
  const auto check = [] { throw zelm::CheckTransfer("transfer warning", {302}); };

  // An empty transfer means "not supported" for property and method variants but an internal error
  // for the generic one. A 404 or 405 is read that way only when it is the sole code and the
  // variant is property or method; 404 with 500, or code 7, stays a network error. The property
  // message has no final period, the method message has one. The bad conversion row takes its text
  // from the exception itself, so it checks the wrapping and not the wording.
  const MappingCase cases[] = {
      {"empty, generic", &kGeneric, empty, 0x80044000, "An internal error has occurred: Operation Not Supported.", "Error:  "},
      {"empty, property", &kProperty, empty, 0x80047012, notSupportedProperty, "Error:  "},
      {"empty, method", &kMethod, empty, 0x80047011, notSupportedMethod, "Error:  "},
      {"empty, no status test", &kNoStatus, empty, 0x80047011, noStatusMethod, "Error:  "},
      {"404, generic", &kGeneric, lone404, 0x80044001, network404, "Error:  "},
      {"404, property", &kProperty, lone404, 0x80047012, notSupportedProperty, "Error:  "},
      {"405, property", &kProperty, lone405, 0x80047012, notSupportedProperty, "Error:  "},
      {"404, method", &kMethod, lone404, 0x80047011, notSupportedMethod, "Error:  "},
      {"404, no status test", &kNoStatus, lone404, 0x80044001, network404, "Error:  "},
      {"404 and 500, property", &kProperty, mixed, 0x80044001, network404And500, "Error:  "},
      {"404 and 500, method", &kMethod, mixed, 0x80044001, network404And500, "Error:  "},
      {"curl code, property", &kProperty, curl, 0x80044001, "A network error has occurred: transfer failed (7).",
       "Error:  "},
      {"warning status, generic", &kGeneric, check, 0x80047001, instrumentError, nullptr},
      {"warning status, property", &kProperty, check, 0x80047001, instrumentError, nullptr},
      {"warning status, method", &kMethod, check, 0x80047001, instrumentError, nullptr},
      {"bad access", &kProperty, [] { throw zelm::BadAccess("missing"); }, 0x80044000,
       "An internal error has occurred: no member 'missing' in object.", "Error:  "},
      {"bad conversion", &kProperty, [] { zelm::Object(int64_t{100}).asReal(); }, 0x80044000,
       "An internal error has occurred: " +
           std::string(zelm::BadConversion(zelm::Object::INTEGER, zelm::Object::REAL).what()) + ".",
       "Error:  "},
      {"stream exception", &kGeneric, [] { throw ZRIXStreamException(asCode(0x80044000), "stream stopped"); },
       0x80044000, "An internal error has occurred: stream stopped.", "Error:  "},
      {"internal error", &kGeneric, [] { throw InternalException(asCode(0x80047065), "Unknown name in selector."); },
       0x80047065, "Unknown name in selector.", "Error:  "},
      {"internal warning", &kGeneric, [] { throw InternalException(5, "module warning"); }, 5, "module warning",
       "Warning:  "},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.what);
    core.getCallLog().closeFile();
    // Reopening with "w" empties the log; otherwise the search below would find the call line of
    // an earlier case with the same traits.
    core.getCallLog().openFile(logPath, "w");
    const Haldor::ZRIXException failure = failureOf(*c.traits, c.body);
    EXPECT_EQ(failure.code, asCode(c.code));
    EXPECT_EQ(failure.message, c.message);
    const std::string lines = log();
    // With no parameters the call line is two spaces, the name, four spaces and the line end.
    const std::string callLine = std::string("  ") + c.traits->logName + "    \n";
    // The assertion must stop the test here, because the position found is used as an offset in
    // the next step.
    ASSERT_NE(lines.find(callLine), std::string::npos) << lines;
    const std::string after = lines.substr(lines.find(callLine) + callLine.size());
    // Everything after the call line is compared, so a second error line fails too. The warning
    // status rows expect nothing there, although the frame still throws.
    EXPECT_EQ(after, c.logLine == nullptr ? "" : std::string(c.logLine) + c.message + "\n");
  }
}

TEST_F(FrameTest, ARaisedCodePassesEveryHandlerUnchanged) {
  // The property variant is used because it rewrites several failures; a code already raised
  // through the error manager must not be mapped again.
  const Haldor::ZRIXException failure = failureOf(kProperty, [&] { core.getErrorManager().report(asCode(0xBAAD001A)); });
  EXPECT_EQ(failure.code, asCode(0xBAAD001A));
  EXPECT_EQ(failure.message, "Network timeout.");
  // report wrote the one error line; the frame adds none.
  const std::string lines = log();
  // The offset 5 skips the four spaces and the line end that close the call line.
  EXPECT_EQ(lines.substr(lines.find("    \n") + 5), "Error:  Network timeout.\n");
}

TEST_F(FrameTest, OtherExceptionsLeaveUnconverted) {
  // failureOf would not catch this type, so the frame is run directly.
  EXPECT_THROW(OperationFrame(core, kGeneric).run([] { throw std::runtime_error("not a driver failure"); }),
               std::runtime_error);
}

TEST_F(FrameTest, TheCallLineComesBeforeTheOpenCheckAndItsErrorLine) {
  // Undoes the fixture's setting, so the open check refuses the call before the body runs.
  core.getState().initialized = false;
  bool ran = false;
  const Haldor::ZRIXException failure = failureOf(kProperty, [&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_EQ(failure.code, asCode(0x8004701D));
  EXPECT_EQ(failure.message, "A connection to the instrument has not been established.");
  const std::string lines = log();
  const size_t call = lines.find("ImpTest::property    \n");
  const size_t error = lines.find("Error:  A connection to the instrument has not been established.\n");
  ASSERT_NE(call, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  // A smaller offset in the file means the line was written earlier.
  EXPECT_LT(call, error);
}

TEST_F(FrameTest, AnOperationWithoutOpenCheckRunsOnAClosedSession) {
  core.getState().initialized = false;
  bool ran = false;
  // param returns something that can be chained, and run comes last. The pairs follow the four
  // spaces after the name, joined by commas, with a bool written as a word.
  OperationFrame(core, kUnchecked).param("val", true).param("name", "x").run([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_NE(log().find("ImpTest::unchecked    val = true, name = x\n"), std::string::npos);
}

// Two threads in frames of one session never run their bodies at once, and
// each call line carries its own parameters.
TEST_F(FrameTest, BodiesOfOneSessionNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto worker = [&](const char* who) {
    for (int i = 0; i < 2000; ++i) {
      OperationFrame(core, kUnchecked).param("who", who).param("again", who).run([&] {
        // fetch_add returns the count before the step: the first thread in gets 0, and a second
        // one inside at the same time would get 1 and set the flag.
        if (inside.fetch_add(1) != 0) overlapped = true;
        inside.fetch_sub(1);
      });
    }
  };
  std::thread a(worker, "a");
  std::thread b(worker, "b");
  // Both threads must have ended before the flag and the log are judged.
  a.join();
  b.join();
  EXPECT_FALSE(overlapped);
  const std::string lines = log();
  // Each thread passes its own letter twice, so a line with two different letters can only come
  // from mixed parameters.
  EXPECT_EQ(lines.find("who = a, again = b"), std::string::npos);
  EXPECT_EQ(lines.find("who = b, again = a"), std::string::npos);
}

}  // namespace
