#pragma once
// The abstract transport of one driver session: connect by resource items,
// the session's node lists and their numbering, address groups, the get and
// set families on paths and groups, and the TRP client of the modules that
// speak the binary protocol. Everything that does not depend on the
// transport is implemented here once, the group, path and value variants of
// get and set included (over the few primitives at the end, which a
// transport supplies); HTTP and DDS derive from it, and
// session/transport_factory.h names them.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comm/client_manager_owner.h"
#include "comm/node_numbering.h"
#include "zelm/zelm_client.h"
#include "zelm/zelm_object.h"
#include "errors/error_codes.h"
#include "errors/internal_exception.h"

class CardSource;
struct TrpClient;

class ClientManager {
 public:
  using Paths = std::deque<std::string>;
  using Values = std::deque<zelm::Object>;

  ClientManager();
  virtual ~ClientManager();
  ClientManager(const ClientManager&) = delete;
  ClientManager& operator=(const ClientManager&) = delete;

  // Resolves the resource items, discovers their cards, opens the TRP
  // nodes, registers the all-nodes and common groups and numbers the nodes.
  virtual void connect(std::deque<std::string> items);
  // Empties the node lists and forgets every address group.
  virtual void clear() = 0;
  virtual int32_t addNodesGroup(std::deque<std::string> nodeList, std::string suffix);
  virtual int32_t addAllNodesGroup(std::string suffix);
  // The first node of the session that begins the text, "" when none does.
  virtual std::string findNode(std::string text);
  // An address group: one prefix per node; its number.
  virtual int32_t addAddressGroup(std::deque<std::string> prefixes) = 0;
  virtual std::deque<std::string> getAddressGroup(int32_t group);
  // The get and set families. A group's paths are the path after each
  // prefix of the group; a filtered group keeps the prefixes that contain
  // the filter. With several values per path each path takes its share in
  // order; with one value for several paths each path gets it.
  virtual void getSuffixed(std::deque<std::string> nodeList, std::string suffix, Values& values);
  virtual void getGroupPaths(int32_t group, Paths paths, Values& values);
  virtual void getGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object& value);
  virtual void getGroup(int32_t group, std::string path, Values& values);
  virtual void getPaths(Paths paths, Values& values);
  virtual void getPathValues(std::string path, Values& values);
  // One path, one value: the transport's own quick exchange.
  virtual void get(std::string path, zelm::Object& value) = 0;
  virtual void setSuffixed(std::deque<std::string> nodeList, std::string suffix, Values values);
  virtual void setSuffixedValue(std::deque<std::string> nodeList, std::string suffix, zelm::Object value);
  virtual void setGroupPaths(int32_t group, Paths paths, Values values);
  virtual void setGroupPathsValue(int32_t group, Paths paths, zelm::Object value);
  virtual void setGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object value);
  virtual void setGroup(int32_t group, std::string path, Values values);
  virtual void setGroupValue(int32_t group, std::string path, zelm::Object value);
  virtual void setPaths(Paths paths, Values values);
  virtual void setPathsValue(Paths paths, zelm::Object value);
  virtual void setPathValues(std::string path, Values values);
  virtual void set(std::string path, zelm::Object value) = 0;
  // Switches the transport's reply cache on or off; switching it off empties
  // it. A transport without a reply cache ignores it.
  virtual void setReplyCache(bool enabled);
  virtual TrpClient* trpClient();
  virtual void closeTrpClient();
  virtual void setTrpTimeout(int32_t ms);
  virtual void setTrpTimeoutMs(int64_t ms);
  virtual void getTrpTimeoutMs(int64_t& ms);
  virtual int32_t getTrpTimeout();
  virtual void openTrpNodes(std::deque<std::string> hosts, std::deque<std::string> slotLists);
  virtual void verifyTrpSlots(std::string host, std::vector<std::string> slots, std::vector<std::string> moduleIds);
  virtual std::vector<std::string> scanTrpSlots(std::string host, std::vector<std::string> moduleIds);
  // Finds the cards of the hosts that this transport serves and hands every
  // other host, with its slot list, back for TRP.
  virtual void discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                             std::deque<std::string>& trpHostsOut, std::deque<std::string>& trpSlotListsOut) = 0;
  virtual void assignNodeIds();
  virtual void deriveSlotLists(std::deque<std::string> items);
  virtual void addAddress(std::string address);
  virtual void addTrpHost(std::string address);

  // The session's view of its nodes (client_manager_nodes.cpp): whether a
  // node is a card or a TRP module, whether the session has cards, the TRP
  // connection index of a TRP node (none for any other node, or one without
  // an index), the TRP nodes in node order, each with its connection index
  // (-1 when it has none), and the slot text of a node (a card's name, a TRP
  // module's slot; null for a node that is neither).
  bool isCard(const std::string& node) const;
  bool isTrpNode(const std::string& node) const;
  bool hasCards() const;
  std::optional<int32_t> trpConnection(const std::string& node) const;
  std::vector<std::pair<std::string, int32_t>> trpNodesInOrder() const;
  const std::string* slotText(const std::string& node) const;

  // An InternalException whose message is the code's text formatted with the
  // argument (the shared error tables).
  InternalException makeError(int32_t code, const std::string& argument = "") const;

  std::deque<std::string> nodes;
  std::map<std::string, std::string> cardNames;
  std::map<std::string, std::string> cardModules;
  std::map<std::string, NodeInfo> nodeInfo;
  std::map<int32_t, std::string> nodeById;
  std::map<std::string, int32_t> trpPlatformIndex;
  std::map<std::string, std::string> trpNodes;
  std::map<std::string, int32_t> trpIndex;
  std::deque<std::string> addresses;
  std::deque<std::string> trpHosts;
  // The card listings that discovery read, by URL (host + "/card/"): the
  // session core resolves the platform paths from them instead of reading
  // every listing again in the same Initialize. Emptied with the node lists.
  std::map<std::string, std::deque<zelm::Object>> cardListings;
  bool simulate = false;
  int32_t allNodesGroup = -1;
  int32_t commonGroup = -1;
  ClientManagerOwner* owner = nullptr;
  std::string localAddress;
  TrpClient* trp = nullptr;

 protected:
  // The primitives a transport supplies for the families above: the paths
  // of a group (every path after every prefix, path by path), those of the
  // prefixes that contain the filter, and reads and writes of many paths at
  // once, in the sharing of values the families describe.
  virtual Paths expandGroup(int32_t group, const Paths& paths) = 0;
  virtual Paths expandGroupFiltered(int32_t group, const std::string& filter, const Paths& paths) = 0;
  virtual void getMany(const Paths& paths, Values& values) = 0;
  virtual void setMany(const Paths& paths, const Values& values) = 0;
  virtual void setManyValue(const Paths& paths, const zelm::Object& value) = 0;

  // What the manager reads of its owning session core.
  std::vector<std::string> moduleIdentification();
  std::vector<std::string>& sessionSlotLists();
  bool sessionSimulate();
  // Empties the node lists, the addresses and the TRP maps (the part of
  // clear that every transport shares).
  void clearNodeLists();
  // The node prefixes of the given nodes that are not TRP nodes, each with
  // the suffix and every "//" made "/".
  std::deque<std::string> pathNodePrefixes(const std::deque<std::string>& nodeList, const std::string& suffix) const;
  // Card discovery over the reads of a transport that reaches its cards by
  // path (comm/card_discovery.h): fills the nodes, card names and modules,
  // and hands back every host it cannot serve.
  void discoverCardsFrom(CardSource& source, const std::deque<std::string>& hosts,
                         const std::deque<std::string>& slotLists, std::deque<std::string>& trpHostsOut,
                         std::deque<std::string>& trpSlotListsOut);
};

// A name from a card listing that may be used in a path: not empty, printable
// ASCII without spaces, and free of "/", "..", "?", "#" and "%" (and not "."). A listing entry is the name
// followed by one "/".
bool isPlainCardName(const std::string& name);
