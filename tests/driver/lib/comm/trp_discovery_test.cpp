// TRP node discovery against emulated TRP hosts: the slot scan, the
// verification of given slots, and the session's client with one index per
// module and one per host for its slot 0.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "comm/trp_discovery.h"
#include "driver/lib/comm/client_manager_fakes.h"
#include "emulator/trp_server.h"
#include "support/loopback.h"

namespace {

using ohmlane_test::FakeClientManager;
using ohmlane_test::expectInternal;
using ohmlane_test::TestOwner;
using Strings = std::deque<std::string>;
using Slots = std::vector<std::string>;

const std::vector<std::string> moduleIds = {"ohmlane", "Variable Resistance", "7"};

class TrpDiscovery : public ::testing::Test {
 protected:
  void SetUp() override { server.start(); }

  // One exchange on an index of the session's client: the reply's status.
  int32_t probe(int index) {
    EXPECT_EQ(trp_send_command(manager.trpClient(), index, 0x7FFF0001u, ""), 0);
    int32_t status = -1;
    int at = index;
    EXPECT_EQ(trp_receive_reply(manager.trpClient(), &at, 0x8000FFFEu, "%4", &status), 1);
    return status;
  }

  std::string address = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer server{address, {3, 5}};
  TestOwner owner;
  FakeClientManager manager{&owner};
};

TEST(TrpDiscoveryHelpers, PathsLinesAndModuleIds) {
  EXPECT_EQ(trpNodePath("10.0.0.5", "3"), "10.0.0.5/3/");
  EXPECT_EQ(trpNodePath("10.0.0.5/", "3"), "10.0.0.5/3/");
  EXPECT_EQ(trpNodePath("h//", "/3"), "h//3/");
  EXPECT_EQ(trpLineText("10.0.0.5", "3"), "10.0.0.5 7117 3");
  EXPECT_EQ(acceptedModuleIds({"ohmlane", "Variable Resistance", "7"}), (std::vector<int32_t>{7}));
  EXPECT_EQ(acceptedModuleIds({"+7", "-3", "7x", " 7", "", "-", "99999999999", "2147483647"}),
            (std::vector<int32_t>{7, -3, 2147483647}));
}

TEST_F(TrpDiscovery, ScanFindsTheModuleSlots) {
  EXPECT_EQ(manager.scanTrpSlots(address, moduleIds), (Slots{"3", "5"}));
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(TrpDiscovery, ScanAcceptsOnlyTheModuleIdsGiven) {
  server.updateModule(5, [](emulator::TrpModuleState& m) { m.moduleId = 9; });
  EXPECT_EQ(manager.scanTrpSlots(address, moduleIds), (Slots{"3"}));
  EXPECT_EQ(manager.scanTrpSlots(address, {"9", "x"}), (Slots{"5"}));
}

TEST_F(TrpDiscovery, ScanStopsAtTheFirstBadAnswerAndKeepsWhatItFound) {
  using Kind = emulator::TrpFault::Kind;
  struct Case {
    const char* name;
    Kind kind;
    int32_t status;
  };
  for (const auto& c : std::vector<Case>{{"NegativeStatus", Kind::Status, -1},
                                         {"WrongMarker", Kind::WrongMarker, 0},
                                         {"CloseMidFrame", Kind::CloseMidFrame, 0},
                                         {"StatusAlone", Kind::StatusOnly, 0}}) {
    SCOPED_TRACE(c.name);
    server.clearFaults();
    emulator::TrpFault fault;
    fault.kind = c.kind;
    fault.slot = 4;
    fault.status = c.status;
    server.addFault(fault);
    EXPECT_EQ(manager.scanTrpSlots(address, moduleIds), (Slots{"3"}));
    EXPECT_EQ(manager.trpClient(), nullptr);
  }
  // A positive status does not stop the scan.
  server.clearFaults();
  emulator::TrpFault warning;
  warning.kind = emulator::TrpFault::Kind::Status;
  warning.slot = 4;
  warning.status = 1;
  server.addFault(warning);
  EXPECT_EQ(manager.scanTrpSlots(address, moduleIds), (Slots{"3", "5"}));
}

// An identify reply without payload is an acknowledgement that names no
// module: the scan takes the slot as empty and goes on to the modules
// behind it.
TEST_F(TrpDiscovery, ScanGoesOnPastSlotsThatAnswerWithoutPayload) {
  const std::string other = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer host(other, {3, 5, 200});
  for (int slot = 0; slot < 255; ++slot) {
    if (slot == 3 || slot == 5 || slot == 200) continue;
    host.addFault({emulator::TrpFault::Kind::NoPayload, slot, 0x7FFF0003u, -1});
  }
  host.start();
  EXPECT_EQ(manager.scanTrpSlots(other, moduleIds), (Slots{"3", "5", "200"}));
  EXPECT_EQ(host.stats().commands, 255u);
  // A module that acknowledges without its id is not one of ours.
  host.addFault({emulator::TrpFault::Kind::NoPayload, 5, 0x7FFF0003u, 1});
  EXPECT_EQ(manager.scanTrpSlots(other, moduleIds), (Slots{"3", "200"}));
}

TEST_F(TrpDiscovery, ScanOfAHostWithoutModules) {
  const std::string bare = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer empty(bare, {});
  empty.start();
  expectInternal([&] { manager.scanTrpSlots(bare, moduleIds); }, error_codes::noModules, "No modules initialized.");
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(TrpDiscovery, ScanOfAHostThatRefuses) {
  const std::string nobody = ohmlane_test::claimLoopbackHost();
  expectInternal([&] { manager.scanTrpSlots(nobody, moduleIds); }, error_codes::noModules, "No modules initialized.");
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(TrpDiscovery, VerifyAcceptsModuleSlots) {
  manager.verifyTrpSlots(address, {"5", "3"}, moduleIds);
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(TrpDiscovery, VerifyFailures) {
  server.updateModule(5, [](emulator::TrpModuleState& m) { m.moduleId = 9; });
  const std::string message = "The specified module does not exist at the specified slot.";
  for (const Slots& slots : {Slots{"3", "5"}, Slots{"3", "7"}, Slots{"x"}, Slots{"3", "256"}}) {
    SCOPED_TRACE(slots.back());
    expectInternal([&] { manager.verifyTrpSlots(address, slots, moduleIds); }, error_codes::moduleNotAtSlot,
                   message);
    // The probing client is closed, not left behind for a retry to lose.
    EXPECT_EQ(manager.trpClient(), nullptr);
  }
  // A given slot that answers without its module id, or with the status
  // alone, is not verified either.
  for (const auto kind : {emulator::TrpFault::Kind::NoPayload, emulator::TrpFault::Kind::StatusOnly}) {
    SCOPED_TRACE(static_cast<int>(kind));
    server.addFault({kind, 3, 0x7FFF0003u, 1});
    expectInternal([&] { manager.verifyTrpSlots(address, {"3"}, moduleIds); }, error_codes::moduleNotAtSlot,
                   message);
  }
  expectInternal([&] { manager.verifyTrpSlots(address, {}, moduleIds); }, error_codes::noModules,
                 "No modules initialized.");
  // A retry after the failures works.
  manager.verifyTrpSlots(address, {"3"}, moduleIds);
}

TEST_F(TrpDiscovery, OpenScannedHost) {
  manager.openTrpNodes({address}, {""});
  const std::string n3 = address + "/3/";
  const std::string n5 = address + "/5/";
  EXPECT_EQ(manager.nodes, (Strings{n3, n5}));
  EXPECT_EQ(manager.trpNodes, (std::map<std::string, std::string>{{n3, "3"}, {n5, "5"}}));
  EXPECT_EQ(manager.trpIndex, (std::map<std::string, int32_t>{{n3, 0}, {n5, 1}}));
  EXPECT_EQ(manager.trpPlatformIndex, (std::map<std::string, int32_t>{{n3, 2}, {n5, 2}}));
  ASSERT_NE(manager.trpClient(), nullptr);
  EXPECT_EQ(probe(0), 0);
  EXPECT_EQ(probe(1), 0);
  // All lines of the host share one socket. The scan's own connection is
  // closed by then, but the emulator may notice the close a moment later.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.stats().openConnections > 1u && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(server.stats().openConnections, 1u);
  const auto commands = server.commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().slot, 5);
  manager.closeTrpClient();
}

TEST_F(TrpDiscovery, OpenHostsInByteOrderOfTheirText) {
  const std::string other = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer second(other, {4});
  second.start();
  const bool addressFirst = address < other;
  manager.openTrpNodes({other, address, other}, {"4", "3,5", "9"});
  const std::string n3 = address + "/3/";
  const std::string n4 = other + "/4/";
  if (addressFirst) {
    EXPECT_EQ(manager.nodes, (Strings{n3, address + "/5/", n4}));
    EXPECT_EQ(manager.trpIndex.at(n4), 3);
    EXPECT_EQ(manager.trpPlatformIndex.at(n4), 4);
    EXPECT_EQ(manager.trpPlatformIndex.at(n3), 2);
  } else {
    EXPECT_EQ(manager.nodes, (Strings{n4, n3, address + "/5/"}));
    EXPECT_EQ(manager.trpIndex.at(n3), 2);
    EXPECT_EQ(manager.trpPlatformIndex.at(n4), 1);
    EXPECT_EQ(manager.trpPlatformIndex.at(n3), 4);
  }
  EXPECT_EQ(probe(manager.trpIndex.at(n4)), 0);
  EXPECT_EQ(probe(manager.trpIndex.at(n3)), 0);
  manager.closeTrpClient();
}

TEST_F(TrpDiscovery, HostNameTooLongForALineIsRefused) {
  const std::string longHost(124, 'a');
  expectInternal([&] { manager.openTrpNodes({longHost}, {"3"}); }, error_codes::internalError,
                 "An internal error has occurred: TRP Client init failed.");
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(TrpDiscovery, SlotZeroInTheListIsADuplicateLine) {
  // Slot 0 answers the platform id; accepted here, its module line then
  // collides with the host's own slot-0 line.
  owner.identification = {"7", "3300"};
  expectInternal([&] { manager.openTrpNodes({address}, {"0,3"}); }, error_codes::internalError,
                 "An internal error has occurred: Guaranteed-right list of OK nodes was wrong.");
  EXPECT_EQ(manager.nodes, (Strings{address + "/0/", address + "/3/"}));
  manager.closeTrpClient();
}

}  // namespace
