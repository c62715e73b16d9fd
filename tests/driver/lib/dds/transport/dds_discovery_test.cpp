// Card discovery over DDS: by listing, by slot list, the module check, and
// the hosts handed back for TRP.
#include <gtest/gtest.h>

#include "driver/lib/dds/dds_fixture.h"

namespace {

using namespace dds_test;

// The rows fix the sort rule: the part before the underscore compares as text, so "slot10" comes
// before "slot2", while number suffixes after it compare by value, so 2 comes before 12. A suffix
// that is no number goes ahead of a number. Equal names give false, as a sort needs from its
// ordering.
TEST(CompareNodeNames, Order) {
  const struct {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {"slot3_2", "slot3_12", true},  {"slot3_12", "slot3_2", false}, {"slot10_1", "slot2_1", true},
      {"inst0", "slot3_2", true},     {"slot1_x", "slot1_1", true},   {"platform", "inst0", false},
      {"slot1_1", "slot1_1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_node_names(c.a, c.b), c.before) << c.a << " < " << c.b;
}

class DdsDiscovery : public DdsTransportTest {
protected:
  struct Found {
    std::deque<std::string> trpHosts, trpSlots;
  };
  // Sets the manager's addresses as well as passing the hosts to discoverCards, so a handshake run
  // from within discovery has the same hosts to work on. Entry i of slots belongs to entry i of
  // hosts, and an empty entry asks for the host's listing.
  Found discover(const std::deque<std::string>& hosts, const std::deque<std::string>& slots) {
    Found f;
    mgr->addresses = hosts;
    mgr->discoverCards(hosts, slots, f.trpHosts, f.trpSlots);
    return f;
  }
};

TEST_F(DdsDiscovery, ListingSortedAndOtherHostsToTrp) {
  INSIDE_NAMESPACE();
  serve(60, {5, 6}, {{"slot3_12", "PQM-2104"}, {"slot3_2", "PQM-2104"}, {"inst0", "PQM-2104"}, {"slot1_inst2", "PQM-2104"}});
  emu->http(host(5))->setExtraListing({"platform"});
  emu->http(host(6))->editCard("inst0", [](emulator::PqmCard& c) { c.module = "other"; });
  makeManager();
  const Found f = discover({host(5), host(6), host(9)}, {"", "", "4"});
  // Nodes stay grouped by host in the order given and are sorted only within a host. The list is
  // not a set: slot1_inst2 is expected twice per host. The extra "platform" entry of host 5 yields
  // no node.
  EXPECT_EQ(mgr->nodes, (std::deque<std::string>{
                            host(5) + "/card/inst0/", host(5) + "/card/slot1_inst2/", host(5) + "/card/slot1_inst2/",
                            host(5) + "/card/slot3_2/", host(5) + "/card/slot3_12/",
                            // host 6's inst0 is another module: skipped
                            host(6) + "/card/slot1_inst2/", host(6) + "/card/slot1_inst2/",
                            host(6) + "/card/slot3_2/", host(6) + "/card/slot3_12/"}));
  EXPECT_EQ(mgr->cardNames.at(host(5) + "/card/slot3_2/"), "slot3_2");
  EXPECT_EQ(mgr->cardModules.at(host(5) + "/card/inst0/"), "ohmlane");
  EXPECT_EQ(f.trpHosts, std::deque<std::string>{host(9)}) << "not a DDS host";
  EXPECT_EQ(f.trpSlots, std::deque<std::string>{"4"});
  EXPECT_TRUE(mgr->handshakeDone);
  EXPECT_EQ(mgr->readyHosts, (std::deque<std::string>{host(5), host(6)}));
}

TEST_F(DdsDiscovery, SlotLists) {
  INSIDE_NAMESPACE();
  serve(61, {5, 6}, {{"1", "PQM-2104"}, {"2", "PQM-2104"}, {"3", "PQM-2104"}});
  emu->http(host(6))->editCard("3", [](emulator::PqmCard& c) { c.module = "other"; });
  makeManager();
  // Both hosts are reset up front, because each discover call below narrows the manager's
  // addresses to a single host.
  mgr->resetNodes({host(5), host(6)});
  Found f = discover({host(5)}, {"1,2"});
  EXPECT_EQ(mgr->nodes, (std::deque<std::string>{host(5) + "/card/1/", host(5) + "/card/2/"}));
  EXPECT_TRUE(f.trpHosts.empty());

  mgr->clear();
  // A listing skips a card of another module, but a slot the caller named must raise an error.
  // Slot 1 is a good card, so the error has to name slot 3.
  try {
    discover({host(6)}, {"1,3"});
    FAIL() << "slot 3 holds another module";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, static_cast<int32_t>(0x80044013u));
    EXPECT_EQ(e.message, "The device at the specified slot (3) is not a model supported by this driver.");
  }

  // The first slot brings nothing: the host goes to TRP at once.
  mgr->clear();
  // Slot 1 does exist on host 5, so the empty node list shows that the walk stops at the missing
  // slot 7. The slot text is handed on whole, "7,1", for TRP to use.
  f = discover({host(5)}, {"7,1"});
  EXPECT_TRUE(mgr->nodes.empty());
  EXPECT_EQ(f.trpHosts, std::deque<std::string>{host(5)});
  EXPECT_EQ(f.trpSlots, std::deque<std::string>{"7,1"});
}

// DDS folds every run of "/" into one: a host ending in "//" still reads
// "<host>/card" and "<host>/card/<slot>/". HTTP folds one pair at a time
// instead (HttpDiscovery.HostEndingInTwoSlashesFoldsOnePairOnly).
TEST_F(DdsDiscovery, HostEndingInTwoSlashesFoldsEveryRun) {
  INSIDE_NAMESPACE();
  serve(62, {5});
  makeManager();
  mgr->resetNodes({host(5)});
  Found f;
  // Called directly and not through discover(), which would also put the slashed text into the
  // manager's addresses. The handshake above used the plain host.
  mgr->discoverCards({host(5) + "//"}, {""}, f.trpHosts, f.trpSlots);
  EXPECT_EQ(mgr->nodes, std::deque<std::string>{host(5) + "/card/slot1_1/"});
  EXPECT_EQ(mgr->cardNames.at(host(5) + "/card/slot1_1/"), "slot1_1");
  EXPECT_TRUE(f.trpHosts.empty());

  mgr->clear();
  mgr->discoverCards({host(5) + "//"}, {"slot1_1"}, f.trpHosts, f.trpSlots);
  EXPECT_EQ(mgr->nodes, std::deque<std::string>{host(5) + "/card/slot1_1/"});
  EXPECT_TRUE(f.trpHosts.empty());
}

}  // namespace

namespace {

// The list is what stands in the parentheses that follow "args", up to the first ")" or the end of
// the text. Without such a parenthesis the whole message is split at its commas, as in "(1,2)
// args", which gives "(1" and "2) args". Empty items and leading blanks are kept. Short results
// are filled with empty strings to five entries, so a caller can index the first five; longer ones
// are not cut, as the six-item row shows.
TEST(RemoteErrorArguments, Table) {
  using List = std::vector<std::string>;
  const struct {
    const char* message;
    List expected;
  } cases[] = {
      {"bad args(3,relay)", {"3", "relay", "", "", ""}},
      {"args (a,,b) more (x)", {"a", "", "b", "", ""}},
      {"no list here", {"no list here", "", "", "", ""}},
      {"args without parenthesis, a", {"args without parenthesis", " a", "", "", ""}},
      {"args(open,end", {"open", "end", "", "", ""}},
      {"(1,2) args", {"(1", "2) args", "", "", ""}},
      {"args(1,2,3,4,5,6)", {"1", "2", "3", "4", "5", "6"}},
      {"", {"", "", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(remoteErrorArguments(c.message), c.expected) << c.message;
}

}  // namespace
