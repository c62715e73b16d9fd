// Card discovery over DDS: the reset handshake once, then the cards of each
// host from its listing or its slot list, kept when their own listing names
// this driver's module. Hosts that cannot be read go back for TRP.
#include <algorithm>

#include "errors/error_codes.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_exceptions.h"
#include "errors/error_message.h"
#include "platform/text.h"

namespace {

// Every "//" made "/" (a longer run of slashes shrinks to one).
std::string normalised(const std::string& path) { return platform::collapseSlashRuns(path); }

// Text without a leading digit gives 0, and "12a" gives 12. The loop stops once the value passes
// 1000000000, so a long run of digits cannot keep enlarging it.
long leadingNumber(const std::string& text) {
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (n > 1000000000) break;
  }
  return n;
}

}  // namespace

// Orders by the part before the first underscore, then by number, so "slot_2" comes before
// "slot_10", which plain text order would reverse. A name without an underscore falls back to text
// order.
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
  // resetNodes sets the flag as its last act but one, so a handshake that threw is tried again on
  // the next call.
  if (!handshakeDone) {
    // The handshake's failures leave Initialize as driver errors.
    try {
      // The timeout handler must stand before the one for its base class, or it would never be
      // reached.
      resetNodes(addresses);
    } catch (const DDSTimeoutException&) {
      throw makeError(error_codes::internalError, "DDS not available on device");
    } catch (const DDSException& e) {
      // Code 0 means that the exception was thrown without a code.
      const int32_t code = e.code() == 0 ? error_codes::internalError : e.code();
      throw InternalException(code, error_tables::formatMessage(code, e.message()));
    }
  }
  std::deque<std::string> prefixes;
  std::vector<std::string> slotNames;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    const std::string& host = hosts[i];
    const std::string slotList = i < slotLists.size() ? slotLists[i] : std::string();
    auto toTrp = [&] {
      trpHostsOut.push_back(host);
      trpSlotListsOut.push_back(slotList);
    };
    if (!slotList.empty()) {
      const std::string base = normalised(host + "/card/");
      Values answers;
      for (const auto& slot : platform::splitAt(slotList, ',')) {
        const std::string node = base + slot + "/";
        try {
          getPathValues(node, answers);
        } catch (...) {
          // The first slot that fails ends the work on this host, which goes to TRP once and with
          // its whole slot list.
          toTrp();
          break;
        }
        if (answers.empty()) {
          toTrp();
          break;
        }
        // prefixes and slotNames grow together, so one index later finds both the path and the
        // requested slot.
        prefixes.push_back(node);
        slotNames.push_back(slot);
        cardNames[node] = slot;
      }
      continue;
    }
    const std::string listing = normalised(host + "/card");
    Values answer;
    try {
      getPathValues(listing, answer);
    } catch (...) {
      toTrp();
      continue;
    }
    std::vector<std::string> names;
    for (const auto& value : answer) {
      for (const auto& element : value.elements()) {
        const std::string& name = element.asString();
        for (const char* kind : {"slot", "inst"})
          if (name.find(kind) != std::string::npos) names.push_back(name);
      }
    }
    // A host that answers but lists no matching name is treated like one that cannot be read.
    if (names.empty()) {
      toTrp();
      continue;
    }
    // Names that compare equal, such as "slot_2" and "slot_02", keep the order of the listing.
    std::stable_sort(names.begin(), names.end(), compare_node_names);
    for (const auto& name : names) {
      prefixes.push_back(listing + "/" + name);
      // The empty name marks a card found by listing and not asked for by slot; the check at the
      // end depends on it.
      slotNames.emplace_back();
      // The key needs the trailing slash, as nodes and cardModules use the same form of the path.
      cardNames[normalised(listing + "/" + name + "/")] = name;
    }
  }
  // With no card to ask about, no address group is made; the hosts for TRP are already in the
  // output lists.
  if (prefixes.empty()) return;
  // One group request reads every card, and answer j is taken as that of prefix j.
  const int32_t all = addAddressGroup(prefixes);
  Values cards;
  getGroup(all, "", cards);
  const std::vector<std::string> ids = moduleIdentification();
  // The smaller count keeps the index inside both lists when the answer is shorter than the
  // request.
  const std::size_t n = std::min(prefixes.size(), cards.size());
  for (std::size_t j = 0; j < n; ++j) {
    std::string matched;
    bool found = false;
    for (const auto& element : cards[j].elements()) {
      const std::string& entry = element.asString();
      for (const auto& id : ids) {
        if (entry == id) {
          matched = id;
          found = true;
          break;
        }
      }
      if (found) break;
    }
    if (found) {
      const std::string node = normalised(prefixes[j] + "/");
      nodes.push_back(node);
      cardModules[node] = matched;
    } else if (!slotNames[j].empty()) {
      // A slot the user named must hold a supported module, so a mismatch is an error; a listed
      // card that does not match is just passed over.
      throw makeError(error_codes::unsupportedModel, slotNames[j]);
    }
  }
}
