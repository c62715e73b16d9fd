// The driver's self-test over TRP modules: the result word and text of each
// module, a failure that a later pass must not hide, the module's status
// raised, and the TRP reply time-out raised while the test runs and set back
// on every way out.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "comm/client_manager.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"
#include "instrument/imp_ohmlane_self_test.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::TrpFault;
using emulator::TrpModuleState;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

struct Tested {
  int32_t result = -1;
  std::string message = "untouched";
  bool operator==(const Tested&) const = default;
};

void PrintTo(const Tested& t, std::ostream* out) { *out << "{" << t.result << ", \"" << t.message << "\"}"; }

Tested selfTest(ImpOhmlane& driver, Tested outputs = {}) {
  driver.Utility->SelfTest(&outputs.result, &outputs.message);
  return outputs;
}

int64_t trpTimeoutMs(ImpOhmlane& driver) {
  int64_t ms = 0;
  driver.getClientManager()->getTrpTimeoutMs(ms);
  return ms;
}

void setSelfTest(TrpModules& modules, int slot, int32_t result, std::string text) {
  modules.server.updateModule(slot, [&](TrpModuleState& m) {
    m.selfTestResult = result;
    m.selfTestMessage = text;
  });
}

TrpFault faultOnSelfTest(int slot, TrpFault::Kind kind) {
  TrpFault fault;
  fault.kind = kind;
  fault.slot = slot;
  fault.command = 0x7FFF0010;
  return fault;
}

class SelfTestOverTrp : public ::testing::Test {
 protected:
  void open(const std::string& driverSetup = "") {
    ASSERT_EQ(driver.Initialize(modules.resource(), false, false,
                                driverSetup.empty() ? "" : "DriverSetup=" + driverSetup),
              0);
  }
  void TearDown() override {
    if (driver.Initialized.get()) driver.Close();
  }

  TrpModules modules{{3, 5}};
  ImpOhmlane driver;
};

TEST_F(SelfTestOverTrp, EveryModuleIsTestedAndAllPassingGivesTheLastText) {
  open();
  setSelfTest(modules, 3, 0, "Module 3 fine");
  setSelfTest(modules, 5, 0, "Module 5 fine");
  EXPECT_EQ(selfTest(driver), (Tested{0, "Module 5 fine"}));
  std::vector<int> tested;
  for (const auto& record : modules.moduleCommands()) {
    if (record.command != 0x7FFF0010) continue;
    tested.push_back(record.slot);
    EXPECT_TRUE(record.payload.empty());
  }
  EXPECT_EQ(tested, (std::vector<int>{3, 5}));
}

TEST_F(SelfTestOverTrp, AReplyWithoutTextLeavesTheMessageAsItWas) {
  open();
  setSelfTest(modules, 3, 0, "");
  setSelfTest(modules, 5, 0, "");
  EXPECT_EQ(selfTest(driver, Tested{-1, "caller's text"}), (Tested{0, "caller's text"}));
  setSelfTest(modules, 3, 0, "Module 3 fine");
  EXPECT_EQ(selfTest(driver), (Tested{0, "Module 3 fine"}));
}

// A failing module keeps the outputs: a pass after it does not overwrite
// them, and of two failures the first in node order is reported.
TEST_F(SelfTestOverTrp, AFailureIsNeverHiddenByALaterPass) {
  open();
  struct Case {
    const char* what;
    int32_t result3;
    const char* text3;
    int32_t result5;
    const char* text5;
    Tested expected;
  };
  const Case cases[] = {
      {"fail then pass", 7, "Relay K2 stuck", 0, "Module 5 fine", {7, "Relay K2 stuck"}},
      {"pass then fail", 0, "Module 3 fine", 9, "Reference drift", {9, "Reference drift"}},
      {"two failures", 7, "Relay K2 stuck", 9, "Reference drift", {7, "Relay K2 stuck"}},
      {"a failure without text", 7, "", 0, "Module 5 fine", {7, "untouched"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setSelfTest(modules, 3, c.result3, c.text3);
    setSelfTest(modules, 5, c.result5, c.text5);
    EXPECT_EQ(selfTest(driver), c.expected);
  }
}

// A module's nonzero status is raised (a warning too) once the outputs hold
// what its reply carried; the later module is not tested.
TEST_F(SelfTestOverTrp, AModulesStatusIsRaisedAndEndsTheWalk) {
  open("TR3300Timeout=5000");
  setSelfTest(modules, 3, 4, "Relay K1 slow");
  for (const int32_t status : {static_cast<int32_t>(0x80008014u), 5}) {
    SCOPED_TRACE(status);
    modules.server.clearCommands();
    TrpFault fault = faultOnSelfTest(3, TrpFault::Kind::Status);
    fault.status = status;
    fault.times = 1;
    modules.server.addFault(fault);
    Tested outputs;
    const Failure failure = failureOf([&] { driver.Utility->SelfTest(&outputs.result, &outputs.message); });
    EXPECT_EQ(failure.code, status);
    EXPECT_EQ(outputs, (Tested{4, "Relay K1 slow"}));
    EXPECT_EQ(trpTimeoutMs(driver), 5000);
    for (const auto& record : modules.moduleCommands()) EXPECT_NE(record.slot, 5);
  }
}

// A reply of the status alone, or of the status and the result without the
// text, has the wrong item count; a text shorter than its count is
// malformed. Either fails with its code, and the time-out is set back
// before that is raised.
TEST_F(SelfTestOverTrp, ABrokenReplyFailsWithItsCodeAndRestoresTheTimeOut) {
  open("TR3300Timeout=5000");
  const Failure kWrongCount(0xBAAD002Cu, "Operation arguments do not match expected.");
  struct Case {
    TrpFault::Kind kind;
    int shortBy;
    Failure failure;
  };
  const size_t fullText = std::string("Self-test passed").size();
  const Case cases[] = {
      {TrpFault::Kind::StatusOnly, 0, kWrongCount},
      {TrpFault::Kind::ShortPayload, static_cast<int>(4 + fullText), kWrongCount},
      {TrpFault::Kind::ShortPayload, 3, Failure(0xBAAD0022u, "Failed to decode received network data.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortBy);
    modules.server.clearCommands();
    TrpFault fault = faultOnSelfTest(3, c.kind);
    fault.times = 1;
    fault.shortBy = c.shortBy;
    modules.server.addFault(fault);
    EXPECT_EQ(failureOf([&] { selfTest(driver); }), c.failure);
    EXPECT_EQ(trpTimeoutMs(driver), 5000);
    for (const auto& record : modules.moduleCommands()) EXPECT_NE(record.slot, 5) << "the walk stopped at 3";
  }
}

// A module that acknowledges the self-test without payload passed with
// result 0 and no text.
TEST_F(SelfTestOverTrp, AReplyWithoutPayloadIsAPassWithoutText) {
  open();
  modules.fault(TrpFault::Kind::NoPayload, -1, 0x7FFF0010);
  EXPECT_EQ(selfTest(driver, Tested{-1, "caller's text"}), (Tested{0, "caller's text"}));
}

// With a short time-out in force, a module that takes longer than it to
// answer the self-test still passes: the time-out is raised to 20 s for the
// test, and it is the short one again afterwards.
TEST_F(SelfTestOverTrp, TheTimeOutIsAtLeastTwentySecondsWhileTheTestRuns) {
  open("TR3300Timeout=1000");
  ASSERT_EQ(trpTimeoutMs(driver), 1000);
  TrpFault slow = faultOnSelfTest(3, TrpFault::Kind::Delay);
  slow.pause = std::chrono::milliseconds(1600);
  slow.times = 1;
  modules.server.addFault(slow);
  EXPECT_EQ(selfTest(driver).result, 0);
  EXPECT_EQ(trpTimeoutMs(driver), 1000);

  // A failing test sets it back as well.
  TrpFault error = faultOnSelfTest(5, TrpFault::Kind::Status);
  error.status = static_cast<int32_t>(0x80008014u);
  error.times = 1;
  modules.server.addFault(error);
  EXPECT_EQ(failureOf([&] { selfTest(driver); }).code, static_cast<int32_t>(0x80008014u));
  EXPECT_EQ(trpTimeoutMs(driver), 1000);
}

TEST_F(SelfTestOverTrp, ALongerTimeOutIsKept) {
  open("TR3300Timeout=30000");
  EXPECT_EQ(selfTest(driver).result, 0);
  EXPECT_EQ(trpTimeoutMs(driver), 30000);
}

TEST_F(SelfTestOverTrp, AClosedSessionIsRefusedWithoutACommand) {
  open();
  driver.Close();
  modules.server.clearCommands();
  EXPECT_EQ(failureOf([&] { selfTest(driver); }),
            instrument_test::kNotOpen);
  EXPECT_TRUE(modules.moduleCommands().empty());
}

// ---- Cards, alone and beside TRP modules --------------------------------

const Failure kTimeoutExceeded(0x80044003, "Timeout exceeded.");

// A card and, after it, a TRP module.
class SelfTestOfAMixedSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false,
                                "DriverSetup=TR3300Timeout=5000"),
              0);
    cards.host.server().clearLog();
    modules.server.clearCommands();
  }
  void TearDown() override {
    if (driver.Initialized.get()) driver.Close();
  }
  std::string keyed(const std::string& text) {
    const int32_t id = driver.getClientManager()->nodeInfo.at(cards.node("slot1_1")).id;
    return "{\"" + std::to_string(id) + "\": \"" + text + "\"}";
  }
  size_t reads(const std::string& leaf) {
    size_t n = 0;
    for (const auto& path : cards.paths("GET")) n += path == "/card/slot1_1/common/self_test/" + leaf ? 1 : 0;
    return n;
  }
  void cardResult(int64_t result, std::string text) {
    cards.host.editCard("slot1_1", [&](PqmCard& c) {
      c.selfTestResult = result;
      c.selfTestMessage = text;
    });
  }
  // Status reads answer "running" for ever.
  void neverFinish() {
    cards.host.editCard("slot1_1", [](PqmCard& c) { c.selfTestRunningPolls = ~0u; });
  }

  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104")}}};
  TrpModules modules{{3}};
  ImpOhmlane driver;
};

TEST_F(SelfTestOfAMixedSession, BothKindsPassWithTheLastEntrysText) {
  setSelfTest(modules, 3, 0, "Module 3 fine");
  EXPECT_EQ(selfTest(driver), (Tested{0, "Module 3 fine"}));
  EXPECT_EQ(cards.host.card("slot1_1").selfTestInits, 1u);
  // A card that is done at once: one start, two running questions, one
  // status fold.
  EXPECT_EQ(cards.paths("PUT"), (std::vector<std::string>{"/card/slot1_1/common/self_test/init"}));
  EXPECT_EQ(reads("status"), 3u);
  EXPECT_EQ(reads("message"), 1u);
  std::vector<uint32_t> commands;
  for (const auto& record : modules.moduleCommands()) commands.push_back(record.command);
  EXPECT_EQ(commands, (std::vector<uint32_t>{0x7FFF0010}));
  EXPECT_EQ(trpTimeoutMs(driver), 5000);
}

// A failure, wherever it is, is what the outputs report; a warning yields to
// a failure but not to a pass.
TEST_F(SelfTestOfAMixedSession, AFailureOrWarningIsNeverReportedAsAPass) {
  struct Case {
    const char* what;
    int64_t cardResult;
    const char* cardText;
    int32_t moduleResult;
    const char* moduleText;
    int32_t result;
    bool cardsText;  // the message is the card's JSON text, else the module's
  };
  const Case cases[] = {
      {"the card fails", 1, "relay K2 stuck", 0, "Module 3 fine", 1, true},
      {"the module fails", 0, "passed", 6, "Reference drift", 6, false},
      {"both fail: the first", 1, "relay K2 stuck", 6, "Reference drift", 1, true},
      {"a warning, then a pass", 4, "reference near its limit", 0, "Module 3 fine", 4, true},
      {"a warning, then a failure", 4, "reference near its limit", 6, "Reference drift", 6, false},
      {"both pass", 0, "passed", 0, "Module 3 fine", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cardResult(c.cardResult, c.cardText);
    setSelfTest(modules, 3, c.moduleResult, c.moduleText);
    const Tested tested = selfTest(driver);
    EXPECT_EQ(tested.result, c.result);
    EXPECT_EQ(tested.message, c.cardsText ? keyed(c.cardText) : std::string(c.moduleText));
  }
}

// A card that never finishes ends the test with a time-out, in bounded
// time, the TRP time-out back at its value and the module untested.
TEST_F(SelfTestOfAMixedSession, ATestThatNeverEndsTimesOut) {
  neverFinish();
  driver.Utility->selfTestBudget = std::chrono::milliseconds(300);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { selfTest(driver); }), kTimeoutExceeded);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_GE(reads("status"), 2u);
  EXPECT_EQ(reads("message"), 0u);
  EXPECT_EQ(trpTimeoutMs(driver), 5000);
  EXPECT_TRUE(modules.moduleCommands().empty());
}

// The budget counts the time of the polls as well as the pauses between
// them: a card that answers each poll slowly cannot stretch the wait to
// (budget / pause) slow polls.
TEST_F(SelfTestOfAMixedSession, SlowPollsCountAgainstTheBudget) {
  neverFinish();
  HttpFault slow;
  slow.path = "/card/slot1_1/common/self_test/status";
  slow.delay = std::chrono::milliseconds(250);
  cards.host.server().addFault(slow);
  driver.Utility->selfTestBudget = std::chrono::milliseconds(500);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { selfTest(driver); }), kTimeoutExceeded);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
  EXPECT_LE(reads("status"), 6u);
}

// A card that finishes within the budget passes, however many polls it
// took.
TEST_F(SelfTestOfAMixedSession, ATestThatEndsWithinTheBudgetPasses) {
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.selfTestRunTime = std::chrono::milliseconds(150); });
  cardResult(0, "passed");
  EXPECT_EQ(selfTest(driver).result, 0);
  EXPECT_GT(reads("status"), 3u);
}

// Failures of the path-based steps leave SelfTest with the TRP time-out set
// back: the frame maps the running question's transfer failure, and the
// capability's own failures pass unchanged.
TEST_F(SelfTestOfAMixedSession, FailuresOfTheCardsStepsRestoreTheTimeOut) {
  struct Case {
    const char* what;
    std::string path;
    int status;
    uint32_t code;
  };
  const Case cases[] = {
      {"the start refused", "/card/slot1_1/common/self_test/init", 500, 0x80044001},
      {"the running question fails", "/card/slot1_1/common/self_test/status", 500, 0x80044001},
      {"the messages are missing", "/card/slot1_1/common/self_test/message", 404, 0x80047011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpFault fault;
    fault.path = c.path;
    fault.status = c.status;
    cards.host.server().clearFaults();
    cards.host.server().addFault(fault);
    const Failure failure = failureOf([&] { selfTest(driver); });
    EXPECT_EQ(failure.code, static_cast<int32_t>(c.code)) << failure.message;
    EXPECT_EQ(trpTimeoutMs(driver), 5000);
    EXPECT_TRUE(modules.moduleCommands().empty());
  }
}

TEST(SelfTestOfCards, TheGroupsTestRunsOnceForAllCardsAndNoTrpTimeOutIsTouched) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  EXPECT_EQ(driver.Utility->selfTestBudget, std::chrono::seconds(20));
  EXPECT_EQ(trpTimeoutMs(driver), 0);
  const Tested tested = selfTest(driver);
  EXPECT_EQ(tested.result, 0);
  EXPECT_EQ(tested.message.front(), '{');
  EXPECT_EQ(trpTimeoutMs(driver), 0);
  EXPECT_EQ(cards.host.card("slot1_1").selfTestInits, 1u);
  EXPECT_EQ(cards.host.card("slot2_1").selfTestInits, 1u);
  driver.Close();
}

}  // namespace
