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
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::TrpFault;
using emulator::TrpModuleState;
using instrument_test::Failure;
using instrument_test::failureOf;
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

// The TRP library refuses a reply without its payload frame; the time-out
// is set back before that is raised.
TEST_F(SelfTestOverTrp, ABrokenReplyFailsWithTheLibrarysCodeAndRestoresTheTimeOut) {
  open("TR3300Timeout=5000");
  const TrpFault::Kind kinds[] = {TrpFault::Kind::NoPayload, TrpFault::Kind::ShortPayload};
  for (const auto kind : kinds) {
    TrpFault fault = faultOnSelfTest(5, kind);
    fault.times = 1;
    fault.shortBy = 3;
    modules.server.addFault(fault);
    const Failure failure = failureOf([&] { selfTest(driver); });
    EXPECT_LT(failure.code, 0) << failure.message;
    EXPECT_EQ(static_cast<uint32_t>(failure.code) >> 16, 0xBAADu) << failure.message;
    EXPECT_EQ(trpTimeoutMs(driver), 5000);
  }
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
            Failure(0x8004701D, "A connection to the instrument has not been established."));
  EXPECT_TRUE(modules.moduleCommands().empty());
}

}  // namespace
