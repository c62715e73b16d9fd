// HTTP card discovery: the cards of every host, found by the host's card
// listing or named by its slot list, that carry a module of this driver.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "comm/http_client_manager.h"
#include "platform/text.h"

bool isPlainCardName(const std::string& name) {
  if (name.empty() || name == ".") return false;
  // Printable ASCII only: no control character (CR, LF, NUL), no space.
  for (char c : name)
    if (c <= ' ' || c > '~') return false;
  if (name.find_first_of("/?#%") != std::string::npos) return false;
  return name.find("..") == std::string::npos;
}

namespace {

// The card name of a slot piece: a piece naming a card ("slot..", "inst..")
// is that name; a number n names slot n / 100, instance n % 100. Anything
// else cannot name a card.
std::string cardNameOfPiece(const ClientManager& manager, const std::string& piece) {
  if (piece.find("slot") != std::string::npos || piece.find("inst") != std::string::npos) return piece;
  const char* begin = piece.c_str();
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX)
    throw manager.makeError(error_codes::unknownOptionValue, piece);
  return "slot" + std::to_string(n / 100) + "_" + std::to_string(n % 100);
}

// Reads one value with a client of its own; false on any failure.
bool tryGet(zelm::Client& client, const std::string& url, ClientManager::Values& values) {
  values.clear();
  try {
    client.getPathValues(url, values);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void HTTPClientManager::discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                                      std::deque<std::string>& trpHostsOut, std::deque<std::string>& trpSlotListsOut) {
  // A client of its own, whose connections the session's client then uses
  // again instead of opening its own.
  zelm::Client local;
  local.shareConnectionsWith(client);
  std::deque<std::string> cardPaths;
  std::deque<std::string> cardEntries;
  Values values;
  for (std::size_t h = 0; h < hosts.size(); ++h) {
    const std::string& host = hosts[h];
    const std::string list = h < slotLists.size() ? slotLists[h] : "";
    const std::string base = platform::collapseDoubleSlashes(host + "/card/");
    if (list.empty()) {
      if (!tryGet(local, base, values)) {
        trpHostsOut.push_back(host);
        trpSlotListsOut.push_back(list);
        continue;
      }
      cardListings[base] = values;
      for (const auto& value : values) {
        for (unsigned i = 0; i < value.size(); ++i) {
          const std::string& element = value.at(i).stringValue();
          if (element.size() <= 1 || element.back() != '/') continue;
          // A listing names a card by its name and one "/"; a name that is
          // not plain would change the paths built from it, so it is skipped.
          const std::string name = element.substr(0, element.size() - 1);
          if (!isPlainCardName(name)) continue;
          const std::string path = base + element;
          cardPaths.push_back(path);
          cardEntries.emplace_back();
          cardNames.emplace(path, name);
        }
      }
      if (cardPaths.empty()) throw makeError(error_codes::noModules);
    } else {
      for (const auto& piece : platform::splitAt(list, ',')) {
        const std::string name = cardNameOfPiece(*this, piece);
        const std::string path = base + name + "/";
        if (!tryGet(local, path, values)) {
          trpHostsOut.push_back(host);
          trpSlotListsOut.push_back(list);
          break;
        }
        cardPaths.push_back(path);
        cardEntries.push_back(name);
        cardNames.emplace(path, name);
      }
    }
  }
  if (cardPaths.empty()) return;

  // Every card's directory, in one batch.
  const int32_t group = local.addAddressGroup(cardPaths);
  values.clear();
  local.getGroup(group, "", values);

  const auto ids = moduleIdentification();
  for (std::size_t j = 0; j < cardPaths.size(); ++j) {
    const zelm::Object& listing = values.at(j);
    std::string matched;
    bool found = false;
    for (unsigned i = 0; i < listing.size() && !found; ++i) {
      const std::string& element = listing.at(i).stringValue();
      for (const auto& id : ids) {
        if (element == id + "/") {
          matched = id;
          found = true;
          break;
        }
      }
    }
    if (found) {
      const std::string node = platform::collapseDoubleSlashes(cardPaths[j] + "/");
      nodes.push_back(node);
      cardModules.emplace(node, matched);
    } else if (!cardEntries[j].empty()) {
      throw makeError(error_codes::unsupportedModel, cardEntries[j]);
    }
  }
}
