/*
 * Answers odometer questions by relay name: two functions fill and read a table of counts, and
 * RelayIndexTable finds a relay's odometer index in a JSON document.
 */
#include "instrument/relay_counts.h"

#include <limits>

#include "zelm/json_path.h"
#include "errors/error_codes.h"
#include "platform/text.h"

void BuildRelayCountTable(const std::string& names, const int32_t* counts, int32_t countCount,
                          RelayCountTable& table) {
  if (counts == nullptr) return;
  const std::vector<std::string> pieces = platform::splitAt(names, ',');
  for (std::size_t i = 0; i < pieces.size() && static_cast<int64_t>(i) < countCount; ++i) {
    // With names "K1,,K3" and counts 5, 6, 7, K3 gets 7. The blank name is stored too, but
    // CollectRelayCounts skips blanks and so never looks it up.
    table.emplace(std::string(platform::trimBlanks(pieces[i])), counts[i]);
  }
}

int32_t CollectRelayCounts(const std::string& relayList, const RelayCountTable& table, std::vector<int32_t>& out) {
  for (const std::string& piece : platform::splitAt(relayList, ',')) {
    const std::string_view name = platform::trimBlanks(piece);
    if (name.empty()) continue;
    const auto found = table.find(std::string(name));
    // Counts found before the unknown name stay in out.
    if (found == table.end()) return error_codes::unknownSelectorName;
    out.push_back(found->second);
  }
  return 0;
}

RelayIndexTable::RelayIndexTable(const std::string& dcf) {
  json_error_t error;
  // The document is the text up to its first NUL byte, if it has one.
  document.reset(json_loads(dcf.c_str(), 0, &error));
  if (!document) return;
  json_t* mapping = jsonGetPath("Mapping", document.get());
  if (json_is_object(mapping)) jsonCollectMembers(members, mapping);
}

int32_t RelayIndexTable::indexOf(const std::string& name) const {
  const auto found = members.find(name);
  if (found == members.end() || !json_is_integer(found->second)) return -1;
  const json_int_t index = json_integer_value(found->second);
  // The range is checked before the narrowing cast, since 4294967297 would otherwise typically
  // become 1 and pass for a real index.
  if (index < 0 || index > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(index);
}
