/*
 * Checks the tables that describe the IDL unions, first by rules that hold for all of them and
 * then label by label for a few. A case carries one label, so a member selected by several labels
 * takes several cases. The order of the cases counts too, and looking up an unknown name must
 * throw.
 */
#include "dds/union_descriptions.h"

#include <gtest/gtest.h>

#include "dds/idl_types.h"

namespace {

TEST(UnionDescriptions, CasesAndDefaults) {
  std::size_t cases = 0;
  for (const UnionDescription& d : unionDescriptions()) {
    EXPECT_EQ(d.defaultIndex, -1) << d.name;
    EXPECT_EQ(d.repositoryId, std::string("IDL:") + d.name + ":1.0");
    cases += d.cases.size();
  }
  EXPECT_EQ(cases, 60u);
  EXPECT_EQ(unionDescription("Timestamps").cases.size(), 3u);
  std::vector<std::uint32_t> labels;
  for (const UnionCase& c : unionDescription("ParameterValue").cases) labels.push_back(c.label);
  // The order is that of the table and not numeric: 29 stands before 28, and 7 to 11 come last.
  // Sorting the cases would break this.
  EXPECT_EQ(labels, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 12, 13, 29, 28, 30, 7, 8, 9, 10, 11}));

  const UnionDescription& config = unionDescription("ConfigurationValue");
  ASSERT_EQ(config.cases.size(), 9u);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(config.cases[i].label, i);
  EXPECT_STREQ(config.discriminator, "ConfigurationType");

  const UnionDescription& values = unionDescription("ParameterValues");
  ASSERT_EQ(values.cases.size(), 31u);
  std::vector<std::uint32_t> fourOctets;
  std::vector<int> seen(31, 0);
  for (const UnionCase& c : values.cases) {
    if (std::string(c.name) == "fourOctets") fourOctets.push_back(c.label);
    // Must stop the test before the next line uses the label as an index into the 31 counters.
    ASSERT_LT(c.label, 31u);
    ++seen[c.label];
  }
  EXPECT_EQ(seen, std::vector<int>(31, 1));  // every label once
  EXPECT_EQ(fourOctets, (std::vector<std::uint32_t>{6, 12, 13}));
  EXPECT_THROW(unionDescription("Nothing"), std::out_of_range);
}

}  // namespace
