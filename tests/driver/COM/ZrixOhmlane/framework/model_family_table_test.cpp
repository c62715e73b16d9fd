// The model family table and the VARIANT_BOOL command converter.
#include "framework/model_family_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Letter case counts for both arguments: "tr3300-5500" is in "TR3300", but "TR3300-5500" is not,
// and "PQM-2105" is not in "pqm". Having the right prefix is not enough either, since "PQM-2117"
// is not a listed model.
TEST(ModelFamilyTable, FamiliesOfTheModels) {
  const ModelFamilyTable& table = ModelFamilyTable::Instance();
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"PQM-2105", "PQM", true},         {"PQM-2105", "pqm", false},   {"tr3300-5500", "PQM", false},
      {"TR3300-5500", "TR3300", false},  {"tr3300-5500", "TR3300", true}, {"PQM-2116", "PQM", true},
      {"PQM-2117", "PQM", false},        {"", "", false},              {"PQM-2104", "TR3300", false}};
  for (const auto& [model, family, in] : cases) {
    EXPECT_EQ(table.ModelIsInFamily(model, family), in) << model << " in " << family;
  }
  EXPECT_EQ(table.FamilyOf("tr3300-5500"), "TR3300");
  EXPECT_EQ(table.FamilyOf("pqm-2104"), std::nullopt);
  // An unknown family answers a null pointer and not an empty list, so callers have to test the
  // pointer before they use the size.
  ASSERT_NE(table.ModelsOf("PQM"), nullptr);
  EXPECT_EQ(table.ModelsOf("PQM")->size(), 7u);
  EXPECT_EQ(table.ModelsOf("TR3300")->size(), 1u);
  EXPECT_EQ(table.ModelsOf("Other"), nullptr);
}

TEST(ModelFamilyTable, LaterPairReplacesTheFamilyOfAModel) {
  // A model with an empty family is still a model: FamilyOf("B") answers "" and not nullopt, yet
  // no list is kept under the empty family name.
  const ModelFamilyTable table({{"A", "F1"}, {"A", "F2"}, {"B", ""}});
  EXPECT_EQ(table.FamilyOf("A"), "F2");
  EXPECT_EQ(table.FamilyOf("B"), "");
  EXPECT_TRUE(table.IsModel("B"));
  EXPECT_EQ(table.ModelsOf(""), nullptr);
}

TEST(EnumCommandConverter, VariantBool) {
  const CEnumCommandConverter* converter = FindEnumCommandConverter("VARIANT_BOOL");
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->TextOf(0, "PQM-2105"), "0");
  // Both -1 (VARIANT_TRUE) and 1 are written as "1", while reading "1" back gives -1, so a 1 does
  // not survive the round trip. Reading drops blanks and line ends around the text.
  EXPECT_EQ(converter->TextOf(-1, "PQM-2105"), "1");
  EXPECT_EQ(converter->TextOf(1, ""), "1");
  EXPECT_EQ(converter->TextOf(2, ""), std::nullopt);
  EXPECT_EQ(converter->ValueOf(" 1\r\n", "tr3300-5500"), -1);
  EXPECT_EQ(converter->ValueOf("0", "anything"), 0);
  EXPECT_EQ(converter->ValueOf("2", ""), std::nullopt);
  EXPECT_EQ(converter->LongestText(), 1u);
  for (const char* name : {"BackplaneTrigger", "ZrixOhmlaneSwitchModeEnum", "OutputSource", "variant_bool", ""}) {
    EXPECT_EQ(FindEnumCommandConverter(name), nullptr) << name;
  }
}

TEST(EnumCommandConverter, FamiliesExpandAndTheFirstEntryForAModelStays) {
  const ModelFamilyTable& table = ModelFamilyTable::Instance();
  auto pqm2105 = std::make_shared<const CEnumCommand>("PQM-2105", std::vector<EnumCommandEntry>{{1, {"ON", "1"}}});
  auto pqm = std::make_shared<const CEnumCommand>("PQM", std::vector<EnumCommandEntry>{{1, {"YES"}}});
  auto all = std::make_shared<const CEnumCommand>("", std::vector<EnumCommandEntry>{{1, {"TRUE"}}, {2, {}}});
  auto unknown = std::make_shared<const CEnumCommand>("Nope", std::vector<EnumCommandEntry>{{1, {"LONGEST-TEXT"}}});
  // The order of the list matters. PQM-2105 takes "ON" from its own command before the PQM family
  // reaches it, PQM-2106 gets "YES" from the family, and the command with an empty model name
  // serves tr3300-5500.
  const CEnumCommandConverter converter({pqm2105, pqm, all, unknown}, table);
  EXPECT_EQ(converter.TextOf(1, "PQM-2105"), "ON");
  // An entry can list several texts: writing uses the first, "ON", and reading accepts the second
  // one, "1", as well.
  EXPECT_EQ(converter.ValueOf("1", "PQM-2105"), 1);
  EXPECT_EQ(converter.TextOf(1, "PQM-2106"), "YES");
  EXPECT_EQ(converter.TextOf(1, "tr3300-5500"), "TRUE");
  // A value listed without texts gives an empty text, which differs from the nullopt of an
  // unlisted value.
  EXPECT_EQ(converter.TextOf(2, "tr3300-5500"), "");
  // "LONGEST-TEXT" has 12 characters and counts although its model name "Nope" is in no family.
  EXPECT_EQ(converter.LongestText(), 12u);
}

}  // namespace
