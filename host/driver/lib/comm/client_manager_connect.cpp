// Connecting a client manager to the items of a resource descriptor.
#include <strings.h>

#include "comm/client_manager.h"
#include "comm/net_address.h"
#include "comm/resource_descriptor.h"

// Only the text before the first ":" is looked up. The port keeps its colon, so "box:8080" splits
// into "box" and ":8080", and plain joining puts the two together again.
std::string resolveAddress(ClientManager& manager, std::string address) {
  std::string port;
  const auto colon = address.find(':');
  if (colon != std::string::npos) {
    port = address.substr(colon);
    address.erase(colon);
  }
  std::string resolved;
  if (!resolveHostToIPv4(address, resolved)) throw manager.makeError(error_codes::internalError, "hostname unreachable");
  return resolved + port;
}

namespace {

// Builds a new text instead of replacing in place, so the "%" of an inserted "%25" is not escaped
// again: "a%b" becomes "a%25b".
std::string escapePercent(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%')
      out += "%25";
    else
      out += c;
  }
  return out;
}

// Ignores case, so "SLOT3" passes as "slot3" does; a text under four characters fails on its
// length.
bool beginsWithSlot(const std::string& text) { return text.size() >= 4 && ::strncasecmp(text.c_str(), "slot", 4) == 0; }

}  // namespace

void ClientManager::connect(std::deque<std::string> items) {
  localAddress = firstLocalIPv4Address();
  std::deque<std::string> trpHostList;
  std::deque<std::string> trpSlotLists;
  if (simulate) {
    // Lists given by the session win over derived ones. They must be filled before openTrpNodes,
    // which makes its simulated hosts from them and not from the two deques, still empty here.
    if (sessionSlotLists().empty()) deriveSlotLists(items);
  } else {
    const auto& givenLists = sessionSlotLists();
    std::deque<std::string> hosts;
    std::deque<std::string> slotLists;
    std::size_t used = 0;
    for (const auto& original : items) {
      std::string item = original;
      try {
        normalizeResourceString(item);
      } catch (const ResourceStringError&) {
        throw makeError(error_codes::unknownResource);
      }
      const std::string suffix = splitSlotSuffix(item);
      const std::string address = escapePercent(resolveAddress(*this, item));
      if (!suffix.empty()) {
        // Only a suffix beginning with "slot" clashes with session lists; an item with another
        // suffix uses its own and takes no session list.
        if (beginsWithSlot(suffix) && !givenLists.empty())
          throw makeError(error_codes::internalError, "Cannot mix new-style and old-style slots string");
        hosts.push_back(address);
        slotLists.push_back(suffix);
      } else if (givenLists.empty()) {
        hosts.push_back(address);
        // An empty entry keeps both deques in step and makes the discovery look for the cards
        // itself.
        slotLists.emplace_back();
      } else {
        // More items than DriverSetup slot lists: this item has none.
        if (used >= givenLists.size())
          throw makeError(error_codes::internalError, "Slot/client lists were not the same length");
        hosts.push_back(address);
        // The count moves on only for items without a suffix: with lists A and B, and a suffix on
        // the second of three items, the first gets A and the third gets B.
        slotLists.push_back(givenLists[used++]);
      }
      addAddress(address);
    }
    if (hosts.size() != slotLists.size() || hosts.size() != items.size())
      throw makeError(error_codes::internalError, "Slot/client lists were not the same length");
    discoverCards(hosts, slotLists, trpHostList, trpSlotLists);
  }

  // A client still open from an earlier connect is closed, never dropped.
  closeTrpClient();
  openTrpNodes(trpHostList, trpSlotLists);
  // Card discovery and openTrpNodes both append to nodes, so only after both does an empty list
  // mean that nothing was found.
  if (nodes.empty()) throw makeError(error_codes::noModules);

  std::deque<std::string> prefixes;
  for (const auto& node : nodes) {
    if (trpNodes.count(node) == 0) {
      // Card nodes go into the group as full paths, while a TRP node contributes only its host,
      // without port.
      prefixes.push_back(node);
      continue;
    }
    const std::string host = hostOfAddress(node);
    addTrpHost(host);
    if (simulate) addAddress(host);
  }
  allNodesGroup = addAddressGroup(prefixes);
  commonGroup = addAllNodesGroup("common/");
  assignNodeIds();
}
