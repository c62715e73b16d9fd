// Connect of the HTTP transport against the emulator, with both transports
// in one session: an HTTP host with two PQM cards and a TRP host with
// modules in slots 3 and 5; simulated sessions; the fall-back from a failed
// card listing to TRP; hosts without modules.
#include <gtest/gtest.h>

#include <string>

#include "comm/http_client_manager.h"
#include "comm/resource_descriptor.h"
#include "comm/net_address.h"
#include "trp/trp.h"
#include "driver/lib/comm/client_manager_fakes.h"
#include "emulator/pqm_host.h"
#include "emulator/trp_server.h"
#include "support/loopback.h"

namespace {

using ohmlane_test::expectInternal;
using ohmlane_test::TestOwner;
using Strings = std::deque<std::string>;

// Runs the HTTP client manager against emulated hosts on loopback addresses and compares the
// resulting session tables. A test starts the emulators it needs, passes a descriptor to the
// connect helper, and then checks nodes, ids, connection indexes and groups, or the error raised.
// Emulators must be started before connect, and an open TRP client is closed while its server
// still exists. The simulated test needs no emulator at all.
class Connect : public ::testing::Test {
 protected:
  // Splits the descriptor at "|" into single resources. The simulate flag is copied on each call,
  // so a test may change the owner's options up to the moment it connects.
  void connect(const std::string& descriptor) {
    manager.simulate = owner.options.simulate;
    manager.connect(splitResourceList(descriptor));
  }

  TestOwner owner;
  HTTPClientManager manager{&owner};
};

class MixedConnect : public Connect {
 protected:
  void SetUp() override {
    pqm.addCard("slot1_1", emulator::PqmCard("PQM-2104"));
    pqm.addCard("slot2_1", emulator::PqmCard("PQM-2108"));
    // Port 0 is passed instead of a fixed port, so the text for the descriptor is taken from
    // hostPort() once the host has started.
    pqm.start(ohmlane_test::claimLoopbackHost(), 0);
    trpServer.start();
    http = pqm.hostPort();
  }
  // The servers are members of this class and are destroyed before the manager in the base class,
  // so the client is closed here, while its server is still alive.
  void TearDown() override { manager.closeTrpClient(); }

  emulator::PqmHost pqm;
  // Must stay declared before trpServer: members are initialized in declaration order, and the
  // server's initializer reads this address.
  std::string trpHost = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer trpServer{trpHost, {3, 5}};
  std::string http;
};

TEST_F(MixedConnect, HttpCardsAndTrpModulesInOneSession) {
  connect("TCPIP0::" + http + "::INSTR|TCPIP0::" + trpHost + "::INSTR");
  const std::string c1 = http + "/card/slot1_1/";
  const std::string c2 = http + "/card/slot2_1/";
  const std::string t3 = trpHost + "/3/";
  const std::string t5 = trpHost + "/5/";
  // Nodes follow the order of the descriptor's hosts, and within a host the order of its slots.
  EXPECT_EQ(manager.nodes, (Strings{c1, c2, t3, t5}));
  EXPECT_EQ(manager.addresses, (Strings{http, trpHost}));
  EXPECT_EQ(manager.trpHosts, (Strings{trpHost}));
  EXPECT_EQ(manager.cardNames, (std::map<std::string, std::string>{{c1, "slot1_1"}, {c2, "slot2_1"}}));
  EXPECT_EQ(manager.trpNodes, (std::map<std::string, std::string>{{t3, "3"}, {t5, "5"}}));
  // Connection indexes count TRP modules alone; the two cards ahead of them in nodes do not shift
  // them. The host's platform follows its modules with index 2.
  EXPECT_EQ(manager.trpIndex, (std::map<std::string, int32_t>{{t3, 0}, {t5, 1}}));
  EXPECT_EQ(manager.trpPlatformIndex, (std::map<std::string, int32_t>{{t3, 2}, {t5, 2}}));
  EXPECT_EQ(manager.nodeInfo.at(c1), (NodeInfo{c1, 101, 0, 1, 1}));
  EXPECT_EQ(manager.nodeInfo.at(c2), (NodeInfo{c2, 201, 1, 2, 1}));
  // The TRP host is the address at position 1, so slot 3 becomes 100 * 1 + 3 = 103. For the cards
  // the slot supplies the hundreds instead, as in 201 for slot2_1.
  EXPECT_EQ(manager.nodeInfo.at(t3), (NodeInfo{t3, 103, 2, 1, 3}));
  EXPECT_EQ(manager.nodeInfo.at(t5), (NodeInfo{t5, 105, 3, 1, 5}));
  EXPECT_EQ(manager.nodeById,
            (std::map<int32_t, std::string>{{101, c1}, {201, c2}, {103, t3}, {105, t5}}));
  EXPECT_EQ(manager.allNodesGroup, 0);
  EXPECT_EQ(manager.commonGroup, 1);
  // Groups carry cards only, so a group read goes out over HTTP and never addresses a TRP module.
  EXPECT_EQ(manager.getAddressGroup(manager.allNodesGroup), (Strings{c1, c2}));
  EXPECT_EQ(manager.getAddressGroup(manager.commonGroup), (Strings{c1 + "common/", c2 + "common/"}));
  EXPECT_EQ(manager.localAddress, firstLocalIPv4Address());

  // The session reaches both: a group read over HTTP, a probe over TRP.
  ClientManager::Values vendors;
  manager.getGroup(manager.commonGroup, "vendor", vendors);
  ASSERT_EQ(vendors.size(), 2u);
  EXPECT_EQ(vendors[1].asString(), "QTL Instruments Corporation");
  ASSERT_NE(manager.trpClient(), nullptr);
  // Covers both modules, at 0 and 1, and the platform connection at 2.
  for (int index : {0, 1, 2}) {
    int32_t status = -1;
    // The receive call takes the index by pointer, so it gets a copy and the loop value stays as
    // it was.
    int at = index;
    ASSERT_EQ(trp_send_command(manager.trpClient(), index, 0x7FFF0001u, ""), 0);
    EXPECT_EQ(trp_receive_reply(manager.trpClient(), &at, 0x8000FFFEu, "%4", &status), 1);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(MixedConnect, ReconnectAfterClear) {
  const std::string descriptor = "TCPIP0::" + http + "::INSTR|TCPIP0::" + trpHost + "::INSTR";
  connect(descriptor);
  // The client is closed before clear empties the tables that hold its connection indexes; the
  // second connect then opens a new one and builds the same four nodes.
  manager.closeTrpClient();
  manager.clear();
  connect(descriptor);
  EXPECT_EQ(manager.nodes.size(), 4u);
  EXPECT_EQ(manager.allNodesGroup, 0);  // numbering restarted by clear
  EXPECT_EQ(manager.nodeById.size(), 4u);
}

TEST_F(MixedConnect, DriverSetupSlotListsVerifyTheTrpHost) {
  // The lists pair with the two hosts by position. The plain "1" selects the card slot0_1, which
  // is why that card is added below; "3,7" names one occupied TRP slot and one empty one, and the
  // single bad slot fails the whole connect.
  owner.slotLists = {"1", "3,7"};
  pqm.addCard("slot0_1", emulator::PqmCard());
  // Slot 7 holds no module: verification fails, and its probing client is
  // not left open.
  expectInternal([&] { connect(http + "|" + trpHost); }, error_codes::moduleNotAtSlot,
                 "The specified module does not exist at the specified slot.");
  EXPECT_EQ(manager.trpClient(), nullptr);
  // A retry with the right slots succeeds on the same manager.
  manager.clear();
  // Slot 5 is now the one slot listed, so it gets connection index 0, not the 1 it has when slot 3
  // is connected too. Its id stays 105, since that depends on address and slot.
  owner.slotLists = {"1", "5"};
  connect(http + "|" + trpHost);
  EXPECT_EQ(manager.nodes, (Strings{http + "/card/slot0_1/", trpHost + "/5/"}));
  EXPECT_EQ(manager.trpIndex.at(trpHost + "/5/"), 0);
  EXPECT_EQ(manager.nodeInfo.at(trpHost + "/5/").id, 105);
}

TEST_F(Connect, SimulatedSlots) {
  owner.options.simulate = true;
  connect("sim::slot2_1|sim::slot3_1");
  EXPECT_EQ(manager.nodes, (Strings{"SIM0/201/", "SIM0/301/"}));
  EXPECT_EQ(manager.trpIndex, (std::map<std::string, int32_t>{{"SIM0/201/", 0}, {"SIM0/301/", 1}}));
  EXPECT_EQ(manager.trpPlatformIndex, (std::map<std::string, int32_t>{{"SIM0/201/", 2}, {"SIM0/301/", 2}}));
  EXPECT_EQ(manager.nodeById, (std::map<int32_t, std::string>{{201, "SIM0/201/"}, {301, "SIM0/301/"}}));
  EXPECT_EQ(manager.trpHosts, (Strings{"SIM0"}));
  // The slots are written like card names, yet simulation makes TRP nodes of them, so no card name
  // is recorded and the common group is empty.
  EXPECT_TRUE(manager.cardNames.empty());
  EXPECT_TRUE(manager.getAddressGroup(manager.commonGroup).empty());
  manager.closeTrpClient();
}

TEST_F(Connect, FailedListingFallsBackToTrp) {
  const std::string address = ohmlane_test::claimLoopbackHost();
  emulator::PqmHost pqm;
  // The card is there so that a listing that did succeed would show up as a card node and fail the
  // test.
  pqm.addCard("slot1_1", emulator::PqmCard());
  emulator::HttpFault fault;
  // Status 500 on the listing path makes the HTTP attempt fail although the host accepts
  // connections. Port 80 is used below because the descriptor names no port, and the TRP server
  // shares the address so the fall-back finds it.
  fault.path = "/card/";
  fault.status = 500;
  pqm.server().addFault(fault);
  pqm.start(address, 80);
  emulator::TrpServer trpServer(address, {3, 5});
  trpServer.start();

  connect("TCPIP0::" + address + "::INSTR");
  EXPECT_EQ(manager.nodes, (Strings{address + "/3/", address + "/5/"}));
  EXPECT_TRUE(manager.cardNames.empty());
  EXPECT_EQ(manager.trpHosts, (Strings{address}));
  // The host is the address at position 0, so the id is 100 * 0 + 5, against 105 for the same slot
  // on a second host.
  EXPECT_EQ(manager.nodeInfo.at(address + "/5/").id, 5);
  EXPECT_TRUE(manager.getAddressGroup(manager.allNodesGroup).empty());
  // This fixture has no TearDown, and the server is local to the test, so the client is closed
  // before the server goes out of scope.
  manager.closeTrpClient();
}

TEST_F(Connect, TrpHostWithoutModules) {
  const std::string address = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer trpServer(address, {});
  trpServer.start();
  // The TRP server answers but reports no slots. The address remains listed after the error, while
  // no client stays open.
  expectInternal([&] { connect("TCPIP0::" + address + "::INSTR"); }, error_codes::noModules,
                 "No modules initialized.");
  EXPECT_EQ(manager.addresses, (Strings{address}));
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(Connect, HttpHostWithoutCards) {
  emulator::PqmHost pqm;
  pqm.start(ohmlane_test::claimLoopbackHost(), 0);
  // A reachable host with an empty card list ends in the same error as a TRP host without modules.
  expectInternal([&] { connect("TCPIP0::" + pqm.hostPort() + "::INSTR"); }, error_codes::noModules,
                 "No modules initialized.");
}

TEST_F(Connect, CardOfAnotherFamilyNamedByItsSlot) {
  emulator::PqmHost pqm;
  emulator::PqmCard card;
  // The card exists in the requested slot, but its module family is not one the driver handles.
  // The result is unsupportedModel with the slot's name in the message, not the general noModules.
  card.module = "dmm";
  pqm.addCard("slot2_1", card);
  pqm.start(ohmlane_test::claimLoopbackHost(), 0);
  expectInternal([&] { connect("TCPIP0::" + pqm.hostPort() + "::slot2_1::INSTR"); }, error_codes::unsupportedModel,
                 "The device at the specified slot (slot2_1) is not a model supported by this driver.");
}

}  // namespace
