// The utility capability's resets, Disable and the unsupported object lock:
// what reaches every module of HTTP, TRP and mixed sessions, the call-log
// lines, the order in which a failing module stops the reset, and the
// options that ResetWithDefaults restores.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "comm/client_manager.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::TrpFault;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

using instrument_test::kNotOpen;

// The operation names of the call lines of a call log, in order.
std::vector<std::string> callNames(const std::string& log) {
  static const std::string prefix = "Function call:  ";
  // A call line is the prefix, a stamp of 24 characters, two spaces, the name, four spaces and the
  // arguments. The name is found by position, so a change of the stamp's width has to be followed
  // here.
  constexpr size_t kStampAndGap = 24 + 2;
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = log.find(prefix, at)) != std::string::npos) {
    const size_t begin = at + prefix.size() + kStampAndGap;
    // Without a closing gap, end is npos: the name then runs to the end of the log, and the next
    // search from npos finds nothing and ends the loop.
    const size_t end = log.find("    ", begin);
    names.push_back(log.substr(begin, end - begin));
    at = end;
  }
  return names;
}

// Slots come in the order in which the commands were recorded, and repeats are kept. Comparing
// with {3, 5} therefore checks the order and also that each module got the command exactly once.
std::vector<int> slotsGiven(const TrpModules& modules, uint32_t command) {
  std::vector<int> slots;
  for (const auto& record : modules.moduleCommands())
    if (record.command == command) slots.push_back(record.slot);
  return slots;
}

// A card, two TRP modules and a second card, with a call log.
class UtilityOnAMixedSession : public ::testing::Test {
 protected:
  // The records are cleared after the open, so the tests count only the commands and requests they
  // cause themselves. If the open fails, ASSERT_EQ keeps the test body from running, but TearDown
  // still runs.
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false,
                                "DriverSetup=LogFile=" + log),
              0);
    modules.server.clearCommands();
    cards.host.server().clearLog();
  }
  // A test may have closed the session already, and a failed SetUp may never have opened it.
  void TearDown() override {
    if (driver.Initialized.get()) driver.Close();
  }
  // Drops all names up to and including the first Initialize, so index 0 is the first call the
  // test made. Without such a line all names are returned.
  std::vector<std::string> callsSinceOpen() {
    auto names = callNames(session_test::readFile(log));
    const auto open = std::find(names.begin(), names.end(), "ImpZrixInherent::Initialize");
    return open == names.end() ? names : std::vector<std::string>(open + 1, names.end());
  }
  // The cards written, sorted: a group write reaches the cards side by side.
  std::vector<std::string> resetWrites() {
    // PUTs to other paths are ignored. A card that was reset twice would appear twice and fail the
    // comparisons.
    std::vector<std::string> cardsReset;
    for (const auto& path : cards.paths("PUT"))
      if (path.ends_with("/common/reset")) cardsReset.push_back(emulator::cardOfPath(path));
    std::sort(cardsReset.begin(), cardsReset.end());
    return cardsReset;
  }

  // The order of the members matters: log needs dir, and driver comes last so that it is destroyed
  // before the emulated devices and the directory of its log file.
  session_test::TempDir dir;
  std::string log = dir.file("calls.log");
  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104", 2)}, {"slot2_1", PqmCard("PQM-2104", 1)}}};
  TrpModules modules{{3, 5}};
  ImpOhmlane driver;
};

// An open session's reset puts the temperature units back to Celsius
// through the temperature capability, then resets every module.
TEST_F(UtilityOnAMixedSession, ResetReachesEveryModuleAndLogsItsSteps) {
  // One module and one card are moved off their initial state, so the reset can be seen in the
  // devices as well as in the recorded traffic.
  modules.server.updateModule(3, [](emulator::TrpModuleState& m) { m.resistance = 5.0; });
  cards.host.editCard("slot2_1", [](PqmCard& c) { c.channels[0].resistance = 5.0; });
  driver.Temperature->put_Units(2);  // Kelvin
  EXPECT_EQ(driver.Utility->Reset(), 0);
  EXPECT_EQ(driver.Temperature->Units.get(), 0);
  EXPECT_EQ(slotsGiven(modules, 0x7FFF000F), (std::vector<int>{3, 5}));
  EXPECT_EQ(resetWrites(), (std::vector<std::string>{"slot1_1", "slot2_1"}));
  EXPECT_EQ(modules.server.module(3).resistance, 1000.0);
  EXPECT_EQ(cards.host.card("slot2_1").resets, 1u);
  const auto calls = callsSinceOpen();
  // Guards the indexing below. Further call lines may follow these four.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0], "ImpOhmlaneBoardTemperature::put_Units");
  // Reset first asks whether the session is open, which writes a call line of its own, and then
  // sets the units through the public setter, which writes another.
  EXPECT_EQ(calls[1], "ImpZrixInherentCapabilityUtility::Reset");
  EXPECT_EQ(calls[2], "ImpZrixInherent::get_Initialized");
  EXPECT_EQ(calls[3], "ImpOhmlaneBoardTemperature::put_Units");
  // The value tells the two put_Units calls apart: the test itself passed 2, so only the call made
  // by the reset can have written 0.
  EXPECT_NE(session_test::readFile(log).find("  ImpOhmlaneBoardTemperature::put_Units    val = 0\n"), std::string::npos);
}

// The reset of an Initialize runs before the session is open: the units
// stay as they were.
TEST_F(UtilityOnAMixedSession, TheResetOfInitializeKeepsTheUnits) {
  // The value 1 differs from the 0 that a reset of an open session would leave behind, and it has
  // to survive both Close and the next Initialize.
  driver.Temperature->put_Units(1);
  driver.Close();
  ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, true, ""), 0);
  EXPECT_EQ(driver.Temperature->Units.get(), 1);
  EXPECT_EQ(slotsGiven(modules, 0x7FFF000F), (std::vector<int>{3, 5}));
  EXPECT_EQ(resetWrites(), (std::vector<std::string>{"slot1_1", "slot2_1"}));
}

// Disable writes its own line and then goes through Reset, so the log shows both names before the
// check of the open session.
TEST_F(UtilityOnAMixedSession, DisableIsAResetWithItsOwnCallLine) {
  EXPECT_EQ(driver.Utility->Disable(), 0);
  EXPECT_EQ(slotsGiven(modules, 0x7FFF000F), (std::vector<int>{3, 5}));
  EXPECT_EQ(resetWrites(), (std::vector<std::string>{"slot1_1", "slot2_1"}));
  const auto calls = callsSinceOpen();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "ImpOhmlaneUtility::Disable");
  EXPECT_EQ(calls[1], "ImpZrixInherentCapabilityUtility::Reset");
  EXPECT_EQ(calls[2], "ImpZrixInherent::get_Initialized");
}

// The first module's nonzero status ends the reset: the second module gets
// no command and no card is written.
TEST_F(UtilityOnAMixedSession, AModulesStatusStopsTheReset) {
  struct Case {
    const char* what;
    int32_t status;
  };
  // The two signs matter: a negative status is an error and a positive one a warning, yet both end
  // the reset and both reach the caller as the failure's code.
  const Case cases[] = {{"an error", static_cast<int32_t>(0x80008014u)}, {"a warning", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing in each round keeps the commands of the first case out of the counts of the second.
    modules.server.clearCommands();
    cards.host.server().clearLog();
    TrpFault fault;
    fault.kind = TrpFault::Kind::Status;
    fault.slot = 3;
    fault.command = 0x7FFF000F;
    fault.status = c.status;
    // One use is enough, since the reset stops at slot 3. With the fault used up, the Disable
    // after the loop can succeed.
    fault.times = 1;
    modules.server.addFault(fault);
    const Failure failure = failureOf([&] { driver.Utility->Reset(); });
    EXPECT_EQ(failure.code, c.status);
    EXPECT_EQ(slotsGiven(modules, 0x7FFF000F), (std::vector<int>{3}));
    EXPECT_TRUE(resetWrites().empty());
    const std::string lines = session_test::readFile(log);
    EXPECT_NE(lines.find((c.status < 0 ? "Error:  " : "Warning:  ") + failure.message + "\n"), std::string::npos)
        << lines;
  }
  EXPECT_EQ(failureOf([&] { driver.Utility->Disable(); }).code, 0) << "the faults are spent";
}

// The modules are reset before the cards, so both slots have their command by the time the card
// answers 500. The other card is still reset, because the refusal of one does not hold back the
// write to its neighbour.
TEST_F(UtilityOnAMixedSession, ACardThatRefusesTheResetFailsItAfterTheModules) {
  HttpFault refuse;
  refuse.path = "/card/slot2_1/common/reset";
  refuse.status = 500;
  cards.host.server().addFault(refuse);
  const Failure failure = failureOf([&] { driver.Utility->Reset(); });
  EXPECT_EQ(failure.code, static_cast<int32_t>(0x80044001u)) << failure.message;
  EXPECT_EQ(slotsGiven(modules, 0x7FFF000F), (std::vector<int>{3, 5}));
  EXPECT_EQ(cards.host.card("slot1_1").resets, 1u);
}

TEST_F(UtilityOnAMixedSession, ResetWithDefaultsRestoresTheOptionsAndResets) {
  // The session of SetUp is replaced by one whose options differ from the defaults; TearDown
  // closes the new one.
  driver.Close();
  ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false,
                              "RangeCheck=False, QueryInstrStatus=True, Cache=False, DriverSetup=TR3300Timeout=4000"),
            0);
  modules.server.clearCommands();
  cards.host.server().clearLog();
  // If the option string had not taken effect, the checks after the reset would pass without
  // proving anything.
  ASSERT_FALSE(driver.getOptions().rangeCheck);
  EXPECT_EQ(driver.Utility->ResetWithDefaults(), 0);
  const SessionOptions& options = driver.getOptions();
  EXPECT_TRUE(options.rangeCheck);
  EXPECT_FALSE(options.queryInstrStatus);
  EXPECT_TRUE(options.cache);
  EXPECT_EQ(options.tr3300Timeout, 0);
  EXPECT_FALSE(options.simulate);
  EXPECT_EQ(slotsGiven(modules, 0x7FFF000F), (std::vector<int>{3, 5}));
  EXPECT_EQ(resetWrites(), (std::vector<std::string>{"slot1_1", "slot2_1"}));
  // From here on the option reads 0 while the transport goes on with 4000, so the option does not
  // tell the timeout in use.
  EXPECT_EQ(driver.getClientManager()->getTrpTimeout(), 4000) << "nothing is re-read from the restored options";
}

// The check for an open session comes before the refusal of the feature: the same calls give one
// failure while open and kNotOpen after Close.
TEST_F(UtilityOnAMixedSession, ObjectLocksAreNeverGranted) {
  EXPECT_EQ(failureOf([&] { driver.Utility->LockObject(); }),
            Failure(0x80047011, "Does not support this class-compliant feature: method "
                                "ImpZrixInherentCapabilityUtility::LockObject."));
  EXPECT_EQ(failureOf([&] { driver.Utility->UnlockObject(); }),
            Failure(0x80047011, "Does not support this class-compliant feature: method "
                                "ImpZrixInherentCapabilityUtility::UnlockObject."));
  driver.Close();
  EXPECT_EQ(failureOf([&] { driver.Utility->LockObject(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { driver.Utility->UnlockObject(); }), kNotOpen);
  // One release for each of the slots 3 and 5. As SetUp cleared the earlier commands, this also
  // shows that the lock calls sent nothing.
  EXPECT_EQ(modules.moduleCommands().size(), 2u) << "only the two releases of Close";
}

TEST(Utility, EveryOperationButTheBaseDisableRefusesAClosedSession) {
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  TrpModules modules({3});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + log), 0);
  driver.Close();
  ImpOhmlaneUtility& utility = *driver.Utility;
  int32_t result = 0;
  std::string message;
  EXPECT_EQ(failureOf([&] { utility.Reset(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { utility.ResetWithDefaults(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { utility.Disable(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { utility.SelfTest(&result, &message); }), kNotOpen);
  // The qualified name bypasses the override and runs the base version. The base SelfTest checks
  // for an open session as well, while the base Disable on the next line does not and simply
  // returns.
  EXPECT_EQ(failureOf([&] { utility.ImpZrixInherentCapabilityUtility::SelfTest(&result, &message); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { utility.ImpZrixInherentCapabilityUtility::Disable(); }), Failure(0, "no failure"));
  EXPECT_TRUE(slotsGiven(modules, 0x7FFF000F).empty());
}

// The session core's own Disable and SelfTest, which the instrument layer
// replaces: no transfer at all.
TEST(Utility, TheCoresOwnSelfTestPassesWithoutTouchingTheModules) {
  TrpModules modules({3});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, ""), 0);
  // Removes the commands of the open, so that the check for no transfer covers only the two calls
  // below.
  modules.server.clearCommands();
  // Starting at -1 shows that SelfTest wrote the 0.
  int32_t result = -1;
  std::string message;
  driver.Utility->ImpZrixInherentCapabilityUtility::SelfTest(&result, &message);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(message, "Self Test Passed.");
  driver.Utility->ImpZrixInherentCapabilityUtility::Disable();
  // This has to come before Close, which sends a release to the module.
  EXPECT_TRUE(modules.moduleCommands().empty());
  driver.Close();
}

// A simulated session keeps its Simulate setting through ResetWithDefaults.
TEST(Utility, ResetWithDefaultsKeepsTheTransportsSimulation) {
  // Both options are given with values other than their defaults. RangeCheck goes back to true,
  // while Simulate stays as the session was opened.
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize("sim::slot2_1", false, false, "Simulate=True, RangeCheck=False"), 0);
  EXPECT_EQ(driver.Utility->ResetWithDefaults(), 0);
  EXPECT_TRUE(driver.getOptions().simulate);
  EXPECT_TRUE(driver.getOptions().rangeCheck);
  driver.Close();
}

}  // namespace
