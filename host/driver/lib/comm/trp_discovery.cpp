// Helpers of TRP node discovery: node paths, connection lines, the module
// ids a session accepts and the line lists of one trp_open call.
#include "comm/trp_discovery.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/text.h"

std::string trpNodePath(const std::string& host, const std::string& slot) {
  return platform::collapseDoubleSlashes(host + "/" + slot + "/");
}

std::string trpLineText(const std::string& host, const std::string& slot) {
  return host + " " + std::to_string(TRP_DEFAULT_PORT) + " " + slot;
}

std::vector<int32_t> acceptedModuleIds(const std::vector<std::string>& identification) {
  std::vector<int32_t> ids;
  for (const auto& entry : identification) {
    std::size_t i = 0;
    if (i < entry.size() && (entry[i] == '+' || entry[i] == '-')) ++i;
    // Skips an empty entry or a lone sign here, because all_of is true for an empty range and
    // would let it through as 0.
    if (i == entry.size()) continue;
    if (!std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(i), entry.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good entry.
    errno = 0;
    const long long value = std::strtoll(entry.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) continue;
    ids.push_back(static_cast<int32_t>(value));
  }
  return ids;
}

// Frees the records of all three lists, including those add put into input; a record must not be
// kept beyond this object.
TrpLineLists::~TrpLineLists() {
  trp_free_lines(&input);
  trp_free_lines(&ok);
  trp_free_lines(&failed);
}

void TrpLineLists::add(const std::string& text) { trp_append_line(&input, trp_make_line(text.c_str())); }

// Walks the list on each call, since no count is stored.
std::size_t TrpLineLists::failedCount() const {
  std::size_t n = 0;
  for (const TrpLine* line = failed.first; line != nullptr; line = line->next) ++n;
  return n;
}
