// Taking option strings apart: the pairs a text gives, the bins of the pair
// table that decide the order in which they are applied, the DriverSetup
// part, and the number and boolean readers of option values.
#include "framework/option_pairs.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "framework/framework_text.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The pairs are collected in the table's own order, bin by bin, so comparing two Pairs checks the
// order of application as well as the contents.
Pairs walk(const PairTable& table) {
  Pairs out;
  table.forEach([&out](const std::string& name, const std::string& value) { out.emplace_back(name, value); });
  return out;
}

Pairs split(const std::string& text) {
  PairTable table;
  SplitOptionPairs(text, table);
  return walk(table);
}

TEST(OptionPairs, BinsOfTheOptionNames) {
  const std::vector<std::pair<std::string, size_t>> cases = {
      {"RangeCheck", 3}, {"QueryInstrStatus", 10}, {"RecordCoercions", 12}, {"cache", 13},
      {"InterchangeCheck", 14}, {"Cache", 15}, {"Simulate", 15}};
  for (const auto& [name, bin] : cases) {
    // The hash starts at 0 and takes h * 33 + c for each character. As 33 is one less than 2 * 17,
    // the remainder of a short name is an alternating sum: "Cache" gives 67 - 97 + 99 - 104 + 101
    // = 66, which is bin 15, and "cache" gives 98, which is bin 13.
    EXPECT_EQ(PairTable::BinOf(name, 17), bin) << name;
  }
  // Bytes above 0x7F count as negative: "\xE9" is -23, so its hash wraps.
  EXPECT_EQ(NameTableHash("\xE9"), static_cast<uint32_t>(-23));
  EXPECT_EQ(NameTableHash("a\xE9"), 97u * 33u - 23u);
}

TEST(OptionPairs, SplitTable) {
  // Parts are tested for being empty before they are trimmed. "b=" has no value and gives no pair,
  // while "Cache = " has a blank one and gives an empty value; " =x" gives an empty name in the
  // same way. After "a=b", a further "=c" is ignored.
  const std::vector<std::pair<std::string, Pairs>> cases = {
      {" Simulate = true ,Cache=False", {{"Cache", "False"}, {"Simulate", "true"}}},
      {"a=b=c", {{"a", "b"}}},
      {"no pairs here", {}},
      {"", {}},
      {"a==b", {}},
      {"=a,b=", {}},
      {"ab,c=d", {{"c", "d"}}},
      {",,x=1,,", {{"x", "1"}}},
      {"Cache = ,Simulate=true", {{"Simulate", "true"}, {"Cache", ""}}},
      {" =x", {{"", "x"}}},
      {"Simulate=true, Simulate=false", {{"Simulate", "false"}}},
      // Later names of one bin come first: Simulate was added after Cache.
      {"Cache=maybe, Simulate=perhaps", {{"Simulate", "perhaps"}, {"Cache", "maybe"}}},
      {"Simulate=maybe, RangeCheck=perhaps", {{"RangeCheck", "perhaps"}, {"Simulate", "maybe"}}},
      {"Cache=true, cache=false", {{"cache", "false"}, {"Cache", "true"}}},
      {"Model:x=\tv\r\n", {{"Model:x", "v"}}},
  };
  for (const auto& [text, pairs] : cases) {
    EXPECT_EQ(split(text), pairs) << text;
  }
}

TEST(OptionPairs, ReplacingAValueKeepsItsPlace) {
  PairTable table;
  SplitOptionPairs("Cache=1, Simulate=2", table);
  // Splitting adds to what the table already holds. Cache keeps its place behind Simulate in bin
  // 15; removing and adding it again would put it in front.
  SplitOptionPairs("Cache=3", table);
  EXPECT_EQ(walk(table), (Pairs{{"Simulate", "2"}, {"Cache", "3"}}));
}

TEST(OptionPairs, LargeTablesKeepEveryPair) {
  std::string text;
  for (int i = 0; i < 500; ++i) {
    text += "name" + std::to_string(i) + "=" + std::to_string(i) + ",";
  }
  PairTable table;
  SplitOptionPairs(text, table);
  ASSERT_EQ(table.size(), 500u);
  // The table must have grown past 17 bins by now, so the lookups below also show that no pair is
  // lost when the pairs move to new bins.
  EXPECT_GT(table.binCount(), 17u);
  for (int i = 0; i < 500; ++i) {
    const std::string* value = table.find("name" + std::to_string(i));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, std::to_string(i));
  }
  EXPECT_TRUE(table.erase("name7"));
  EXPECT_FALSE(table.erase("name7"));
  EXPECT_EQ(table.size(), 499u);
}

TEST(OptionPairs, DriverSetupPart) {
  struct Case {
    std::string text;
    bool found;
    std::string options;
    std::string driverSetup;
  };
  // The word matches in any letter case, but only blanks may stand between it and "=" or the end
  // of the text. All that follows the "=" belongs to the setup part unchanged, commas included, so
  // "Simulate=true" after it is no longer a driver option. The text in front keeps its trailing
  // comma and blank.
  const std::vector<Case> cases = {
      {"Simulate=true", false, "Simulate=true", ""},
      {"DriverSetup=Model=PQM-2105, Simulate=true", true, "", "Model=PQM-2105, Simulate=true"},
      {"Cache=false, driversetup=Trace=True", true, "Cache=false, ", "Trace=True"},
      {"Cache=false,DRIVERSETUP   = Model=x", true, "Cache=false,", " Model=x"},
      {"DriverSetup  ", true, "", ""},
      {"DriverSetup x=1", false, "DriverSetup x=1", ""},
      {"DriverSetupModel=x", false, "DriverSetupModel=x", ""},
      {"DriverSetup=", true, "", ""},
      {"DriverSetup=NumPhases:3", true, "", "NumPhases:3"},
  };
  for (const Case& c : cases) {
    const OptionStringParts parts = SplitDriverSetup(c.text);
    EXPECT_EQ(parts.hasDriverSetup, c.found) << c.text;
    EXPECT_EQ(parts.optionPart, c.options) << c.text;
    EXPECT_EQ(parts.driverSetup, c.driverSetup) << c.text;
  }
}

TEST(OptionValues, NumbersReadLikeAtolClampedTo32Bits) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Reading stops at the first character that is not a digit, and a text without leading digits
  // gives 0, so "abc" cannot be told from "0". Values out of range stop at the limits and do not
  // wrap: 2147483648 gives 2147483647. Leading zeros do not mean octal.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"123", 123}, {"  -45x", -45}, {"+7", 7}, {"abc", 0}, {"", 0}, {"- 5", 0},
      {"2147483647", kMax}, {"2147483648", kMax}, {"99999999999999999999999", kMax},
      {"-2147483648", kMin}, {"-2147483649", kMin}, {"\t\n 0010", 10}};
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(ReadLongClamped(text), value) << text;
  }
}

TEST(OptionValues, Booleans) {
  for (const char* text : {"true", "TRUE", "vi_true", "VI_TRUE", "1"}) {
    EXPECT_EQ(ReadOptionBoolean(text), true) << text;
  }
  for (const char* text : {"false", "False", "vi_false", "0"}) {
    EXPECT_EQ(ReadOptionBoolean(text), false) << text;
  }
  // The reader does not trim, so " true" is refused. Values from SplitOptionPairs arrive trimmed
  // already.
  for (const char* text : {"maybe", "", "yes", "01", " true"}) {
    EXPECT_EQ(ReadOptionBoolean(text), std::nullopt) << text;
  }
}

TEST(OptionValues, TrimmingAndLetterCase) {
  EXPECT_EQ(TrimBlanks(" \t\v\f\r\n a b \r\n"), "a b");
  EXPECT_EQ(TrimBlanks("   "), "");
  // Only ASCII letters change. The two bytes of a UTF-8 letter pass through untouched, which keeps
  // the text valid.
  EXPECT_EQ(ToLowerAscii("DriverSetup \xC3\x89"), "driversetup \xC3\x89");
  EXPECT_EQ(ToUpperAscii("driverSetup"), "DRIVERSETUP");
  EXPECT_TRUE(EqualsNoCase("QueryInstrStatus", "queryinstrstatus"));
  EXPECT_FALSE(EqualsNoCase("cache", "cach"));
}

}  // namespace
