// HTTP card discovery against emulated PQM hosts: listings, slot lists,
// module families, unusable listing names and hosts handed to TRP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "comm/http_client_manager.h"
#include "driver/lib/comm/client_manager_fakes.h"
#include "emulator/pqm_host.h"
#include "support/loopback.h"

namespace {

using ohmlane_test::expectInternal;
using ohmlane_test::TestOwner;
using Strings = std::deque<std::string>;

// Each test gets a fresh emulated host with two cards, a fresh manager and two empty TRP lists.
// Tests run discover, then check both sides: what the manager recorded and which paths the
// emulator was asked for.
class HttpDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    pqm.addCard("slot1_1", emulator::PqmCard("PQM-2104"));
    pqm.addCard("slot2_1", emulator::PqmCard("PQM-2108"));
    pqm.start(ohmlane_test::claimLoopbackHost(), 0);
    host = pqm.hostPort();
  }

  // The request targets the emulator has seen: the first `ordered` in
  // order, the rest (a batch that runs in parallel) sorted.
  std::vector<std::string> targets(std::size_t ordered = 1) {
    std::vector<std::string> t;
    for (const auto& r : pqm.server().requests()) t.push_back(r.target);
    // Parallel requests arrive in no fixed order, so they are sorted to make the comparison
    // stable. The size is tested first because begin() + ordered would lie past the end of a
    // shorter list.
    if (t.size() > ordered) std::sort(t.begin() + static_cast<std::ptrdiff_t>(ordered), t.end());
    return t;
  }

  void discover(const Strings& hosts, const Strings& lists) { manager.discoverCards(hosts, lists, trpHosts, trpLists); }

  emulator::PqmHost pqm;
  std::string host;
  TestOwner owner;
  // Declared after owner, whose address it takes: members are destroyed in reverse order, so the
  // manager goes before its owner.
  HTTPClientManager manager{&owner};
  Strings trpHosts;
  Strings trpLists;
};

TEST_F(HttpDiscovery, ListingFindsTheCards) {
  discover({host}, {""});
  const std::string c1 = host + "/card/slot1_1/";
  const std::string c2 = host + "/card/slot2_1/";
  EXPECT_EQ(manager.nodes, (Strings{c1, c2}));
  EXPECT_EQ(manager.cardNames, (std::map<std::string, std::string>{{c1, "slot1_1"}, {c2, "slot2_1"}}));
  EXPECT_EQ(manager.cardModules, (std::map<std::string, std::string>{{c1, "ohmlane"}, {c2, "ohmlane"}}));
  EXPECT_TRUE(trpHosts.empty());
  EXPECT_TRUE(trpLists.empty());
  // One listing, then every card's directory.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/card/", "/card/slot1_1/", "/card/slot2_1/"}));
}

TEST_F(HttpDiscovery, ListingEntriesThatAreNotPlainNamesAreSkipped) {
  using namespace std::string_literals;
  // The entries break the form in different ways: no slash at the end (platform), a second slash,
  // dots that climb, URL characters, spaces, control bytes, non-ASCII. The s suffix keeps the text
  // behind the NUL byte, which a plain literal would lose.
  pqm.setExtraListing({"platform", "/", "../", "a/b/", "slot3_1//", "x?y/", "x#y/", "p%2e%2e/", "up..x/", "./", "..",
                       "slot4_1\r\nX: y/", "slot 5_1/", "slot5_1\0/x/"s, "slot6_1\t/", "slot7_1\x7f/", "sl\xc3\xb6t/"});
  discover({host}, {""});
  EXPECT_EQ(manager.nodes, (Strings{host + "/card/slot1_1/", host + "/card/slot2_1/"}));
  EXPECT_EQ(manager.cardNames.size(), 2u);
  // No path was ever built from those names.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/card/", "/card/slot1_1/", "/card/slot2_1/"}));
}

TEST_F(HttpDiscovery, PlainCardNames) {
  // One dot inside a name is allowed (a.b), but two in a row are not, even at its end (x..).
  for (const char* name : {"slot1_1", "inst0", "a.b", "x-y", "CARD"}) EXPECT_TRUE(isPlainCardName(name)) << name;
  for (const char* name : {"", ".", "..", "a/b", "a/", "../x", "x..", "a?b", "a#b", "a%2f", "a b", " a", "a\r\n",
                           "a\tb", "a\x7f", "\xc3\xb6"})
    EXPECT_FALSE(isPlainCardName(name)) << name;
  using namespace std::string_literals;
  // Without the s suffix the text would end at the NUL and only slot1 would be tested.
  EXPECT_FALSE(isPlainCardName("slot1\0_1"s));
}

TEST_F(HttpDiscovery, CardOfAnotherFamily) {
  pqm.editCard("slot2_1", [](emulator::PqmCard& c) { c.module = "dmm"; });
  discover({host}, {""});
  EXPECT_EQ(manager.nodes, (Strings{host + "/card/slot1_1/"}));

  // The listing passes over the other family's card without an error, but naming that card in the
  // slot list is one. The second manager starts without the node found above.
  TestOwner o;
  HTTPClientManager named(&o);
  Strings th;
  Strings tl;
  expectInternal([&] { named.discoverCards({host}, {"slot1_1,slot2_1"}, th, tl); }, error_codes::unsupportedModel,
                 "The device at the specified slot (slot2_1) is not a model supported by this driver.");
}

TEST_F(HttpDiscovery, SlotNumbersNameCards) {
  pqm.addCard("slot0_3", emulator::PqmCard());
  pqm.addCard("slot2_3", emulator::PqmCard());
  // A slot number is split by hundreds: 3 is 0 * 100 + 3 and becomes slot0_3, 203 is 2 * 100 + 3
  // and becomes slot2_3.
  discover({host}, {"3,203"});
  EXPECT_EQ(manager.nodes, (Strings{host + "/card/slot0_3/", host + "/card/slot2_3/"}));
  EXPECT_EQ(manager.cardNames.at(host + "/card/slot2_3/"), "slot2_3");
  EXPECT_TRUE(trpHosts.empty());
  // Each named slot is asked for twice: first one by one in list order, then again in the batch.
  // That makes two ordered targets here instead of one.
  EXPECT_EQ(targets(2), (std::vector<std::string>{"/card/slot0_3/", "/card/slot2_3/", "/card/slot0_3/", "/card/slot2_3/"}));
}

TEST_F(HttpDiscovery, MissingSlotHandsTheHostToTrpAndKeepsTheCardsFound) {
  pqm.addCard("slot0_3", emulator::PqmCard());
  discover({host}, {"3,5,7"});
  EXPECT_EQ(manager.nodes, (Strings{host + "/card/slot0_3/"}));
  EXPECT_EQ(trpHosts, (Strings{host}));
  // The list is handed on whole, not cut down to 5,7, so slot 3 is both a node and part of the TRP
  // list.
  EXPECT_EQ(trpLists, (Strings{"3,5,7"}));
  // Slot 7 is not asked for once slot 5 failed.
  const auto t = targets();
  EXPECT_EQ(std::count(t.begin(), t.end(), "/card/slot0_7/"), 0);
}

TEST_F(HttpDiscovery, FailedListingHandsTheHostToTrp) {
  emulator::HttpFault fault;
  fault.path = "/card/";
  fault.status = 500;
  pqm.server().addFault(fault);
  discover({host}, {""});
  EXPECT_TRUE(manager.nodes.empty());
  EXPECT_EQ(trpHosts, (Strings{host}));
  EXPECT_EQ(trpLists, (Strings{""}));
}

TEST_F(HttpDiscovery, SilentHostGoesToTrpAndTheNextHostIsStillFound) {
  // Nothing listens there: the connection is refused at once.
  const std::string silent = ohmlane_test::claimLoopbackHost() + ":8";
  discover({silent, host}, {"", ""});
  EXPECT_EQ(trpHosts, (Strings{silent}));
  EXPECT_EQ(trpLists, (Strings{""}));
  EXPECT_EQ(manager.nodes.size(), 2u);
}

TEST_F(HttpDiscovery, EmptyListingIsNoModules) {
  pqm.removeCard("slot1_1");
  pqm.removeCard("slot2_1");
  // Unlike a failed listing, one that answers without cards gives no reason to try TRP, so with no
  // node found the discovery ends in an error.
  expectInternal([&] { discover({host}, {""}); }, error_codes::noModules, "No modules initialized.");
}

TEST_F(HttpDiscovery, EmptyListingAfterAHostWithCardsIsFine) {
  emulator::PqmHost empty;
  empty.start(ohmlane_test::claimLoopbackHost(), 0);
  discover({host, empty.hostPort()}, {"", ""});
  EXPECT_EQ(manager.nodes.size(), 2u);
}

TEST_F(HttpDiscovery, HostEndingInSlashListsWithOneSlash) {
  // Host and path join as host//card/, and the double slash is folded to one, so the nodes equal
  // those of a host without the slash.
  discover({host + "/"}, {""});
  EXPECT_EQ(manager.nodes, (Strings{host + "/card/slot1_1/", host + "/card/slot2_1/"}));
  EXPECT_EQ(targets().front(), "/card/");
}

// HTTP folds "//" in one pass: a host ending in "//" lists at "//card/"
// (which this host does not serve, so it goes to TRP). DDS folds every run
// instead (DdsDiscovery.HostEndingInTwoSlashesFoldsEveryRun).
TEST_F(HttpDiscovery, HostEndingInTwoSlashesFoldsOnePairOnly) {
  discover({host + "//"}, {""});
  EXPECT_EQ(targets().front(), "//card/");
  EXPECT_TRUE(manager.nodes.empty());
  EXPECT_EQ(trpHosts, (Strings{host + "//"}));
}

TEST_F(HttpDiscovery, SlotPieceThatIsNoNumber) {
  // Unlike a missing slot, text that names no slot makes the call throw instead of handing the
  // host to TRP.
  expectInternal([&] { discover({host}, {"abc"}); }, error_codes::unknownOptionValue,
                 "The abc value in the option string is unknown.");
}

TEST_F(HttpDiscovery, NothingAnswersNoNodeBothListsFilled) {
  const std::string a = ohmlane_test::claimLoopbackHost() + ":8";
  const std::string b = ohmlane_test::claimLoopbackHost() + ":8";
  // No node is found, yet there is no error as for an empty listing, because both hosts are still
  // left for TRP.
  discover({a, b}, {"", "1,2"});
  EXPECT_TRUE(manager.nodes.empty());
  EXPECT_EQ(trpHosts, (Strings{a, b}));
  EXPECT_EQ(trpLists, (Strings{"", "1,2"}));
}

TEST_F(HttpDiscovery, UsesItsOwnClient) {
  // If discovery added its groups to this client, the second index would be more than one above
  // this one.
  const int32_t before = manager.addAddressGroup({host + "/"});
  discover({host}, {""});
  // The session client's groups are untouched: the next group follows on.
  EXPECT_EQ(manager.addAddressGroup({host + "/x/"}), before + 1);
}

}  // namespace
