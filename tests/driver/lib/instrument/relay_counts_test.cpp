// The relay tables of one TRP module: how its names text and counts pair
// up, and how a requested list is looked up in them.
#include "instrument/relay_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t kUnknownName = static_cast<int32_t>(0x80047065u);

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
  std::vector<int32_t> out{99};
  EXPECT_EQ(CollectRelayCounts("K2,K1", table, out), 0);
  EXPECT_EQ(out, (std::vector<int32_t>{99, 30, 10})) << "results are appended";
}

}  // namespace
