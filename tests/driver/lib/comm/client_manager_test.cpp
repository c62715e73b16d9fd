// The transport-independent part of ClientManager over a fake transport:
// node groups, node lookup, address bookkeeping, numbering, the TRP time-out,
// and connect's item handling, errors and simulated sessions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trp/trp.h"
#include "comm/net_address.h"
#include "driver/lib/comm/client_manager_fakes.h"

namespace {

using ohmlane_test::FakeClientManager;
using ohmlane_test::expectInternal;
using ohmlane_test::TestOwner;
using Strings = std::deque<std::string>;

// Drives a fake client manager and checks the tables it fills: nodes, addresses, TRP connection
// indexes, ids and address groups. The early tests fill those tables by hand and call one lookup
// or numbering step at a time; the later ones call connect, which turns resource strings into
// hosts and slot lists, lets a replaceable discovery hook add nodes, and then numbers and groups
// them. In simulated sessions the nodes come from slot lists instead of discovery. Manager and
// owner share the slot lists and options, so these must be set before connect runs.
class ClientManagerBase : public ::testing::Test {
 protected:
  TestOwner owner;
  FakeClientManager manager{&owner};

  // Registers a node in the form "host/slot/", so ("h", "3") gives "h/3/". It leaves trpIndex and
  // addresses untouched, so a test that needs a connection index has to add one itself.
  void addTrpNode(const std::string& host, const std::string& slot) {
    const std::string node = host + "/" + slot + "/";
    manager.nodes.push_back(node);
    manager.trpNodes.emplace(node, slot);
  }
};

// What the session and instrument layers ask of their nodes: a TRP module
// without a connection index is a TRP node all the same, but has no
// connection to use.
TEST_F(ClientManagerBase, TheSessionsViewOfItsNodes) {
  EXPECT_FALSE(manager.hasCards());
  addTrpNode("h", "3");
  manager.addCard("h", "slot1_1");
  addTrpNode("g", "5");
  // Just one of the two TRP nodes gets an index, so g/5/ stands for a module that is known but has
  // no connection.
  manager.trpIndex.emplace("h/3/", 0);
  EXPECT_TRUE(manager.hasCards());

  struct Case {
    std::string node;
    bool card, trp;
    std::optional<int32_t> connection;
    const char* slot;
  };
  const Case cases[] = {
      {"h/3/", false, true, 0, "3"},
      {"h/card/slot1_1/", true, false, std::nullopt, "slot1_1"},
      {"g/5/", false, true, std::nullopt, "5"},
      {"x/7/", false, false, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(manager.isCard(c.node), c.card);
    EXPECT_EQ(manager.isTrpNode(c.node), c.trp);
    EXPECT_EQ(manager.trpConnection(c.node), c.connection);
    const std::string* slot = manager.slotText(c.node);
    // Comparing the null states first, and stopping on a mismatch, keeps the dereference below
    // from touching a null pointer. A node in neither table, such as x/7/, yields null rather than
    // an empty text.
    ASSERT_EQ(slot == nullptr, c.slot == nullptr);
    if (slot != nullptr) {
      EXPECT_EQ(*slot, c.slot);
    }
  }
  using Entry = std::pair<std::string, int32_t>;
  // The order is that of manager.nodes, not of the sorted maps: h/3/ was added before g/5/,
  // although g sorts first. The card between them is left out, and a missing index is reported as
  // -1.
  EXPECT_EQ(manager.trpNodesInOrder(), (std::vector<Entry>{{"h/3/", 0}, {"g/5/", -1}}));
}

TEST_F(ClientManagerBase, NodeGroupsLeaveOutTrpNodesAndFoldDoubleSlashes) {
  manager.addCard("h", "slot1_1");
  addTrpNode("h", "3");
  manager.addCard("g", "slot2_1");
  // Nodes already end in a slash, so plain joining would give h/card/slot1_1//common/. The group
  // stores the folded form, with a single slash.
  const int32_t all = manager.addAllNodesGroup("/common/");
  EXPECT_EQ(manager.getAddressGroup(all), (Strings{"h/card/slot1_1/common/", "g/card/slot2_1/common/"}));
  // The filter drops known TRP nodes and nothing else: h/3/ disappears, while x/card/a/, which was
  // never registered, stays. Entries keep the order of the argument, and the new group takes the
  // next number.
  const int32_t some = manager.addNodesGroup({"g/card/slot2_1/", "h/3/", "x/card/a/"}, "self_test/");
  EXPECT_EQ(some, all + 1);
  EXPECT_EQ(manager.getAddressGroup(some), (Strings{"g/card/slot2_1/self_test/", "x/card/a/self_test/"}));
}

// A node matches when its whole path, closing slash included, starts the text. The closing slash
// is what separates slot1_1 from slot1_10 and slot 3 from 30; without a match the result is an
// empty string.
TEST_F(ClientManagerBase, FindNodeMatchesWholeNodePaths) {
  manager.addCard("10.0.0.1", "slot1_1");
  manager.addCard("10.0.0.12", "slot1_1");
  addTrpNode("10.0.0.1", "3");
  struct Case {
    const char* text;
    const char* node;
  };
  for (const auto& c : std::vector<Case>{
           {"10.0.0.12/card/slot1_1/common/self_test/", "10.0.0.12/card/slot1_1/"},
           {"10.0.0.1/card/slot1_1/common/self_test/", "10.0.0.1/card/slot1_1/"},
           {"10.0.0.1/card/slot1_1/", "10.0.0.1/card/slot1_1/"},
           {"10.0.0.1/3/", "10.0.0.1/3/"},
           // The node text inside another path is not that node.
           {"110.0.0.1/card/slot1_1/common/", ""},
           {"x/10.0.0.1/3/", ""},
           {"10.0.0.1/30/", ""},
           {"10.0.0.1/card/slot1_10/", ""},
           {"", ""},
       }) {
    EXPECT_EQ(manager.findNode(c.text), c.node) << c.text;
  }
}

TEST_F(ClientManagerBase, AddressListsKeepEachEntryOnce) {
  // Addresses are compared as whole texts, so the same host with and without a port makes two
  // entries.
  for (const char* a : {"10.0.0.5", "10.0.0.5:8080", "10.0.0.5", "10.0.0.12"}) manager.addAddress(a);
  EXPECT_EQ(manager.addresses, (Strings{"10.0.0.5", "10.0.0.5:8080", "10.0.0.12"}));
  for (const char* a : {"10.0.0.5", "10.0.0.5:7117", "10.0.0.5/3/", "10.0.0.1", "10.0.0.12"}) manager.addTrpHost(a);
  EXPECT_EQ(manager.trpHosts, (Strings{"10.0.0.5", "10.0.0.1", "10.0.0.12"}));
}

TEST_F(ClientManagerBase, AssignNodeIdsKeepsTheFirstNodeOfAnId) {
  // Addresses are filled by hand because the position of a node's host in this list enters its id,
  // and addCard is used here without a connect that would fill them.
  manager.addresses = {"h", "g"};
  manager.addCard("h", "slot1_1");
  manager.addCard("h", "slot2_1");
  manager.addCard("g", "slot1_1");
  manager.addCard("g", "slot2_1");  // numbered 301 as well
  manager.assignNodeIds();
  ASSERT_EQ(manager.nodeInfo.size(), 4u);
  // The id is 100 times the fourth field plus the fifth: 100 * 3 + 1 = 301. The third field is the
  // node's position in manager.nodes, here the last of four.
  EXPECT_EQ(manager.nodeInfo.at("g/card/slot2_1/"), (NodeInfo{"g/card/slot2_1/", 301, 3, 3, 1}));
  // All four nodes keep their NodeInfo, but the two that share 301 get one entry in the reverse
  // map. The later node is thus found by path and not by id.
  EXPECT_EQ(manager.nodeById.size(), 3u);
  EXPECT_EQ(manager.nodeById.at(101), "h/card/slot1_1/");
  EXPECT_EQ(manager.nodeById.at(301), "g/card/slot1_1/");
}

TEST_F(ClientManagerBase, SuffixedOperationsAppendTheSuffixUnchanged) {
  ClientManager::Values values;
  manager.getSuffixed({"h/card/slot1_1/", "h/card/slot2_1/"}, "common/serial", values);
  EXPECT_EQ(manager.readPaths, (Strings{"h/card/slot1_1/common/serial", "h/card/slot2_1/common/serial"}));
  // The leading slash of the suffix survives as a double slash in the recorded path. Unlike the
  // address groups, these operations do no folding, so callers must pass a suffix without a
  // leading slash to get a clean path.
  manager.setSuffixedValue({"h/card/slot1_1/"}, "/x", zelm::Object(true));
  manager.setSuffixed({"h/3/"}, "y", {zelm::Object(1.5)});
  EXPECT_EQ(manager.writtenPaths, (Strings{"h/card/slot1_1//x", "h/3/y"}));
}

TEST_F(ClientManagerBase, TrpTimeoutWithoutClientDoesNothing) {
  manager.setTrpTimeoutMs(1500);
  // The start value -1 proves that the getter writes its output even without a client; an
  // untouched variable would fail the next check.
  int64_t ms = -1;
  manager.getTrpTimeoutMs(ms);
  EXPECT_EQ(ms, 0);
  EXPECT_EQ(manager.getTrpTimeout(), 0);
  EXPECT_EQ(manager.trpClient(), nullptr);
  manager.closeTrpClient();
}

TEST_F(ClientManagerBase, TrpTimeoutOfTheOpenClient) {
  TrpLineList input;
  TrpLineList ok;
  TrpLineList failed;
  ASSERT_EQ(trp_open(&manager.trp, TRP_FLAG_NO_LINES | TRP_FLAG_SIMULATE, &input, &ok, &failed), 0);
  // 25000 ms is what a freshly opened client reports, and what the zero and negative settings
  // below return to.
  EXPECT_EQ(manager.getTrpTimeout(), 25000);
  manager.setTrpTimeoutMs(1500);
  // The time-out is split into whole seconds and a remainder in nanoseconds: 1500 ms becomes 1 s
  // and 500 * 1000000 ns.
  EXPECT_EQ(manager.trp->timeoutSeconds, 1);
  EXPECT_EQ(manager.trp->timeoutNanoseconds, 500000000);
  int64_t ms = 0;
  manager.getTrpTimeoutMs(ms);
  EXPECT_EQ(ms, 1500);
  // A negative value and zero both select the default of 25000 ms instead of being stored. The
  // 1500 ms set before makes the change visible.
  manager.setTrpTimeout(-5);
  EXPECT_EQ(manager.getTrpTimeout(), 25000);
  manager.setTrpTimeout(0);
  EXPECT_EQ(manager.getTrpTimeout(), 25000);
  // 7 differs from the default, so the check after the failing call can tell a kept value from a
  // reset one.
  manager.setTrpTimeoutMs(7);
  // 2147483648 seconds is one more than a signed 32-bit number holds, so the setter throws. The
  // earlier value must survive the failure.
  expectInternal([&] { manager.setTrpTimeoutMs(int64_t{2147483648} * 1000); }, error_codes::internalError,
                 "An internal error has occurred: Failed to set TRP timeout.");
  EXPECT_EQ(manager.getTrpTimeout(), 7);
  // The seconds, 2147483647, just fit, so the setter accepts the value. In milliseconds it is far
  // beyond 32 bits, and getTrpTimeout then returns the largest 32-bit value rather than a wrapped
  // one.
  manager.setTrpTimeoutMs(int64_t{2147483647} * 1000 + 999);
  EXPECT_EQ(manager.getTrpTimeout(), 2147483647);
  manager.closeTrpClient();
  EXPECT_EQ(manager.trpClient(), nullptr);
}

// --- connect over the fake transport -------------------------------------

class ConnectItems : public ClientManagerBase {
 protected:
  // Replaces discovery with a stub that adds one card per host. Hosts and lists are parallel, so
  // lists[i] belongs to hosts[i]; a list such as "3" or "" does not start with "slot" and gives
  // slot1_1.
  void SetUp() override {
    // Every host gets one card named by its slot list, or slot1_1.
    manager.discovery = [](FakeClientManager& m, const Strings& hosts, const Strings& lists, Strings&, Strings&) {
      for (std::size_t i = 0; i < hosts.size(); ++i)
        m.addCard(hosts[i], lists[i].rfind("slot", 0) == 0 ? lists[i] : "slot1_1");
    };
  }
};

TEST_F(ConnectItems, HostsAndSlotListsReachTheDiscovery) {
  manager.connect({"TCPIP0::127.0.0.5::INSTR", "tcpip::127.0.0.6:8080::slot2_1::instr", "127.0.0.7::INST3"});
  EXPECT_EQ(manager.seenHosts, (Strings{"127.0.0.5", "127.0.0.6:8080", "127.0.0.7"}));
  // INSTR adds no slot list, slot2_1 passes through as it is, and INST3 becomes "3". Prefixes and
  // suffixes are accepted in either case.
  EXPECT_EQ(manager.seenSlotLists, (Strings{"", "slot2_1", "3"}));
  EXPECT_EQ(manager.addresses, (Strings{"127.0.0.5", "127.0.0.6:8080", "127.0.0.7"}));
  EXPECT_EQ(manager.nodes,
            (Strings{"127.0.0.5/card/slot1_1/", "127.0.0.6:8080/card/slot2_1/", "127.0.0.7/card/slot1_1/"}));
  EXPECT_EQ(manager.getAddressGroup(manager.allNodesGroup), manager.nodes);
  EXPECT_EQ(manager.getAddressGroup(manager.commonGroup),
            (Strings{"127.0.0.5/card/slot1_1/common/", "127.0.0.6:8080/card/slot2_1/common/",
                     "127.0.0.7/card/slot1_1/common/"}));
  EXPECT_EQ(manager.nodeInfo.at("127.0.0.6:8080/card/slot2_1/").id, 301);
  EXPECT_TRUE(manager.trpHosts.empty());
  EXPECT_EQ(manager.trpClient(), nullptr);
}

TEST_F(ConnectItems, DriverSetupSlotListsPairWithItemsWithoutSuffix) {
  // Driver setup lists are used up in order by the items that bring no suffix. The second item
  // supplies its own "3" and takes none, so "5" goes to the third.
  owner.slotLists = {"1,2", "5"};
  manager.connect({"127.0.0.5", "127.0.0.6::inst3", "127.0.0.7"});
  EXPECT_EQ(manager.seenSlotLists, (Strings{"1,2", "3", "5"}));
}

TEST_F(ConnectItems, RepeatedHostIsOneAddress) {
  manager.connect({"127.0.0.5::slot1_1", "127.0.0.5::slot2_1"});
  // Discovery still gets both items, since each carries a different slot. Merging them before
  // discovery would lose the second card.
  EXPECT_EQ(manager.seenHosts, (Strings{"127.0.0.5", "127.0.0.5"}));
  EXPECT_EQ(manager.addresses, (Strings{"127.0.0.5"}));
  // Both cards belong to address 0, so the second gets 201. Counting the repeated host as a new
  // address would shift its id.
  EXPECT_EQ(manager.nodeInfo.at("127.0.0.5/card/slot2_1/").id, 201);
}

TEST_F(ConnectItems, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> slotLists;
    Strings items;
    int32_t code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"BadInstance", {}, {"127.0.0.5::instx"}, error_codes::unknownResource, "Unknown resource."},
      {"InstanceOutOfRange", {}, {"127.0.0.5::inst3000000000"}, error_codes::unknownResource, "Unknown resource."},
      {"PortZero", {}, {"127.0.0.5:0"}, error_codes::unknownResource, "Unknown resource."},
      {"PortTooLarge", {}, {"TCPIP0::127.0.0.5:65536::INSTR"}, error_codes::unknownResource, "Unknown resource."},
      {"PortNotANumber", {}, {"127.0.0.5:http"}, error_codes::unknownResource, "Unknown resource."},
      {"EmptyHost", {}, {"127.0.0.5", ""}, error_codes::internalError,
       "An internal error has occurred: hostname unreachable."},
      {"MixedSlotStyles", {"1"}, {"127.0.0.5::slot2_1"}, error_codes::internalError,
       "An internal error has occurred: Cannot mix new-style and old-style slots string."},
      {"MoreItemsThanSlotLists", {"1"}, {"127.0.0.5", "127.0.0.6"}, error_codes::internalError,
       "An internal error has occurred: Slot/client lists were not the same length."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new owner and manager, so slot lists or addresses left by one failure
    // cannot influence the next. The owner is declared first because the manager holds a pointer
    // to it.
    TestOwner o;
    o.slotLists = c.slotLists;
    FakeClientManager m(&o);
    expectInternal([&] { m.connect(c.items); }, c.code, c.message);
  }
}

// An instance suffix may stand beside driver setup lists, whereas a slotN_M suffix is refused as a
// mix of styles. The unused list "1" raises no length error either.
TEST_F(ConnectItems, InstanceSuffixWithDriverSetupListsIsNoMix) {
  owner.slotLists = {"1"};
  manager.connect({"127.0.0.5::inst3"});
  EXPECT_EQ(manager.seenSlotLists, (Strings{"3"}));
}

TEST_F(ClientManagerBase, ConnectWithoutNodesFailsAfterFillingAddresses) {
  // This fixture installs no discovery stub, so no node is found. The error comes after the
  // addresses and the local address are stored, and both remain readable afterwards.
  expectInternal([&] { manager.connect({"127.0.0.5", "127.0.0.6"}); }, error_codes::noModules,
                 "No modules initialized.");
  EXPECT_EQ(manager.addresses, (Strings{"127.0.0.5", "127.0.0.6"}));
  EXPECT_EQ(manager.localAddress, firstLocalIPv4Address());
}

// --- simulated sessions ---------------------------------------------------

class SimulatedConnect : public ClientManagerBase {
 protected:
  void SetUp() override {
    // The flag is held in the owner's options and in the manager. Nothing here copies one to the
    // other, so both are set before connect.
    owner.options.simulate = true;
    manager.simulate = true;
  }
};

TEST_F(SimulatedConnect, SlotListsFromItems) {
  manager.connect({"sim::slot2_1", "sim::slot3_1"});
  // The items' slots are converted to numbers, 2 * 100 + 1 = 201 and 3 * 100 + 1 = 301, joined
  // into one list and written back to the owner. One list means one simulated host, SIM0.
  EXPECT_EQ(owner.slotLists, (std::vector<std::string>{"201,301"}));
  EXPECT_TRUE(manager.seenHosts.empty());  // no discovery
  EXPECT_EQ(manager.nodes, (Strings{"SIM0/201/", "SIM0/301/"}));
  EXPECT_EQ(manager.trpNodes, (std::map<std::string, std::string>{{"SIM0/201/", "201"}, {"SIM0/301/", "301"}}));
  EXPECT_EQ(manager.trpIndex, (std::map<std::string, int32_t>{{"SIM0/201/", 0}, {"SIM0/301/", 1}}));
  // The modules take indexes 0 and 1, and the host's platform takes the next one, 2, which both
  // nodes share.
  EXPECT_EQ(manager.trpPlatformIndex, (std::map<std::string, int32_t>{{"SIM0/201/", 2}, {"SIM0/301/", 2}}));
  EXPECT_EQ(manager.trpHosts, (Strings{"SIM0"}));
  EXPECT_EQ(manager.addresses, (Strings{"SIM0"}));
  // A simulated slot is not split into its parts: the address position 0 contributes nothing and
  // the slot 201 is the id, as 100 * 0 + 201.
  EXPECT_EQ(manager.nodeInfo.at("SIM0/201/"), (NodeInfo{"SIM0/201/", 201, 0, 0, 201}));
  EXPECT_EQ(manager.nodeInfo.at("SIM0/301/"), (NodeInfo{"SIM0/301/", 301, 1, 0, 301}));
  EXPECT_EQ(manager.nodeById, (std::map<int32_t, std::string>{{201, "SIM0/201/"}, {301, "SIM0/301/"}}));
  // Simulated nodes are TRP nodes, which groups leave out, so both groups exist but are empty.
  EXPECT_TRUE(manager.getAddressGroup(manager.allNodesGroup).empty());
  EXPECT_TRUE(manager.getAddressGroup(manager.commonGroup).empty());
  ASSERT_NE(manager.trpClient(), nullptr);
  // The simulated client answers without traffic.
  int index = 0;
  // The preset 5 shows that the reply leaves the variable alone: the call returns 0 and writes no
  // status.
  int32_t status = 5;
  EXPECT_EQ(trp_send_command(manager.trpClient(), 0, 0x7FFF0001u, ""), 0);
  EXPECT_EQ(trp_receive_reply(manager.trpClient(), &index, 0x8000FFFEu, "%4", &status), 0);
  EXPECT_EQ(status, 5);
  manager.closeTrpClient();
}

TEST_F(SimulatedConnect, DriverSetupListsMakeOneHostEach) {
  owner.slotLists = {"1,2", "5"};
  // Items are neither parsed nor resolved while simulating.
  manager.connect({"::instx", ""});
  EXPECT_EQ(manager.nodes, (Strings{"SIM0/1/", "SIM0/2/", "SIM1/5/"}));
  // Indexes run on across hosts, with a platform index after each host's modules: SIM0 uses 0 and
  // 1 plus 2 for its platform, so slot 5 of SIM1 gets 3 and its platform 4.
  EXPECT_EQ(manager.trpIndex.at("SIM1/5/"), 3);
  EXPECT_EQ(manager.trpPlatformIndex.at("SIM0/2/"), 2);
  EXPECT_EQ(manager.trpPlatformIndex.at("SIM1/5/"), 4);
  EXPECT_EQ(manager.trpHosts, (Strings{"SIM0", "SIM1"}));
  // SIM1 is the address at position 1, so the id is 100 * 1 + 5.
  EXPECT_EQ(manager.nodeInfo.at("SIM1/5/").id, 105);
  manager.closeTrpClient();
}

TEST_F(SimulatedConnect, NoSlotListsNoNodes) {
  // The item names no slot and the owner has no lists, so simulation has nothing to build nodes
  // from and ends in the same error as an empty discovery.
  expectInternal([&] { manager.connect({"sim"}); }, error_codes::noModules, "No modules initialized.");
}

TEST_F(SimulatedConnect, ReconnectClosesTheEarlierClient) {
  manager.connect({"sim::slot2_1"});
  manager.clear();
  // The first connect wrote its list "201" back to the owner. Left there, it would count as a
  // driver setup list for the second connect, which is meant to start from slot3_1 alone.
  owner.slotLists.clear();
  // The first client is closed, not lost (the leak checker sees it).
  manager.connect({"sim::slot3_1"});
  EXPECT_EQ(manager.nodes, (Strings{"SIM0/301/"}));
}

}  // namespace
