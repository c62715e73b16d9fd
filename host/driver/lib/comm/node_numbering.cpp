/*
 * Gives each node a numeric id of instance + 100 * slot, and builds comma-separated lists of such
 * numbers from simulated resource items. numberNodes makes one pass: the position of a node's
 * address shifts its slot, and the form of its name decides how the digits are read. The pass
 * carries the last slot, the last address position and a counter for nodes without a number, so a
 * result depends on the nodes before it. Both functions split card names with slotAndInstance and
 * add up in 64 bits.
 */
#include "comm/node_numbering.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "comm/net_address.h"

namespace {

// Held as int64_t so that clamping and int32Max + 1 are computed in 64 bits.
constexpr int64_t int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();

int64_t clampToInt32(int64_t v) { return std::clamp(v, int32Min, int32Max); }

// The number formed by all decimal digits of the text, in order (0 without
// digits), clamped to the int32 range.
int64_t allDigits(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    value = std::min<int64_t>(value * 10 + (c - '0'), int32Max);
  }
  return value;
}

bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Position of the address a node belongs to; the number of addresses when
// none matches.
int64_t addressPosition(const std::string& node, const std::deque<std::string>& addresses) {
  const std::string host = addressHostPart(node);
  for (std::size_t d = 0; d < addresses.size(); ++d)
    if (addressHostPart(addresses[d]) == host) return static_cast<int64_t>(d);
  return static_cast<int64_t>(addresses.size());
}

// Slot and instance numbers of a card name "slotS_I": the number after
// "slot" up to the "_", and the number after the "_".
void slotAndInstance(const std::string& card, int64_t& slot, int64_t& instance) {
  // The name must contain both "slot" and "_". A "_" after "slot" is preferred and an earlier one
  // is the fallback, so "a_3slot2" gives slot 2 and instance 3.
  const auto s = card.find("slot") + 4;
  slot = readLeadingInt(card, s);
  auto underscore = card.find('_', s);
  if (underscore == std::string::npos) underscore = card.find('_');
  instance = readLeadingInt(card, underscore + 1);
}

}  // namespace

int32_t readLeadingInt(const std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // The cap is one above int32Max so that "-2147483648" keeps its value; without the sign those
  // digits end as 2147483647. Capping at each digit also keeps value * 10 from overflowing.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int32Max + 1);
  return static_cast<int32_t>(clampToInt32(negative ? -value : value));
}

std::vector<NodeInfo> numberNodes(const std::deque<std::string>& nodes,
                                  const std::map<std::string, std::string>& cardNames,
                                  const std::map<std::string, std::string>& trpNodes,
                                  const std::deque<std::string>& addresses) {
  std::vector<NodeInfo> result;
  int64_t unnamed = 1;
  int64_t lastSlot = 0;
  int64_t previousD = 0;
  for (std::size_t p = 0; p < nodes.size(); ++p) {
    const std::string& node = nodes[p];
    const int64_t d = addressPosition(node, addresses);
    std::string card;
    bool isTrp = false;
    // A card name wins over a TRP text. A node in neither map keeps an empty name and is numbered
    // by the unnamed counter below.
    if (auto c = cardNames.find(node); c != cardNames.end()) {
      card = c->second;
    } else if (auto t = trpNodes.find(node); t != trpNodes.end()) {
      card = t->second;
      isTrp = true;
    }
    const bool hasSlot = contains(card, "slot");
    const bool hasUnderscore = contains(card, "_");
    int64_t slot = 0;
    int64_t instance = 0;
    if (!hasSlot) {
      // TRP slot texts, "inst" names, empty names (and names with "_" but
      // without "slot", which discovery never produces).
      instance = allDigits(card);
      if (isTrp) {
        slot = d;
      } else if (contains(card, "inst")) {
        // "inst5" at address position 1 becomes instance 6, slot 1 and id 106.
        instance += 1;
        slot = d;
      }
    } else if (!hasUnderscore) {
      // Without "_" the number is the instance and slot stays 0, so "slot7" gives id 7 whatever
      // the address.
      instance = readLeadingInt(card, card.find("slot") + 4);
    } else {
      slotAndInstance(card, slot, instance);
      slot = clampToInt32(slot + d);
      // Checked only when the address position rises. After slot2_1 at position 0, slot1_1 at
      // position 1 gets 1 + 1 = 2, which is not above 2, so it becomes slot 3 and id 301.
      if (d > previousD && slot <= lastSlot) slot = clampToInt32(lastSlot + 1);
      lastSlot = slot;
    }
    // These nodes share the slot one past the last address position: with one address, the first
    // two get ids 101 and 102.
    if (instance == 0 && !contains(card, "inst")) {
      instance = unnamed++;
      slot = static_cast<int64_t>(addresses.size());
    }
    NodeInfo info;
    info.node = node;
    // Wraps like the 32-bit arithmetic it stands for, without overflow.
    info.id = static_cast<int32_t>(instance + 100 * slot);
    info.index = static_cast<int32_t>(p);
    info.slot = static_cast<int32_t>(slot);
    info.instance = static_cast<int32_t>(instance);
    result.push_back(std::move(info));
    previousD = d;
  }
  return result;
}

std::vector<std::string> deriveSimulatedSlotLists(const std::deque<std::string>& items) {
  std::vector<std::string> hosts;
  std::map<std::string, std::string> lists;
  for (const auto& item : items) {
    const auto close = item.find(']');
    const auto last = item.rfind("::");
    if (last == std::string::npos) continue;
    // A "::" inside brackets belongs to an IPv6 address: "[::1]" has no suffix and is skipped,
    // while "[::1]::slot2_1" splits after the bracket.
    if (close != std::string::npos && last <= close) continue;
    const std::string host = item.substr(0, last);
    std::string rest = item.substr(last + 2);
    // Resource items are case-insensitive: "SLOT2_1" is slot2_1.
    std::transform(rest.begin(), rest.end(), rest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The map sorts its keys, so this vector keeps the order of first appearance. Hosts are
    // compared as written, including case.
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(host);
    std::string slotText;
    const bool hasSlot = contains(rest, "slot");
    if (contains(rest, "_")) {
      int64_t slot = 0;
      int64_t instance = 0;
      if (hasSlot) {
        slotAndInstance(rest, slot, instance);
      } else {
        instance = readLeadingInt(rest, rest.find('_') + 1);
      }
      slotText = std::to_string(instance + 100 * slot);
    } else if (hasSlot) {
      slotText = rest.substr(rest.find("slot") + 4);
    } else {
      for (char c : rest)
        if (c >= '0' && c <= '9') slotText += c;
    }
    std::string& list = lists[host];
    if (!list.empty()) list += ",";
    list += slotText;
  }
  std::vector<std::string> result;
  for (const auto& host : hosts)
    if (!lists[host].empty()) result.push_back(lists[host]);
  return result;
}
