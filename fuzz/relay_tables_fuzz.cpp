// The relay tables built from what a module sends: a card's "dcf" document
// with its relay mapping, and a TRP module's names text with its counts,
// each looked up with a requested relay list. Input: the document, a line
// break, the requested list, a line break, the names text, a line break,
// then the counts as 4-byte words.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/relay_counts.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) {
      parts[i] = input.substr(start);
      start = input.size();
      break;
    }
    parts[i] = input.substr(start, end - start);
    start = end + 1;
  }
  parts[3] = input.substr(start);
  const std::string list(parts[1]);

  const RelayIndexTable mapping{std::string(parts[0])};
  for (const std::string& piece : platform::splitAt(list, ',')) {
    const int32_t index = mapping.indexOf(std::string(platform::trimBlanks(piece)));
    if (index < -1) __builtin_trap();
  }

  std::vector<int32_t> counts(parts[3].size() / 4);
  if (!counts.empty()) std::memcpy(counts.data(), parts[3].data(), counts.size() * 4);
  RelayCountTable table;
  BuildRelayCountTable(std::string(parts[2]), counts.data(), static_cast<int32_t>(counts.size()), table);
  if (table.size() > counts.size()) __builtin_trap();
  std::vector<int32_t> found;
  CollectRelayCounts(list, table, found);
  return 0;
}
