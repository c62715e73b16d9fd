// HTTP card discovery: the cards of every host, found by the host's card
// listing or named by its slot list, that carry a module of this driver.
// Every read goes through a client of the discovery's own.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "comm/card_discovery.h"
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

class HttpCardSource : public CardSource {
 public:
  explicit HttpCardSource(HTTPClientManager& m) : manager(m) {
    // The session's client then uses the connections of this one again
    // instead of opening its own.
    local.shareConnectionsWith(manager.client);
  }

  // One pass from left to right.
  std::string folded(const std::string& path) const override { return platform::collapseDoubleSlashes(path); }
  std::string listingPath(const std::string& host) const override { return folded(host + "/card/"); }

  bool readListing(const std::string& path, Values& values) override {
    if (!tryGet(local, path, values)) return false;
    // Kept for the session core, which resolves the platform paths from it.
    manager.cardListings[path] = values;
    return true;
  }
  bool readCard(const std::string& path, Values& values) override { return tryGet(local, path, values); }
  void readDirectories(const std::deque<std::string>& paths, Values& values) override {
    const int32_t group = local.addAddressGroup(paths);
    values.clear();
    local.getGroup(group, "", values);
  }

  // A listing names a card by its name and one "/"; a name that is not
  // plain would change the paths built from it, so it is skipped.
  std::vector<ListedCard> listedCards(const std::string& listing, const Values& values) const override {
    std::vector<ListedCard> cards;
    for (const auto& value : values) {
      for (unsigned i = 0; i < value.size(); ++i) {
        const std::string& element = value.at(i).stringValue();
        if (element.size() <= 1 || element.back() != '/') continue;
        std::string name = element.substr(0, element.size() - 1);
        if (!isPlainCardName(name)) continue;
        const std::string path = listing + element;
        cards.push_back({path, path, std::move(name)});
      }
    }
    return cards;
  }
  // Cards found on earlier hosts are enough.
  bool handBackEmptyListing(bool cardsBefore) const override {
    if (!cardsBefore) throw manager.makeError(error_codes::noModules);
    return false;
  }
  // A piece naming a card ("slot..", "inst..") is that name; a number n
  // names slot n / 100, instance n % 100. Anything else cannot name a card.
  std::string slotCardName(const std::string& piece) const override {
    if (piece.find("slot") != std::string::npos || piece.find("inst") != std::string::npos) return piece;
    const char* begin = piece.c_str();
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX)
      throw manager.makeError(error_codes::unknownOptionValue, piece);
    return "slot" + std::to_string(n / 100) + "_" + std::to_string(n % 100);
  }
  // A module's directory: its id and "/".
  std::string moduleEntry(const std::string& id) const override { return id + "/"; }
  bool keepsFirstMapping() const override { return true; }

 private:
  HTTPClientManager& manager;
  zelm::Client local;
};

}  // namespace

void HTTPClientManager::discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                                      std::deque<std::string>& trpHostsOut, std::deque<std::string>& trpSlotListsOut) {
  HttpCardSource source(*this);
  discoverCardsFrom(source, hosts, slotLists, trpHostsOut, trpSlotListsOut);
}
