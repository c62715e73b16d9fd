#pragma once
// Relay odometer lookups by name. A relay list is a text of names
// separated by ","; every name is trimmed of white space before use, and a
// name that is then empty is skipped.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Relay name (compared byte by byte) to odometer count, for one module.
using RelayCountTable = std::map<std::string, int32_t>;

// The pieces of a list split at every "," (consecutive commas give empty
// pieces; an empty text gives one empty piece), untrimmed.
std::vector<std::string_view> SplitRelayNames(std::string_view names);
// The name without leading and trailing space, tab, line feed, vertical
// tab, form feed and carriage return.
std::string_view TrimRelayName(std::string_view name);

// Pairs name i of the module's names text with counts[i] while both last;
// an empty name still takes its position, and a name already present keeps
// its first count.
void BuildRelayCountTable(const std::string& names, const int32_t* counts, int32_t countCount,
                          RelayCountTable& table);

// Appends the count of every non-empty requested name, in list order, and
// returns 0; stops at the first name the table lacks and returns 0x80047065.
int32_t CollectRelayCounts(const std::string& relayList, const RelayCountTable& table, std::vector<int32_t>& out);
