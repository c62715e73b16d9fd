// The HTTP transport's reads, writes and address groups against an
// emulated PQM host.
#include <gtest/gtest.h>

#include <string>

#include "comm/http_client_manager.h"
#include "zelm/zelm_transfer_errors.h"
#include "driver/lib/comm/client_manager_fakes.h"
#include "emulator/pqm_host.h"
#include "support/loopback.h"

namespace {

using ohmlane_test::TestOwner;
using Strings = std::deque<std::string>;

// Starts an emulated host with three cards for each test and keeps their node paths in cards. The
// manager is declared after the owner it points to, so it is destroyed first.
class HttpManager : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"slot1_1", "slot2_1", "slot3_1"}) {
      emulator::PqmCard card("PQM-2104");
      // Each serial contains its card's name, so a value read back tells which card answered.
      card.serial = std::string("S-") + name;
      pqm.addCard(name, card);
    }
    pqm.start(ohmlane_test::claimLoopbackHost(), 0);
    // Built after start, which is what receives the host address. Each entry ends in "/", so tests
    // append a leaf such as "common/serial" directly. The order, slot1_1 to slot3_1, is what the
    // indices in the tests rely on.
    for (const char* name : {"slot1_1", "slot2_1", "slot3_1"}) cards.push_back(pqm.hostPort() + "/card/" + name + "/");
  }

  // Reads the emulator's own state, without going through the manager.
  std::string serialOf(const std::string& card) { return pqm.card(card).serial; }

  emulator::PqmHost pqm;
  Strings cards;
  TestOwner owner;
  HTTPClientManager manager{&owner};
};

TEST_F(HttpManager, GroupNumbersRestartAfterClear) {
  EXPECT_EQ(manager.addAddressGroup(cards), 0);
  // A group without prefixes still takes a number.
  EXPECT_EQ(manager.addAddressGroup({}), 1);
  EXPECT_EQ(manager.getAddressGroup(0), cards);
  // Filled by hand, so that clear has node lists to empty without running a discovery.
  manager.nodes = cards;
  manager.cardNames[cards[0]] = "slot1_1";
  manager.clear();
  EXPECT_TRUE(manager.nodes.empty());
  EXPECT_TRUE(manager.cardNames.empty());
  // Getting 0 again shows that the groups were dropped too, not just the node lists.
  EXPECT_EQ(manager.addAddressGroup(cards), 0);
}

TEST_F(HttpManager, UnknownGroupCarriesItsNumber) {
  manager.addAddressGroup(cards);
  // Only group 0 exists here, so these are one below the range, the first past its end and one
  // well beyond it.
  for (int32_t group : {-1, 1, 7}) {
    try {
      manager.getAddressGroup(group);
      ADD_FAILURE() << group;
    } catch (const zelm::BadTransfer& e) {
      // The error's code set holds the offending group number itself, and the text repeats it.
      EXPECT_EQ(e.codes(), std::set<int32_t>{group});
      EXPECT_EQ(std::string(e.what()), "invalid address group (" + std::to_string(group) + ")");
    }
  }
}

TEST_F(HttpManager, GroupReadsComeBackInPrefixOrder) {
  const int32_t group = manager.addAddressGroup(cards);
  ClientManager::Values values;
  manager.getGroup(group, "common/serial", values);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].asString(), "S-slot1_1");
  EXPECT_EQ(values[1].asString(), "S-slot2_1");
  EXPECT_EQ(values[2].asString(), "S-slot3_1");

  const int32_t empty = manager.addAddressGroup({});
  // Registering an empty group is accepted; the error comes when it is read, instead of an empty
  // result.
  EXPECT_THROW(manager.getGroup(empty, "common/serial", values), zelm::EmptyTransfer);

  zelm::Object one;
  // The filter may be a part of the prefix: "slot2" picks the slot2_1 card, and its value arrives
  // as a single object.
  manager.getGroupFiltered(group, "slot2", "common/serial", one);
  EXPECT_EQ(one.asString(), "S-slot2_1");

  ClientManager::Values two;
  manager.getGroupPaths(group, {"common/serial", "common/vendor"}, two);
  // Two leaves for three cards give six values, ordered leaf by leaf: indices 0 to 2 are the
  // serials, 3 to 5 the vendors. Index 2 is therefore the third card's serial and index 3 the
  // first card's vendor.
  ASSERT_EQ(two.size(), 6u);
  EXPECT_EQ(two[2].asString(), "S-slot3_1");
  EXPECT_EQ(two[3].asString(), "QTL Instruments Corporation");
}

TEST_F(HttpManager, SuffixedReadsFollowTheNodes) {
  ClientManager::Values values;
  // The nodes are passed in reverse to show that results follow the argument's order, not the slot
  // order.
  manager.getSuffixed({cards[1], cards[0]}, "common/serial", values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].asString(), "S-slot2_1");
  EXPECT_EQ(values[1].asString(), "S-slot1_1");
}

TEST_F(HttpManager, SingleReadsAndWrites) {
  zelm::Object value;
  manager.get(cards[0] + "ohmlane/channels/CH1/resistance", value);
  EXPECT_EQ(value.type(), zelm::Object::REAL);
  manager.set(cards[0] + "ohmlane/channels/CH1/resistance", zelm::Object(250.5));
  manager.get(cards[0] + "ohmlane/channels/CH1/resistance", value);
  EXPECT_EQ(value.asReal(), 250.5);
  // Checked in the emulator as well as by reading back, so the value is known to have reached the
  // card. CH1 is index 0 of channels.
  EXPECT_EQ(pqm.card("slot1_1").channels[0].resistance, 250.5);

  ClientManager::Values values;
  manager.getPathValues(cards[0] + "common/serial", values);
  // Even a single path fills a list here, with one element.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].asString(), "S-slot1_1");
}

TEST_F(HttpManager, GroupWrites) {
  const int32_t group = manager.addAddressGroup(cards);
  const std::string leaf = "ohmlane/channels/CH2/resistance";
  // One value goes to every card of the group.
  manager.setGroupValue(group, leaf, zelm::Object(10.0));
  for (const char* c : {"slot1_1", "slot2_1", "slot3_1"}) EXPECT_EQ(pqm.card(c).channels[1].resistance, 10.0) << c;
  // One value per card, in prefix order, so slot3_1 receives 3.0.
  manager.setGroup(group, leaf, {zelm::Object(1.0), zelm::Object(2.0), zelm::Object(3.0)});
  EXPECT_EQ(pqm.card("slot3_1").channels[1].resistance, 3.0);
  manager.setGroupFiltered(group, "slot2_1", leaf, zelm::Object(22.0));
  // Still 1.0 from the setGroup call, which shows that the filtered write left the other card
  // alone.
  EXPECT_EQ(pqm.card("slot1_1").channels[1].resistance, 1.0);
  EXPECT_EQ(pqm.card("slot2_1").channels[1].resistance, 22.0);
  manager.setGroupPathsValue(group, {leaf, "ohmlane/channels/CH3/resistance"}, zelm::Object(5.0));
  EXPECT_EQ(pqm.card("slot2_1").channels[2].resistance, 5.0);
  // One leaf for three cards takes three values; the second, 8.0, belongs to slot2_1.
  manager.setGroupPaths(group, {leaf}, {zelm::Object(7.0), zelm::Object(8.0), zelm::Object(9.0)});
  EXPECT_EQ(pqm.card("slot2_1").channels[1].resistance, 8.0);
}

TEST_F(HttpManager, PathWrites) {
  const std::string r1 = cards[0] + "ohmlane/channels/CH1/resistance";
  const std::string r2 = cards[1] + "ohmlane/channels/CH1/resistance";
  // Paths and values pair up by position, so the second card gets 12.0.
  manager.setPaths({r1, r2}, {zelm::Object(11.0), zelm::Object(12.0)});
  EXPECT_EQ(pqm.card("slot2_1").channels[0].resistance, 12.0);
  manager.setPathsValue({r1, r2}, zelm::Object(13.0));
  EXPECT_EQ(pqm.card("slot1_1").channels[0].resistance, 13.0);
  manager.setPathValues(r1, {zelm::Object(14.0)});
  EXPECT_EQ(pqm.card("slot1_1").channels[0].resistance, 14.0);
  // The node and the suffix are joined to form each path; checking the last node shows that the
  // write goes beyond the first.
  manager.setSuffixedValue({cards[0], cards[2]}, "ohmlane/channels/CH4/resistance", zelm::Object(4.5));
  EXPECT_EQ(pqm.card("slot3_1").channels[3].resistance, 4.5);
}

TEST_F(HttpManager, QueueOfAPathIsTheClientsCardQueue) {
  const std::string path = cards[0] + "common/serial";
  // Compares addresses: both calls must return the very same queue object, not merely an equal
  // one.
  EXPECT_EQ(&manager.queueFor(path), &manager.client.queueFor(path));
}

}  // namespace
