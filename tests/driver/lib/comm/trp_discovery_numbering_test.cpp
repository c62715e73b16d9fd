// Node numbering (ids from card names, TRP slot texts and address
// positions) and the slot lists a simulated session derives from its items.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "comm/node_numbering.h"

namespace {

struct Expected {
  std::string node;
  // In every row this is slot * 100 + instance: slot 2 and instance 1 give 201. Slot 0 with
  // instance 201 gives 201 too, so an id alone does not tell which pair it came from.
  int32_t id;
  // For a card named like slot1_1, the slot in the name plus the position of the node's address,
  // counted from 0: on the second address it is 1 + 1 = 2 before any raise.
  int32_t slot;
  // A name like inst0 counts from 0 and gets one added, so inst5 becomes 6; a TRP slot text is
  // taken as it is.
  int32_t instance;
};

// One row of the table: four inputs in the order numberNodes takes them, then one expected entry
// for each node.
struct NumberingCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores.
  const char* name;
  std::deque<std::string> nodes;
  // Keyed by node path. A node found neither here nor in trpNodes counts as unnamed.
  std::map<std::string, std::string> cardNames;
  std::map<std::string, std::string> trpNodes;
  std::deque<std::string> addresses;
  std::vector<Expected> expected;

  // GoogleTest finds this by argument-dependent lookup and prints the row's name for a failed case
  // instead of dumping its contents.
  friend void PrintTo(const NumberingCase& c, std::ostream* os) { *os << c.name; }
};

class NodeNumbering : public ::testing::TestWithParam<NumberingCase> {};

TEST_P(NodeNumbering, GivesIdsSlotsAndInstances) {
  const auto& c = GetParam();
  const auto infos = numberNodes(c.nodes, c.cardNames, c.trpNodes, c.addresses);
  // Must stop the test on a mismatch, as the loop reads expected at each index of infos.
  ASSERT_EQ(infos.size(), c.expected.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(c.expected[i].node);
    EXPECT_EQ(infos[i].node, c.expected[i].node);
    EXPECT_EQ(infos[i].index, static_cast<int32_t>(i));
    EXPECT_EQ(infos[i].slot, c.expected[i].slot);
    EXPECT_EQ(infos[i].instance, c.expected[i].instance);
    EXPECT_EQ(infos[i].id, c.expected[i].id);
  }
}

// Both hosts carry the same two card names, so their numbers can differ only through the address.
const std::string h1 = "10.0.0.5/card/slot1_1/";
const std::string h2 = "10.0.0.5/card/slot2_1/";
const std::string g1 = "10.0.0.6/card/slot1_1/";
const std::string g2 = "10.0.0.6/card/slot2_1/";

// The raise shows only for names like slot1_1. After slot 1, inst5 on the second address stays at
// slot 1, and after slot 2 the TRP slots 3 and 5 stay at 1. A single number is an instance, not a
// slot: slot4 gives slot 0 and instance 4, and the TRP text 201 gives slot 0 and instance 201. The
// name slot0_0 is numbered like an unnamed node, so as the third one it gets slot 2, instance 3
// and id 203.
INSTANTIATE_TEST_SUITE_P(
    Table, NodeNumbering,
    ::testing::Values(
        NumberingCase{"TwoCardsOneHost", {h1, h2}, {{h1, "slot1_1"}, {h2, "slot2_1"}}, {}, {"10.0.0.5"},
                      {{h1, 101, 1, 1}, {h2, 201, 2, 1}}},
        // The second host's slot1_1 gets slot 1 + 1 = 2, which is not above
        // the last slot assigned (2), so it is raised to 3.
        NumberingCase{"SecondHostRaisedAboveFirst",
                      {h1, h2, g1},
                      {{h1, "slot1_1"}, {h2, "slot2_1"}, {g1, "slot1_1"}},
                      {},
                      {"10.0.0.5", "10.0.0.6"},
                      {{h1, 101, 1, 1}, {h2, 201, 2, 1}, {g1, 301, 3, 1}}},
        // Only a change of address raises: the second card of the second host
        // keeps 2 + 1 = 3 and repeats the id 301.
        NumberingCase{"RaiseOnlyOnAddressChange",
                      {h1, h2, g1, g2},
                      {{h1, "slot1_1"}, {h2, "slot2_1"}, {g1, "slot1_1"}, {g2, "slot2_1"}},
                      {},
                      {"10.0.0.5", "10.0.0.6"},
                      {{h1, 101, 1, 1}, {h2, 201, 2, 1}, {g1, 301, 3, 1}, {g2, 301, 3, 1}}},
        NumberingCase{"InstZeroGetsInstanceOne",
                      {"10.0.0.5/card/inst0/"},
                      {{"10.0.0.5/card/inst0/", "inst0"}},
                      {},
                      {"10.0.0.5"},
                      {{"10.0.0.5/card/inst0/", 1, 0, 1}}},
        NumberingCase{"InstOnSecondAddress",
                      {"10.0.0.5/card/slot1_1/", "10.0.0.6/card/inst5/"},
                      {{"10.0.0.5/card/slot1_1/", "slot1_1"}, {"10.0.0.6/card/inst5/", "inst5"}},
                      {},
                      {"10.0.0.5", "10.0.0.6"},
                      {{"10.0.0.5/card/slot1_1/", 101, 1, 1}, {"10.0.0.6/card/inst5/", 106, 1, 6}}},
        NumberingCase{"TrpSlotOnFirstHost", {"10.0.0.5/3/"}, {}, {{"10.0.0.5/3/", "3"}}, {"10.0.0.5"},
                      {{"10.0.0.5/3/", 3, 0, 3}}},
        NumberingCase{"SlotWithoutInstance", {"h/card/slot4/"}, {{"h/card/slot4/", "slot4"}}, {}, {"h"},
                      {{"h/card/slot4/", 4, 0, 4}}},
        // Nodes without any name count up from 1 with the slot equal to the
        // number of addresses.
        NumberingCase{"UnnamedNodesCountUp",
                      {"a/x/", "b/y/", "a/card/slot0_0/"},
                      {{"a/card/slot0_0/", "slot0_0"}},
                      {},
                      {"a", "b"},
                      {{"a/x/", 201, 2, 1}, {"b/y/", 202, 2, 2}, {"a/card/slot0_0/", 203, 2, 3}}},
        // HTTP host with two cards and a TRP host with slots 3 and 5.
        NumberingCase{"MixedTransports",
                      {"127.0.0.9:8080/card/slot1_1/", "127.0.0.9:8080/card/slot2_1/", "127.0.0.10/3/", "127.0.0.10/5/"},
                      {{"127.0.0.9:8080/card/slot1_1/", "slot1_1"}, {"127.0.0.9:8080/card/slot2_1/", "slot2_1"}},
                      {{"127.0.0.10/3/", "3"}, {"127.0.0.10/5/", "5"}},
                      {"127.0.0.9:8080", "127.0.0.10"},
                      {{"127.0.0.9:8080/card/slot1_1/", 101, 1, 1},
                       {"127.0.0.9:8080/card/slot2_1/", 201, 2, 1},
                       {"127.0.0.10/3/", 103, 1, 3},
                       {"127.0.0.10/5/", 105, 1, 5}}},
        NumberingCase{"SimulatedHost",
                      {"SIM0/201/", "SIM0/301/"},
                      {},
                      {{"SIM0/201/", "201"}, {"SIM0/301/", "301"}},
                      {"SIM0"},
                      {{"SIM0/201/", 201, 0, 201}, {"SIM0/301/", 301, 0, 301}}},
        // A host belongs to the address it equals, never to one that merely
        // contains its text: 10.0.0.1 is not 10.0.0.12.
        NumberingCase{"AddressMatchIsWhole",
                      {"10.0.0.1/3/"},
                      {},
                      {{"10.0.0.1/3/", "3"}},
                      {"10.0.0.12", "10.0.0.1"},
                      {{"10.0.0.1/3/", 103, 1, 3}}},
        NumberingCase{"AddressWithPortIsAnotherAddress",
                      {"10.0.0.5/7/"},
                      {},
                      {{"10.0.0.5/7/", "7"}},
                      {"10.0.0.5:8080", "10.0.0.5"},
                      {{"10.0.0.5/7/", 107, 1, 7}}},
        NumberingCase{"AddressEndingInSlash",
                      {"10.0.0.5/card/slot2_3/"},
                      {{"10.0.0.5/card/slot2_3/", "slot2_3"}},
                      {},
                      {"10.0.0.5/"},
                      {{"10.0.0.5/card/slot2_3/", 203, 2, 3}}},
        // Names the discovery never makes still number without failing.
        NumberingCase{"UnderscoreWithoutSlot", {"h/card/a_b/"}, {{"h/card/a_b/", "a_b"}}, {}, {"h"},
                      {{"h/card/a_b/", 101, 1, 1}}}),
    [](const ::testing::TestParamInfo<NumberingCase>& p) { return std::string(p.param.name); });

TEST(NodeNumberingLimits, HugeNumbersNeitherOverflowNorThrow) {
  // These numbers exceed int32 or sit on its upper edge. inst2147483647 is the edge case for the
  // one added to inst numbers, where a plain int32 sum would overflow; a slot this high times 100
  // would not fit either.
  const std::deque<std::string> nodes = {"h/card/slot99999999999_99999999999/", "h/card/inst2147483647/",
                                         "h/card/inst99999999999999/", "h/2147483647/"};
  const std::map<std::string, std::string> cards = {{nodes[0], "slot99999999999_99999999999"},
                                                    {nodes[1], "inst2147483647"},
                                                    {nodes[2], "inst99999999999999"}};
  const std::map<std::string, std::string> trp = {{nodes[3], "2147483647"}};
  const auto infos = numberNodes(nodes, cards, trp, {"h"});
  ASSERT_EQ(infos.size(), 4u);
  // Too large a number is held at the int32 maximum and does not wrap round.
  EXPECT_EQ(infos[0].slot, 2147483647);
  EXPECT_EQ(infos[0].instance, 2147483647);
  EXPECT_EQ(infos[3].instance, 2147483647);
}

TEST(ReadLeadingInt, ReadsLikeAtoiWithinInt32) {
  struct Case {
    const char* text;
    int32_t value;
  };
  // Reading skips leading white space, takes a sign and stops at the first character that is no
  // digit, so +3_1 gives 3. No digits give 0, and values beyond int32 end at its limits. The lower
  // limit is written as a subtraction because 2147483648 does not fit in a 32-bit int.
  for (const auto& c : std::vector<Case>{{"12", 12},
                                         {"  -7x", -7},
                                         {"+3_1", 3},
                                         {"abc", 0},
                                         {"", 0},
                                         {"99999999999", 2147483647},
                                         {"-99999999999", -2147483647 - 1}}) {
    EXPECT_EQ(readLeadingInt(c.text), c.value) << c.text;
  }
  // The offset skips the word slot, and the underscore ends the number at 12. An offset behind the
  // end of the text gives 0 instead of failing.
  EXPECT_EQ(readLeadingInt("slot12_4", 4), 12);
  EXPECT_EQ(readLeadingInt("ab", 5), 0);
}

struct SlotListCase {
  const char* name;
  std::deque<std::string> items;
  std::vector<std::string> lists;

  friend void PrintTo(const SlotListCase& c, std::ostream* os) { *os << c.name; }
};

class SimulatedSlotLists : public ::testing::TestWithParam<SlotListCase> {};

TEST_P(SimulatedSlotLists, DeriveOneListPerHost) {
  EXPECT_EQ(deriveSimulatedSlotLists(GetParam().items), GetParam().lists);
}

// An item is cut at its last :: outside brackets into host and slot. slot2_1 becomes 2 * 100 + 1 =
// 201, while slot5, inst7 and 3 give their bare number, with nothing added for inst. b::3 and
// b::inst7 share the list 3,7 although a::slot5 stands between them, and b's list comes first
// because b was seen first. Items without a separator or a readable slot add nothing, and a host
// left without slots gets no list.
INSTANTIATE_TEST_SUITE_P(
    Table, SimulatedSlotLists,
    ::testing::Values(SlotListCase{"TwoSlotsOneHost", {"sim::slot2_1", "sim::slot3_1"}, {"201,301"}},
                      SlotListCase{"HostsInFirstSeenOrder", {"b::3", "a::slot5", "b::inst7"}, {"3,7", "5"}},
                      SlotListCase{"NumberAndCardOnOneHost", {"h::slot4_2", "h::7"}, {"402,7"}},
                      SlotListCase{"ItemWithoutSeparatorSkipped", {"nohost", "h::4"}, {"4"}},
                      SlotListCase{"BracketedHost", {"[::1]::slot1_2"}, {"102"}},
                      SlotListCase{"SeparatorInsideBracketsSkipped", {"[fe80::1]"}, {}},
                      SlotListCase{"HostWithoutSlotsGivesNoList", {"x::", "y::abc"}, {}},
                      SlotListCase{"UpperCaseCardName", {"sim::SLOT2_1"}, {"201"}},
                      SlotListCase{"LastSeparatorCounts", {"a::b::slot1_1"}, {"101"}}),
    [](const ::testing::TestParamInfo<SlotListCase>& p) { return std::string(p.param.name); });

}  // namespace
