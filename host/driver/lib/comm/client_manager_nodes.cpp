// The session's view of its nodes, worked out from the transport's maps.
#include "comm/client_manager.h"

bool ClientManager::isCard(const std::string& node) const { return cardNames.count(node) != 0; }

bool ClientManager::isTrpNode(const std::string& node) const { return trpNodes.count(node) != 0; }

bool ClientManager::hasCards() const { return !cardNames.empty(); }

std::optional<int32_t> ClientManager::trpConnection(const std::string& node) const {
  if (!isTrpNode(node)) return std::nullopt;
  const auto index = trpIndex.find(node);
  if (index == trpIndex.end()) return std::nullopt;
  return index->second;
}

// Cards are searched first. The pointer leads into the map itself, so it must not be used after
// the entry is erased.
const std::string* ClientManager::slotText(const std::string& node) const {
  if (auto card = cardNames.find(node); card != cardNames.end()) return &card->second;
  if (auto slot = trpNodes.find(node); slot != trpNodes.end()) return &slot->second;
  return nullptr;
}

std::vector<std::pair<std::string, int32_t>> ClientManager::trpNodesInOrder() const {
  std::vector<std::pair<std::string, int32_t>> result;
  for (const auto& node : nodes) {
    if (!isTrpNode(node)) continue;
    const auto index = trpIndex.find(node);
    // A node without an index stays in the list as -1.
    result.emplace_back(node, index != trpIndex.end() ? index->second : -1);
  }
  return result;
}
