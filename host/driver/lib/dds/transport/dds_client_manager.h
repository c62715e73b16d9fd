#pragma once
// The DDS transport of a session: every path read and write is one
// configuration request on "QTLConfiguration", sent to each addressed host,
// and its replies. Card discovery first runs the node reset handshake on
// "Message" (once per manager); hosts it cannot serve go back for TRP.
//
// DDS failures leave every operation as driver errors (InternalException),
// or as zelm::BadTransfer for a remote error the instrument functions read
// as a status (404 and 405: the feature is not offered).
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "comm/client_manager.h"
#include "dds/dds_participant.h"
#include "dds/dds_topic.h"

struct DDSAddressGroup {
  std::vector<std::string> hosts;
  std::deque<std::string> prefixes;
};

class DDSClientManager : public ClientManager {
public:
  // The DDS settings (domain id, network interface, debug levels) are the
  // session's. Raises InternalException 0x80044000 "... DDS
  // failed to initialize" when no participant or no configuration topic can
  // be made.
  DDSClientManager(ClientManagerOwner* core, const DDSSettings& settings);
  ~DDSClientManager() override;

  void clear() override;
  int32_t addAddressGroup(std::deque<std::string> prefixes) override;
  std::deque<std::string> getAddressGroup(int32_t group) override;
  void getGroupPaths(int32_t group, Paths paths, Values& values) override;
  void getGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object& value) override;
  void getGroup(int32_t group, std::string path, Values& values) override;
  void getPaths(Paths paths, Values& values) override;
  void getPathValues(std::string path, Values& values) override;
  void get(std::string path, zelm::Object& value) override;
  void setGroupPaths(int32_t group, Paths paths, Values values) override;
  void setGroupPathsValue(int32_t group, Paths paths, zelm::Object value) override;
  void setGroupFiltered(int32_t group, std::string filter, std::string path, zelm::Object value) override;
  void setGroup(int32_t group, std::string path, Values values) override;
  void setGroupValue(int32_t group, std::string path, zelm::Object value) override;
  void setPaths(Paths paths, Values values) override;
  void setPathsValue(Paths paths, zelm::Object value) override;
  void setPathValues(std::string path, Values values) override;
  void set(std::string path, zelm::Object value) override;
  void discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                     std::deque<std::string>& trpHostsOut, std::deque<std::string>& trpSlotListsOut) override;

  // The node reset handshake on the given addresses (see dds_handshake.cpp).
  void resetNodes(const std::deque<std::string>& addressList);
  // Waits for the reader's and the writer's first match (either may be null).
  static void wait_for_matches(eprosima::fastdds::dds::DataReader* reader, eprosima::fastdds::dds::DataWriter* writer);

  // The node id the handshake names as its source.
  std::string ownNodeId() const;

  std::chrono::steady_clock::duration requestTimeout = std::chrono::seconds(12);
  // Time for each node's answer to the handshake.
  std::chrono::steady_clock::duration handshakeTimeout = std::chrono::seconds(4);
  std::string networkInterface;  // the session's "DDSNetworkInterface"
  bool handshakeDone = false;
  std::deque<std::string> readyHosts;
  std::deque<DDSAddressGroup> addressGroups;
  std::unique_ptr<DDSParticipant> participant;
  std::unique_ptr<DDSConfigurationTopic> configTopic;

protected:
  // Each a single request: to the group's hosts with every prefix followed
  // by every path, prefix by prefix; reads and writes to the ready hosts.
  Paths expandGroup(int32_t group, const Paths& paths) override;
  Paths expandGroupFiltered(int32_t group, const std::string& filter, const Paths& paths) override;
  void getMany(const Paths& paths, Values& values) override;
  void setMany(const Paths& paths, const Values& values) override;
  void setManyValue(const Paths& paths, const zelm::Object& value) override;

private:
  // Runs one request, turning the DDS layer's failures into driver errors.
  template <class F>
  void guarded(F&& request);
  [[noreturn]] void raiseRemoteError(const std::string& message, int32_t code);
  const DDSAddressGroup& group(int32_t number) const;
  std::vector<std::string> ready() const { return {readyHosts.begin(), readyHosts.end()}; }
  void read(const std::vector<std::string>& hosts, std::vector<std::string> paths, Values& out);
  void write(const std::vector<std::string>& hosts, std::vector<std::string> paths, const Values& values);
};

// The arguments an instrument's error message names: the text between the
// first "(" after "args" and the next ")" (to the end when there is none),
// split at ","; the whole message when it names none. At least five pieces,
// the missing ones empty.
std::vector<std::string> remoteErrorArguments(const std::string& message);

// Whether node name a sorts before b: the parts before the first "_" as
// text, then the numbers after it; plain text order when either has no "_".
bool compare_node_names(const std::string& a, const std::string& b);
