// Card discovery over DDS: the reset handshake once, then the cards of each
// host from its listing or its slot list, read by configuration requests,
// kept when their own listing names this driver's module. Hosts that cannot
// be read go back for TRP.
#include <algorithm>

#include "comm/card_discovery.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_exceptions.h"
#include "errors/error_codes.h"
#include "errors/error_message.h"
#include "platform/text.h"

namespace {

long leadingNumber(const std::string& text) {
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1000000000) break;
  }
  return n;
}

class DdsCardSource : public CardSource {
 public:
  explicit DdsCardSource(DDSClientManager& m) : manager(m) {}

  // A run of slashes shrinks to one.
  std::string folded(const std::string& path) const override { return platform::collapseSlashRuns(path); }
  std::string listingPath(const std::string& host) const override { return folded(host + "/card"); }

  bool readListing(const std::string& path, Values& values) override { return read(path, values); }
  bool readCard(const std::string& path, Values& values) override { return read(path, values); }
  void readDirectories(const std::deque<std::string>& paths, Values& values) override {
    const int32_t all = manager.addAddressGroup(paths);
    manager.getGroup(all, "", values);
  }

  // Every entry that holds "slot", and every one that holds "inst" (an
  // entry with both is taken twice), in the order of the node names.
  std::vector<ListedCard> listedCards(const std::string& listing, const Values& values) const override {
    std::vector<std::string> names;
    for (const auto& value : values) {
      for (const auto& element : value.elements()) {
        const std::string& name = element.asString();
        for (const char* kind : {"slot", "inst"})
          if (name.find(kind) != std::string::npos) names.push_back(name);
      }
    }
    std::stable_sort(names.begin(), names.end(), compare_node_names);
    std::vector<ListedCard> cards;
    for (const auto& name : names) cards.push_back({listing + "/" + name, folded(listing + "/" + name + "/"), name});
    return cards;
  }
  bool handBackEmptyListing(bool) const override { return true; }
  // A slot names its card as it stands.
  std::string slotCardName(const std::string& piece) const override { return piece; }
  std::string moduleEntry(const std::string& id) const override { return id; }
  bool keepsFirstMapping() const override { return false; }

 private:
  bool read(const std::string& path, Values& values) {
    try {
      manager.getPathValues(path, values);
      return true;
    } catch (...) {
      return false;
    }
  }

  DDSClientManager& manager;
};

}  // namespace

bool compare_node_names(const std::string& a, const std::string& b) {
  const auto ua = a.find('_');
  const auto ub = b.find('_');
  if (ua == std::string::npos || ub == std::string::npos) return a < b;
  const std::string ha = a.substr(0, ua);
  const std::string hb = b.substr(0, ub);
  if (ha != hb) return ha < hb;
  return leadingNumber(a.substr(ua + 1)) < leadingNumber(b.substr(ub + 1));
}

void DDSClientManager::discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                                     std::deque<std::string>& trpHostsOut,
                                     std::deque<std::string>& trpSlotListsOut) {
  if (!handshakeDone) {
    // The handshake's failures leave Initialize as driver errors.
    try {
      resetNodes(addresses);
    } catch (const DDSTimeoutException&) {
      throw makeError(error_codes::internalError, "DDS not available on device");
    } catch (const DDSException& e) {
      const int32_t code = e.code() == 0 ? error_codes::internalError : e.code();
      throw InternalException(code, error_tables::formatMessage(code, e.message()));
    }
  }
  DdsCardSource source(*this);
  discoverCardsFrom(source, hosts, slotLists, trpHostsOut, trpSlotListsOut);
}
