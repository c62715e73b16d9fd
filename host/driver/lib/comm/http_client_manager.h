#pragma once
// The HTTP transport of a session: every path read and write is an HTTP
// transfer of the session's own zelm::Client, with values in the zelm
// encoding. Its card discovery finds, for every host, the cards that answer
// over HTTP and carry a module of this driver, and hands every host that does
// not answer back for TRP.
#include "comm/client_manager.h"
#include "zelm/zelm_client.h"

class HTTPClientManager : public ClientManager {
 public:
  // The base, then the client (which throws zelm::BadTransfer when the HTTP
  // library could not start), then the owner.
  explicit HTTPClientManager(ClientManagerOwner* ownerCore);
  ~HTTPClientManager() override;

  void clear() override;
  int32_t addAddressGroup(std::deque<std::string> prefixes) override;
  void get(std::string path, zelm::Object& value) override;
  void set(std::string path, zelm::Object value) override;
  void setReplyCache(bool enabled) override;
  void discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                     std::deque<std::string>& trpHostsOut, std::deque<std::string>& trpSlotListsOut) override;

  // The request queue of a URL: the manager's own queue of the URL's first
  // part (up to its third "/") when there is one, else the client's.
  virtual zelm::Client::Queue& queueFor(const std::string& url);

  zelm::Client client;

 protected:
  Paths expandGroup(int32_t group, const Paths& paths) override;
  Paths expandGroupFiltered(int32_t group, const std::string& filter, const Paths& paths) override;
  void getMany(const Paths& paths, Values& values) override;
  void setMany(const Paths& paths, const Values& values) override;
  void setManyValue(const Paths& paths, const zelm::Object& value) override;
};
