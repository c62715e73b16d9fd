/*
 * Turns hosts into card nodes in two passes. The first collects candidate paths host by host, from
 * a listing or a slot list, and hands back hosts that cannot be read; the second reads all the
 * directories at once and keeps the cards whose directory names a module id. The paths and the
 * slot names run in parallel, so each directory is judged by its position.
 */
#include "comm/card_discovery.h"

#include <algorithm>

#include "comm/client_manager.h"
#include "platform/text.h"

void ClientManager::discoverCardsFrom(CardSource& source, const std::deque<std::string>& hosts,
                                      const std::deque<std::string>& slotLists, std::deque<std::string>& trpHostsOut,
                                      std::deque<std::string>& trpSlotListsOut) {
  const bool keepFirst = source.keepsFirstMapping();
  // With keepFirst, emplace leaves an existing key alone; otherwise the later value overwrites it.
  const auto map = [keepFirst](std::map<std::string, std::string>& into, const std::string& key,
                               const std::string& value) {
    if (keepFirst) {
      into.emplace(key, value);
    } else {
      into[key] = value;
    }
  };

  // Every card found, in discovery order, with the slot piece's card name
  // for a card the slot list named ("" for a listed one).
  std::deque<std::string> paths;
  std::vector<std::string> named;
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    const std::string& host = hosts[h];
    // A host beyond the end of slotLists counts as having no slot list, so its listing is read.
    const std::string list = h < slotLists.size() ? slotLists[h] : std::string();
    // Pushes to both outputs, so host and slot list stay at the same index.
    const auto handBack = [&] {
      trpHostsOut.push_back(host);
      trpSlotListsOut.push_back(list);
    };
    if (list.empty()) {
      const std::string listing = source.listingPath(host);
      CardSource::Values values;
      if (!source.readListing(listing, values)) {
        handBack();
        continue;
      }
      const std::vector<CardSource::ListedCard> cards = source.listedCards(listing, values);
      if (cards.empty()) {
        if (source.handBackEmptyListing(!paths.empty())) handBack();
        continue;
      }
      for (const auto& card : cards) {
        paths.push_back(card.path);
        named.emplace_back();
        // Mapped before the directory is checked, so cardNames can hold a card that never becomes
        // a node.
        map(cardNames, card.key, card.name);
      }
      continue;
    }
    const std::string base = source.folded(host + "/card/");
    // A slot that answers without a value counts once an earlier slot of
    // the host brought one.
    bool answered = false;
    for (const auto& piece : platform::splitAt(list, ',')) {
      const std::string name = source.slotCardName(piece);
      const std::string path = base + name + "/";
      CardSource::Values values;
      // With "1,2,3" and a failure at 2, the card of 1 stays collected, 3 is not read, and the
      // host goes back with the whole list.
      if (!source.readCard(path, values)) {
        handBack();
        break;
      }
      answered = answered || !values.empty();
      if (!answered) {
        handBack();
        break;
      }
      paths.push_back(path);
      named.push_back(name);
      map(cardNames, path, name);
    }
  }
  if (paths.empty()) return;

  CardSource::Values directories;
  source.readDirectories(paths, directories);
  const std::vector<std::string> ids = moduleIdentification();
  std::vector<std::string> entries;
  for (const auto& id : ids) entries.push_back(source.moduleEntry(id));
  // A path without a directory value is not judged and gives no node.
  const std::size_t n = std::min(paths.size(), directories.size());
  for (std::size_t j = 0; j < n; ++j) {
    const std::string* matched = nullptr;
    for (const auto& element : directories[j].elements()) {
      const std::string& entry = element.asString();
      for (std::size_t k = 0; k < ids.size() && matched == nullptr; ++k)
        if (entry == entries[k]) matched = &ids[k];
      if (matched != nullptr) break;
    }
    if (matched != nullptr) {
      // Slot paths already end in "/", so the added one is folded away.
      const std::string node = source.folded(paths[j] + "/");
      nodes.push_back(node);
      map(cardModules, node, *matched);
    } else if (!named[j].empty()) {
      throw makeError(error_codes::unsupportedModel, named[j]);
    }
  }
}
