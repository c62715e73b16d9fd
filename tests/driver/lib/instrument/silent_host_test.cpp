// A TRP host that claims a module in every slot and then goes silent: each
// operation waits out one time-out for the host's socket, not one per
// module, and fails with the time-out; Close and the destructor end just as
// promptly. A reply that comes too late is never taken for a later call's.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::TrpFault;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::kNoFailure;
using instrument_test::TrpModules;
using Clock = std::chrono::steady_clock;

const Failure kTimeout(0xBAAD001Au, "Network timeout.");
// The session's TRP time-out, and the bounds of a call that waits it out
// once: never shorter, and well below two of them.
constexpr auto kTimeout1s = std::chrono::milliseconds(1000);
constexpr auto kAtLeast = std::chrono::milliseconds(950);
constexpr auto kAtMost = std::chrono::milliseconds(3000);

std::vector<int> everySlot() {
  std::vector<int> slots;
  for (int slot = 1; slot <= 254; ++slot) slots.push_back(slot);
  return slots;
}

template <class Call>
Clock::duration timed(Call&& call) {
  const auto start = Clock::now();
  call();
  return Clock::now() - start;
}

class SilentHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver->Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=1000"), 0);
    ASSERT_EQ(driver->sessionState->nodeEntries.size(), 254u);
    modules.server.clearCommands();
  }
  // Every slot, every command, from now on.
  void goSilent() {
    TrpFault silent;
    silent.kind = TrpFault::Kind::Silent;
    modules.server.addFault(silent);
  }
  size_t commandsReceived(uint32_t command) const {
    size_t n = 0;
    for (const auto& record : modules.server.commands()) n += record.command == command ? 1 : 0;
    return n;
  }

  TrpModules modules{everySlot()};
  std::unique_ptr<ImpOhmlane> driver = std::make_unique<ImpOhmlane>();
};

TEST_F(SilentHost, PutOutputAndCloseEachWaitOneTimeOut) {
  goSilent();
  Failure failure;
  const auto put = timed([&] { failure = failureOf([&] { driver->Channels->get_Item("CH1")->put_Output(5.0); }); });
  EXPECT_EQ(failure, kTimeout);
  EXPECT_GE(put, kAtLeast);
  EXPECT_LT(put, kAtMost);
  // Every module gets its command before the first reply is read (the walk
  // reaches every module whatever they answer); only the waiting stops at
  // the first time-out.
  EXPECT_EQ(commandsReceived(0x40100), 254u);

  const auto close = timed([&] { EXPECT_EQ(failureOf([&] { driver->Close(); }), kNoFailure); });
  EXPECT_GE(close, kAtLeast) << "the release on the fresh connection is waited for once";
  EXPECT_LT(close, kAtMost);
  EXPECT_EQ(commandsReceived(0x7FFF0002), 254u) << "every module is released";
  EXPECT_EQ(modules.server.stats().acceptedConnections, 3u) << "scan, session, then a fresh socket for Close";
}

TEST_F(SilentHost, TheDestructorWaitsOneTimeOut) {
  goSilent();
  const auto destroy = timed([&] { driver.reset(); });
  EXPECT_GE(destroy, kAtLeast);
  EXPECT_LT(destroy, kAtMost);
}

// After a call that timed out, the host answers again: the next call works
// on a fresh connection, with every module.
TEST_F(SilentHost, TheNextCallAfterTheSilenceReachesEveryModule) {
  goSilent();
  EXPECT_EQ(failureOf([&] { driver->Channels->get_Item("CH1")->put_Output(5.0); }), kTimeout);
  modules.server.clearFaults();
  modules.server.clearCommands();
  EXPECT_EQ(failureOf([&] { driver->Channels->get_Item("CH1")->put_Output(6.0); }), kNoFailure);
  EXPECT_EQ(commandsReceived(0x40100), 254u);
  EXPECT_EQ(modules.server.module(254).resistance, 6.0);
}

// A reply that arrives after its call timed out belongs to that call: the
// next call never reads it as its own.
TEST(LateTrpReply, IsNeverTakenForTheNextCallsReply) {
  TrpModules modules({3});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=1000"), 0);
  TrpFault late{.kind = TrpFault::Kind::Delay, .slot = 3, .command = 0x40101, .times = 1};
  late.pause = kTimeout1s + std::chrono::milliseconds(300);
  modules.server.addFault(late);
  LibOhmlaneChannel& channel = *driver.Channels->get_Item("CH1");
  double ohms = -1;
  EXPECT_EQ(failureOf([&] { channel.get_Output(&ohms); }), kTimeout);
  modules.server.updateModule(3, [](auto& m) { m.resistance = 2500.0; });
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(failureOf([&] { channel.get_Output(&ohms); }), kNoFailure);
    EXPECT_EQ(ohms, 2500.0);
  }
  driver.Close();
}

}  // namespace
