#pragma once
// Relay odometer lookups by name. A relay list is a text of names
// separated by ","; every name is trimmed of white space before use, and a
// name that is then empty is skipped.
#include <jansson.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zelm/json_path.h"

// Relay name (compared byte by byte) to odometer count, for one module.
using RelayCountTable = std::map<std::string, int32_t>;

// Pairs name i of the module's names text with counts[i] while both last;
// an empty name still takes its position, and a name already present keeps
// its first count.
void BuildRelayCountTable(const std::string& names, const int32_t* counts, int32_t countCount,
                          RelayCountTable& table);

// Appends the count of every non-empty requested name, in list order, and
// returns 0; stops at the first name the table lacks and returns 0x80047065.
int32_t CollectRelayCounts(const std::string& relayList, const RelayCountTable& table, std::vector<int32_t>& out);

// Relay name to odometer index, from a card's "dcf" document: the members
// of its top-level "Mapping" object and, depth first, of the objects nested
// in it (a later member with a name replaces an earlier one). The document
// ends at the text's first NUL byte; a text that is no JSON object or array,
// or has no "Mapping" object, knows no name.
class RelayIndexTable {
 public:
  explicit RelayIndexTable(const std::string& dcf);

  // The odometer index of the name; -1 when the name is unknown or its
  // mapping is no valid index: anything but a JSON integer from 0 to the
  // int32 maximum (a nested object's own name, a string, a negative number).
  int32_t indexOf(const std::string& name) const;

 private:
  // The members below belong to the document.
  JsonDocument document;
  std::map<std::string, json_t*> members;
};
