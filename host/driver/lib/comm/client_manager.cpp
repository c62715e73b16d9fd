/*
 * Keeps a session's node lists, their numbering, the prefixes of its address groups, and the
 * handle and timeout of its TRP client. Calls that take nodes and a suffix build finished strings
 * and pass them to the path calls or to addAddressGroup. The timeout calls meet in the millisecond
 * pair, which works on an open TRP client. Numbering reads the nodes, card names, TRP nodes and
 * addresses, so these must be filled before it runs.
 */
#include "comm/client_manager.h"

#include <algorithm>
#include <limits>

#include "comm/net_address.h"
#include "trp/trp.h"
#include "platform/text.h"

ClientManager::ClientManager() = default;

// The owner normally closes the TRP client first (Close, or the instrument
// layer's destructor); one still open here is closed rather than leaked.
ClientManager::~ClientManager() { closeTrpClient(); }

// TRP nodes are left out, so the result can be shorter than nodeList and positions need not match.
// Folding lets a node ending in "/" take a suffix starting with one: "h/card/A/" and "/x" give
// "h/card/A/x".
std::deque<std::string> ClientManager::pathNodePrefixes(const std::deque<std::string>& nodeList,
                                                        const std::string& suffix) const {
  std::deque<std::string> prefixes;
  for (const auto& node : nodeList)
    if (!isTrpNode(node)) prefixes.push_back(platform::collapseDoubleSlashes(node + suffix));
  return prefixes;
}

// Emptied together because assignNodeIds inserts with emplace, which would keep an old entry under
// a reused id or node. The TRP client and the group numbers are left as they are.
void ClientManager::clearNodeLists() {
  nodes.clear();
  cardNames.clear();
  cardModules.clear();
  nodeInfo.clear();
  nodeById.clear();
  addresses.clear();
  trpHosts.clear();
  trpPlatformIndex.clear();
  trpNodes.clear();
  trpIndex.clear();
  cardListings.clear();
}

int32_t ClientManager::addNodesGroup(std::deque<std::string> nodeList, std::string suffix) {
  return addAddressGroup(pathNodePrefixes(nodeList, suffix));
}

int32_t ClientManager::addAllNodesGroup(std::string suffix) { return addAddressGroup(pathNodePrefixes(nodes, suffix)); }

std::string ClientManager::findNode(std::string text) {
  // A node path ends in "/", so a node that begins the text is a whole path
  // of it; a node that only occurs inside the text (10.0.0.1/... inside
  // 110.0.0.1/...) is not the node the text belongs to.
  for (const auto& node : nodes)
    if (!node.empty() && text.compare(0, node.size(), node) == 0) return node;
  return "";
}

// Paths are the plain node plus suffix: unlike group prefixes, no slash is folded here and no TRP
// node left out.
void ClientManager::getSuffixed(std::deque<std::string> nodeList, std::string suffix, Values& values) {
  Paths paths;
  for (const auto& node : nodeList) paths.push_back(node + suffix);
  getPaths(std::move(paths), values);
}

void ClientManager::setSuffixed(std::deque<std::string> nodeList, std::string suffix, Values values) {
  Paths paths;
  for (const auto& node : nodeList) paths.push_back(node + suffix);
  setPaths(std::move(paths), std::move(values));
}

void ClientManager::setSuffixedValue(std::deque<std::string> nodeList, std::string suffix, zelm::Object value) {
  Paths paths;
  for (const auto& node : nodeList) paths.push_back(node + suffix);
  setPathsValue(std::move(paths), std::move(value));
}

void ClientManager::setReplyCache(bool) {}

TrpClient* ClientManager::trpClient() { return trp; }

// Nulling the pointer lets a second call, such as the destructor's after an explicit close, return
// at once.
void ClientManager::closeTrpClient() {
  if (trp == nullptr) return;
  trp_close(trp);
  trp = nullptr;
}

void ClientManager::setTrpTimeoutMs(int64_t ms) {
  if (trp == nullptr) return;
  if (ms <= 0) ms = 25000;
  const int64_t seconds = ms / 1000;
  if (seconds > std::numeric_limits<int32_t>::max()) throw makeError(error_codes::internalError, "Failed to set TRP timeout");
  // Whole seconds and the rest in nanoseconds: 1500 ms gives 1 and 500000000. The rest is at most
  // 999000000, which fits 32 bits.
  trp_set_timeout(trp, static_cast<int32_t>(seconds), static_cast<int32_t>((ms % 1000) * 1000000));
}

void ClientManager::getTrpTimeoutMs(int64_t& ms) {
  ms = 0;
  if (trp == nullptr) return;
  int32_t seconds = 0;
  int32_t nanoseconds = 0;
  trp_get_timeout(trp, &seconds, &nanoseconds);
  ms = static_cast<int64_t>(seconds) * 1000 + nanoseconds / 1000000;
}

void ClientManager::setTrpTimeout(int32_t ms) { setTrpTimeoutMs(ms); }

int32_t ClientManager::getTrpTimeout() {
  int64_t ms = 0;
  getTrpTimeoutMs(ms);
  return static_cast<int32_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()));
}

void ClientManager::assignNodeIds() {
  for (auto& info : numberNodes(nodes, cardNames, trpNodes, addresses)) {
    // Must come before the next line, which moves info away.
    nodeById.emplace(info.id, info.node);
    nodeInfo.emplace(info.node, std::move(info));
  }
}

void ClientManager::deriveSlotLists(std::deque<std::string> items) {
  auto& lists = sessionSlotLists();
  for (auto& list : deriveSimulatedSlotLists(items)) lists.push_back(std::move(list));
}

void ClientManager::addAddress(std::string address) {
  if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(std::move(address));
}

void ClientManager::addTrpHost(std::string address) {
  // Compared by host, so that the list stays free of repeats whatever form
  // of the address the caller gives.
  std::string host = hostOfAddress(address);
  if (std::find(trpHosts.begin(), trpHosts.end(), host) == trpHosts.end()) trpHosts.push_back(std::move(host));
}
