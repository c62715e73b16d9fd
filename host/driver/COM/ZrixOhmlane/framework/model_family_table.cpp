/*
 * Tells which family a supported instrument model belongs to, and translates enumeration values to
 * command texts and back for a given model. FindEnumCommandConverter gives the converter for a
 * type name; the converter picks the map for the model, and that map does the translation. Family
 * names are expanded into models through ModelFamilyTable while a converter is built, so a later
 * lookup searches by model name alone. Unknown names and values come back as an empty optional or
 * null.
 */
#include "framework/model_family_table.h"

#include <algorithm>

#include "framework/framework_text.h"

const ModelFamilyTable& ModelFamilyTable::Instance() {
  static const ModelFamilyTable table({
      {"tr3300-5500", "TR3300"},
      {"PQM-2104", "PQM"},
      {"PQM-2105", "PQM"},
      {"PQM-2106", "PQM"},
      {"PQM-2107", "PQM"},
      {"PQM-2114", "PQM"},
      {"PQM-2115", "PQM"},
      {"PQM-2116", "PQM"},
  });
  return table;
}

ModelFamilyTable::ModelFamilyTable(const std::vector<std::pair<std::string, std::string>>& modelFamilyPairs) {
  for (const auto& [model, family] : modelFamilyPairs) {
    // A model with an empty family still counts as supported: FamilyOf answers an empty text for
    // it, but it enters no family's set.
    if (!family.empty()) {
      familyModels_[family].insert(model);
    }
    modelFamily_[model] = family;
  }
}

std::optional<std::string> ModelFamilyTable::FamilyOf(std::string_view model) const {
  auto it = modelFamily_.find(model);
  if (it == modelFamily_.end()) {
    return std::nullopt;
  }
  return it->second;
}

const std::set<std::string, std::less<>>* ModelFamilyTable::ModelsOf(std::string_view family) const {
  auto it = familyModels_.find(family);
  return it == familyModels_.end() ? nullptr : &it->second;
}

bool ModelFamilyTable::ModelIsInFamily(std::string_view model, std::string_view family) const {
  const auto* models = ModelsOf(family);
  return models != nullptr && models->find(model) != models->end();
}

CEnumCommand::CEnumCommand(std::string model, const std::vector<EnumCommandEntry>& entries)
    : CModelBasedType(std::move(model)) {
  for (const EnumCommandEntry& entry : entries) {
    // The first text is the one written for the value; the others are accepted when reading.
    toText_[entry.value] = entry.texts.empty() ? std::string() : entry.texts.front();
    for (const std::string& text : entry.texts) {
      // A text shared by several values reads as the last one, so the order of entries matters:
      // with 1 and then -1 both listing "1", "1" reads -1.
      toValue_[text] = entry.value;
      longest_ = std::max(longest_, text.size());
    }
  }
}

std::optional<std::string> CEnumCommand::TextOf(int16_t value) const {
  auto it = toText_.find(value);
  if (it == toText_.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<int16_t> CEnumCommand::ValueOf(std::string_view text) const {
  auto it = toValue_.find(text);
  if (it == toValue_.end()) {
    return std::nullopt;
  }
  return it->second;
}

CEnumCommandConverter::CEnumCommandConverter(std::vector<std::shared_ptr<const CEnumCommand>> commands,
                                             const ModelFamilyTable& table)
    : owned_(std::move(commands)) {
  for (const auto& command : owned_) {
    longest_ = std::max(longest_, command->LongestText());
    const std::string& name = command->Model();
    if (name.empty() || table.IsModel(name)) {
      // emplace keeps an existing entry, so a map for one model must come before its family's map
      // to win: "PQM-2104" followed by "PQM" leaves PQM-2104 its own map and gives the family's to
      // the other six. The raw pointers stay valid because owned_ holds the maps.
      byModel_.emplace(name, command.get());
    } else if (const auto* models = table.ModelsOf(name)) {
      for (const std::string& model : *models) {
        byModel_.emplace(model, command.get());  // the first entry for a model stays
      }
    }
  }
}

const CEnumCommand* CEnumCommandConverter::entryFor(std::string_view model) const {
  auto it = byModel_.find(model);
  if (it == byModel_.end()) {
    // A model without a map of its own falls back to the map registered under the empty name, if
    // there is one.
    it = byModel_.find(std::string_view());
  }
  return it == byModel_.end() ? nullptr : it->second;
}

std::optional<std::string> CEnumCommandConverter::TextOf(int16_t value, std::string_view model) const {
  const CEnumCommand* command = entryFor(model);
  return command ? command->TextOf(value) : std::nullopt;
}

std::optional<int16_t> CEnumCommandConverter::ValueOf(std::string_view text, std::string_view model) const {
  const CEnumCommand* command = entryFor(model);
  return command ? command->ValueOf(TrimBlanks(text)) : std::nullopt;
}

const CEnumCommandConverter* FindEnumCommandConverter(std::string_view typeName) {
  if (typeName != "VARIANT_BOOL") {
    return nullptr;
  }
  static const CEnumCommandConverter converter(
      {std::make_shared<const CEnumCommand>(
          "", std::vector<EnumCommandEntry>{{1, {"1"}}, {-1, {"1"}}, {0, {"0"}}})},
      ModelFamilyTable::Instance());
  return &converter;
}
