/*
 * Builds the node table of an open session and derives card numbers from the digits in node names.
 * BuildNodeEntries needs core set and the ClientManager's node list filled, and it appends to
 * nodeEntries.
 */
#include "instrument/imp_ohmlane_state.h"

#include <limits>

#include "comm/client_manager.h"
#include "instrument/trp_exchange.h"

void ImpOhmlaneState::BuildNodeEntries() {
  ClientManager& manager = *core->getClientManager();
  static constexpr trp_exchange::Command probe{node_commands::probe, "", "%4"};
  const trp_exchange::Call call(manager);
  // Counts TRP and path nodes alike: a node slot3 at position 1 gets card number 3 + 100 * 2 =
  // 203.
  int32_t position = 0;
  for (const auto& node : manager.nodes) {
    NodeEntry entry;
    entry.path = node + "ohmlane/";
    entry.ordinal = position;
    // Wraps like the 32-bit arithmetic it stands for, without overflow: a
    // listing may name a card slot2147483647.
    entry.cardNumber = static_cast<int32_t>(int64_t{SlotNumberOf(node)} + 100 * (int64_t{position} + 1));
    if (const std::optional<int32_t> connection = manager.trpConnection(node)) {
      entry.kind = NODE_KIND_TRP;
      entry.connection = *connection;
      const auto outcome = trp_exchange::exchange(manager, entry.connection, probe, std::tuple<>(), std::tuple<>());
      if (outcome.code != 0) core->getErrorManager().report(outcome.code);
    } else {
      entry.kind = NODE_KIND_PATH;
      entry.connection = position;
    }
    nodeEntries.push_back(std::move(entry));
    ++position;
  }
}

int32_t ImpOhmlaneState::SlotNumberOf(const std::string& node) const {
  ClientManager* manager = core != nullptr ? core->getClientManager() : nullptr;
  if (manager == nullptr) return -1;
  const std::string* text = manager->slotText(node);
  if (text == nullptr) return -1;
  // -1 means no digit seen yet, which keeps "inst0" (0) apart from a name without digits.
  int64_t number = -1;
  for (char c : *text) {
    if (c < '0' || c > '9') continue;
    number = (number < 0 ? 0 : number * 10) + (c - '0');
    // Checked after each digit, so the 64-bit product cannot overflow however long the name is.
    if (number > std::numeric_limits<int32_t>::max()) return -1;
  }
  return static_cast<int32_t>(number);
}
