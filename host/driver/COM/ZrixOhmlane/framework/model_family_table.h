#pragma once
// The driver's fixed list of supported instrument models and the family of
// each, and the model-dependent maps between enumeration values and command
// texts that the formatted I/O would use. Names compare exactly
// (case-sensitive).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class ModelFamilyTable {
 public:
  // The process-wide table, built on first use.
  static const ModelFamilyTable& Instance();

  explicit ModelFamilyTable(const std::vector<std::pair<std::string, std::string>>& modelFamilyPairs);

  // The family of a model; none when the model is not supported.
  std::optional<std::string> FamilyOf(std::string_view model) const;
  // The models of a family; null for an unknown family.
  const std::set<std::string, std::less<>>* ModelsOf(std::string_view family) const;
  bool IsModel(std::string_view model) const { return FamilyOf(model).has_value(); }
  bool ModelIsInFamily(std::string_view model, std::string_view family) const;

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> familyModels_;
  std::map<std::string, std::string, std::less<>> modelFamily_;
};

// A model-dependent object: its model is a model, a family, or empty for all.
class CModelBasedType {
 public:
  explicit CModelBasedType(std::string model) : model_(std::move(model)) {}
  const std::string& Model() const { return model_; }

 private:
  std::string model_;
};

struct EnumCommandEntry {
  int16_t value;
  std::vector<std::string> texts;
};

// Two-way map between 16-bit values and command texts for one model.
class CEnumCommand : public CModelBasedType {
 public:
  CEnumCommand(std::string model, const std::vector<EnumCommandEntry>& entries);
  std::optional<std::string> TextOf(int16_t value) const;
  std::optional<int16_t> ValueOf(std::string_view text) const;
  size_t LongestText() const { return longest_; }

 private:
  std::map<int16_t, std::string> toText_;
  std::map<std::string, int16_t, std::less<>> toValue_;
  size_t longest_ = 0;
};

// Command maps by model, with family names expanded through the table.
class CEnumCommandConverter {
 public:
  CEnumCommandConverter(std::vector<std::shared_ptr<const CEnumCommand>> commands, const ModelFamilyTable& table);
  std::optional<std::string> TextOf(int16_t value, std::string_view model) const;
  // The text is trimmed of blanks at both ends first.
  std::optional<int16_t> ValueOf(std::string_view text, std::string_view model) const;
  size_t LongestText() const { return longest_; }

 private:
  const CEnumCommand* entryFor(std::string_view model) const;

  std::vector<std::shared_ptr<const CEnumCommand>> owned_;
  std::map<std::string, const CEnumCommand*, std::less<>> byModel_;
  size_t longest_ = 0;
};

// The converter for a type name: "VARIANT_BOOL" answers the driver's one
// converter (1 and -1 write "1", 0 writes "0"; "1" reads -1, "0" reads 0);
// every other name answers null.
const CEnumCommandConverter* FindEnumCommandConverter(std::string_view typeName);
