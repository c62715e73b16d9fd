// Channel writes that reach every module with the commands of all modules
// sent together: a module failing in the middle of the walk leaves exactly
// the modules written that a walk one module after the other leaves, and
// the same code is raised (the last failing module's for put_Output and
// put_SwitchMode). A card's failing transfer still ends the walk where it
// fails, before the later modules get their command.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "emulator/trp_module.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::TrpFault;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

using Sent = std::vector<std::pair<int, uint32_t>>;

void addFault(TrpModules& modules, TrpFault::Kind kind, int slot, uint32_t command, uint32_t status = 0) {
  TrpFault f;
  f.kind = kind;
  f.slot = slot;
  f.command = command;
  f.times = -1;
  f.status = static_cast<int32_t>(status);
  modules.server.addFault(f);
}

constexpr uint32_t kInvalidChannel = 0x800B8002;  // "INVALID CHANNEL NUMBER"
constexpr uint32_t kTimeoutStatus = 0x80008004;   // "Timeout."

// Three modules on one host, so on one socket: slots 3, 5 and 7.
class BatchedTrpWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=1000"), 0);
    modules.server.clearCommands();
  }
  void TearDown() override {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }
  LibOhmlaneChannel& ch1() { return *driver.Channels->get_Item("CH1"); }

  TrpModules modules{{3, 5, 7}};
  ImpOhmlane driver;
};

struct WriteCase {
  const char* what;
  uint32_t command;
  std::function<void(LibOhmlaneChannel&)> call;
  std::function<bool(const emulator::TrpModuleState&)> written;
};

const WriteCase kWrites[] = {
    {"put_Output", 0x40100, [](LibOhmlaneChannel& c) { c.put_Output(812.25); },
     [](const emulator::TrpModuleState& m) { return m.resistance == 812.25; }},
    {"put_SwitchMode", 0x40300, [](LibOhmlaneChannel& c) { c.put_SwitchMode(1002); },
     [](const emulator::TrpModuleState& m) { return m.switchMode == 1002; }},
};

TEST_F(BatchedTrpWrites, AFailingModuleInTheMiddleLeavesEveryModuleWrittenAndRaisesItsCode) {
  for (const WriteCase& w : kWrites) {
    SCOPED_TRACE(w.what);
    modules.server.clearFaults();
    modules.server.clearCommands();
    addFault(modules, TrpFault::Kind::Status, 5, w.command, kInvalidChannel);
    EXPECT_EQ(failureOf([&] { w.call(ch1()); }), Failure(kInvalidChannel, "INVALID CHANNEL NUMBER"));
    EXPECT_EQ(modules.sent(), (Sent{{3, w.command}, {5, w.command}, {7, w.command}}));
    EXPECT_TRUE(w.written(modules.server.module(3)));
    EXPECT_TRUE(w.written(modules.server.module(7)));
  }
}

TEST_F(BatchedTrpWrites, WhenSeveralModulesFailTheLastOneInNodeOrderWins) {
  for (const WriteCase& w : kWrites) {
    SCOPED_TRACE(w.what);
    modules.server.clearFaults();
    addFault(modules, TrpFault::Kind::Status, 3, w.command, kTimeoutStatus);
    addFault(modules, TrpFault::Kind::Status, 5, w.command, kInvalidChannel);
    EXPECT_EQ(failureOf([&] { w.call(ch1()); }), Failure(kInvalidChannel, "INVALID CHANNEL NUMBER"));
    EXPECT_TRUE(w.written(modules.server.module(7)));
    modules.server.clearFaults();
    addFault(modules, TrpFault::Kind::Status, 5, w.command, kInvalidChannel);
    addFault(modules, TrpFault::Kind::Status, 7, w.command, kTimeoutStatus);
    EXPECT_EQ(failureOf([&] { w.call(ch1()); }), Failure(kTimeoutStatus, "Timeout."));
  }
}

// The silent module's reply is waited for within the time-out; the module
// after it was commanded and its reply is still read in step: the next
// operation reads its own replies.
TEST_F(BatchedTrpWrites, ASilentModuleInTheMiddleTimesOutAndTheOthersStayInStep) {
  addFault(modules, TrpFault::Kind::Silent, 5, 0x40100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { ch1().put_Output(64.5); }), Failure(0xBAAD001A, "Network timeout."));
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(900));
  EXPECT_LT(spent, std::chrono::seconds(5));
  EXPECT_EQ(modules.server.module(3).resistance, 64.5);
  EXPECT_EQ(modules.server.module(7).resistance, 64.5);
  modules.server.clearFaults();
  modules.server.updateModule(7, [](emulator::TrpModuleState& m) { m.resistance = 7.5; });
  double ohms = 0;
  ch1().get_Output(&ohms);
  EXPECT_EQ(ohms, 7.5);
}

// Close releases every module whatever the others answer: with the middle
// one silent, all three get their release, and Close waits out one time-out.
TEST_F(BatchedTrpWrites, CloseReleasesEveryModulePastASilentOne) {
  addFault(modules, TrpFault::Kind::Silent, 5, 0x7FFF0002);
  const auto start = std::chrono::steady_clock::now();
  driver.Close();
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, std::chrono::milliseconds(900));
  EXPECT_LT(spent, std::chrono::seconds(5));
  EXPECT_EQ(modules.sent(), (Sent{{3, 0x7FFF0002}, {5, 0x7FFF0002}, {7, 0x7FFF0002}}));
}

// Cards come first in node order, then the TRP modules: a card's failing
// transfer ends the walk as it always did, before any module gets its
// command, and its code is raised.
TEST(BatchedMixedWrites, ACardFailingBeforeTheModulesStopsTheWalkThere) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 1)}});
  TrpModules first({3});
  TrpModules last({5});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(instrument_test::joinResources({first.resource(), cards.resource(), last.resource()}),
                              false, false, "Cache=False"),
            0);
  first.server.clearCommands();
  last.server.clearCommands();
  addFault(first, TrpFault::Kind::Status, 3, 0x40100, kInvalidChannel);
  HttpFault notFound;
  notFound.path = "/card/slot1_1/ohmlane/channels/CH1/resistance";
  notFound.status = 404;
  cards.host.server().addFault(notFound);
  LibOhmlaneChannel& ch1 = *driver.Channels->get_Item("CH1");
  EXPECT_EQ(failureOf([&] { ch1.put_Output(5.5); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property Output"));
  EXPECT_TRUE(first.sent().empty());
  EXPECT_TRUE(last.sent().empty());

  // Without the card's failure every node is written, the modules on two
  // hosts (two sockets), and the first module's code is raised after the
  // last one.
  cards.host.server().clearFaults();
  EXPECT_EQ(failureOf([&] { ch1.put_Output(6.5); }), Failure(kInvalidChannel, "INVALID CHANNEL NUMBER"));
  EXPECT_EQ(cards.host.card("slot1_1").channels[0].resistance, 6.5);
  EXPECT_EQ(first.sent(), (Sent{{3, 0x40100}}));
  EXPECT_EQ(last.sent(), (Sent{{5, 0x40100}}));
  EXPECT_EQ(last.server.module(5).resistance, 6.5);
  driver.Close();
}

}  // namespace
