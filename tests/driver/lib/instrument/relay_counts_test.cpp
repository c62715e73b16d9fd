// The relay tables of one TRP module: how its names text and counts pair
// up, and how a requested list is looked up in them.
#include "instrument/relay_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The value has its top bit set, so the cast makes it negative. CollectRelayCounts returns this
// code when a requested name is not in the table.
constexpr int32_t kUnknownName = static_cast<int32_t>(0x80047065u);

// The length passed on is the vector's own, so a case with more names than counts, or the reverse,
// reaches BuildRelayCountTable unevened.
RelayCountTable tableOf(const std::string& names, std::vector<int32_t> counts) {
  RelayCountTable table;
  BuildRelayCountTable(names, counts.data(), static_cast<int32_t>(counts.size()), table);
  return table;
}

TEST(RelayCounts, NamesAndCountsPairByPosition) {
  struct Case {
    const char* names;
    std::vector<int32_t> counts;
    RelayCountTable expected;
  };
  // Empty text still holds one empty name, so the last row pairs "" with 7 instead of giving an
  // empty table.
  const Case cases[] = {
      {"K1,K2,K3", {10, 20, 30}, {{"K1", 10}, {"K2", 20}, {"K3", 30}}},
      {"K1,K1", {5, 6}, {{"K1", 5}}},                          // the first count of a name stays
      {"K1,K2,K3", {10, 20}, {{"K1", 10}, {"K2", 20}}},        // surplus names are ignored
      {"K1", {10, 20, 30}, {{"K1", 10}}},                      // surplus counts are ignored
      {"K1,,K2", {10, 20, 30}, {{"K1", 10}, {"", 20}, {"K2", 30}}},  // an empty name keeps its place
      {" K1 ,\tK2\r\n", {1, 2}, {{"K1", 1}, {"K2", 2}}},       // names are trimmed
      {"k1,K1", {1, 2}, {{"k1", 1}, {"K1", 2}}},               // case matters
      {"", {7}, {{"", 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(tableOf(c.names, c.counts), c.expected);
  }
  // A null counts pointer and a negative length each leave the table empty, even though the text
  // has two names.
  RelayCountTable none;
  BuildRelayCountTable("K1,K2", nullptr, 2, none);
  EXPECT_TRUE(none.empty());
  BuildRelayCountTable("K1,K2", std::vector<int32_t>{1, 2}.data(), -1, none);
  EXPECT_TRUE(none.empty());
}

TEST(RelayCounts, RequestedNamesAreTrimmedAndEmptyOnesSkipped) {
  const RelayCountTable table = tableOf("K1,K2,K3", {10, 20, 30});
  struct Case {
    const char* list;
    int32_t code;
    std::vector<int32_t> counts;
  };
  // Unlike the table, a request gives empty names no place: " K2 ,,K1," yields 20 then 10, in
  // request order. A repeated name is answered twice. For "K1,K9,K2" the 10 of K1 is already
  // stored when K9 fails, and it stays in the output.
  const Case cases[] = {
      {"K1, K2", 0, {10, 20}},
      {" K2 ,,K1,", 0, {20, 10}},
      {"", 0, {}},
      {" ,\t, ", 0, {}},
      {"K3,K3", 0, {30, 30}},
      {"K9", kUnknownName, {}},
      {"K1,K9,K2", kUnknownName, {10}},  // stops at the first unknown name
      {"k1", kUnknownName, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<int32_t> out;
    EXPECT_EQ(CollectRelayCounts(c.list, table, out), c.code);
    EXPECT_EQ(out, c.counts);
  }
}

TEST(RelayCounts, AnEmptyNameInTheTableTakesItsCountAwayFromTheNext) {
  const RelayCountTable table = tableOf("K1,,K2", {10, 20, 30});
  // The 99 stands for results of an earlier call, which must survive in front of the new ones.
  std::vector<int32_t> out{99};
  EXPECT_EQ(CollectRelayCounts("K2,K1", table, out), 0);
  EXPECT_EQ(out, (std::vector<int32_t>{99, 30, 10})) << "results are appended";
}

}  // namespace

namespace {

// Names inside nested objects are found by their own name alone, as K11 and K12 show, while the
// objects themselves have no index. K6 is 2 to the power 32, which would turn into 0 if it were
// narrowed before the range check. The value 5.0 is a real and is refused although it is whole.
TEST(RelayIndexTable, OnlyIntegersFromZeroToTheInt32MaximumAreIndexes) {
  const RelayIndexTable table(R"({"Model": "PQM", "Mapping": {
      "K1": 0, "K2": 7, "K3": 2147483647, "K4": -1, "K5": 2147483648, "K6": 4294967296,
      "K7": "5", "K8": 5.0, "K9": null, "K10": true, "Bank": {"K11": 3, "Inner": {"K12": 4}}, "": 9}})");
  struct Case {
    const char* name;
    int32_t index;
  };
  const Case cases[] = {
      {"K1", 0},  {"K2", 7},   {"K3", 2147483647}, {"K4", -1},   {"K5", -1},    {"K6", -1},
      {"K7", -1}, {"K8", -1},  {"K9", -1},         {"K10", -1},  {"K11", 3},    {"K12", 4},
      {"Bank", -1}, {"Inner", -1}, {"Model", -1},  {"k1", -1},   {"K13", -1},   {"", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.indexOf(c.name), c.index);
  }
}

// Document order decides, not nesting depth, so the two texts with the same members swapped give 3
// and 0.
TEST(RelayIndexTable, ALaterMemberOfTheSameNameWins) {
  EXPECT_EQ(RelayIndexTable(R"({"Mapping": {"K1": 0, "Bank": {"K1": 3}}})").indexOf("K1"), 3);
  EXPECT_EQ(RelayIndexTable(R"({"Mapping": {"Bank": {"K1": 3}, "K1": 0}})").indexOf("K1"), 0);
}

TEST(RelayIndexTable, ADocumentWithoutAMappingObjectKnowsNoName) {
  const std::string documents[] = {
      "",
      "not JSON",
      R"({"Mapping": {"K1": 0})",
      R"({"Model": "PQM"})",
      R"({"Mapping": [0]})",
      R"({"Mapping": 0})",
      R"([{"Mapping": {"K1": 0}}])",
      R"("K1")",
      std::string("\0" R"({"Mapping": {"K1": 0}})", 24),
  };
  // The last document has an explicit length because the string constructor would otherwise stop
  // at the leading NUL and yield an empty text.
  for (const auto& dcf : documents) {
    SCOPED_TRACE(dcf);
    EXPECT_EQ(RelayIndexTable(dcf).indexOf("K1"), -1);
  }
  EXPECT_EQ(RelayIndexTable(std::string(R"({"Mapping": {"K1": 0}})" "\0junk", 28)).indexOf("K1"), 0)
      << "the document ends at its first NUL byte";
}

}  // namespace
