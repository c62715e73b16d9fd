#pragma once
// Numbering of the instrument nodes of a session and the slot lists that a
// simulated session derives from its resource items.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// One instrument node of a session.
struct NodeInfo {
  std::string node;  // node path
  int32_t id = 0;    // instance + 100 * slot
  int32_t index = 0; // position in the session's node list
  int32_t slot = 0;
  int32_t instance = 0;

  bool operator==(const NodeInfo&) const = default;
};

// Numbers the nodes in order. `cardNames` maps card nodes to their card
// names (slot1_2, inst5), `trpNodes` maps TRP nodes to their slot texts, and
// `addresses` are the session's distinct resolved addresses: a node belongs
// to the first address whose host part (up to the first "/") equals the
// node's host text.
std::vector<NodeInfo> numberNodes(const std::deque<std::string>& nodes,
                                  const std::map<std::string, std::string>& cardNames,
                                  const std::map<std::string, std::string>& trpNodes,
                                  const std::deque<std::string>& addresses);

// The per-host slot lists of a simulated session, derived from its resource
// items ("sim::slot2_1" and "sim::slot3_1" give "201,301"), in the order the
// hosts first appear; hosts without slots give no list.
std::vector<std::string> deriveSimulatedSlotLists(const std::deque<std::string>& items);

// Reads a decimal number the way atoi does (leading blanks and a sign allowed,
// reading stops at the first non-digit, no digits give 0), clamped to the
// int32 range instead of overflowing.
int32_t readLeadingInt(const std::string& text, std::size_t from = 0);
