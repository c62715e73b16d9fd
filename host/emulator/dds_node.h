#pragma once
// The emulator's DDS node: one participant that answers the node reset
// handshake on "Message" and configuration requests on "QTLConfiguration"
// for the hosts it serves, from the card state those hosts already keep.
// Hosts are logical: a host is its address text, the handshake's target and
// the requests' key; nothing binds a socket per host.
//
// A request path is answered only below the host's own address ("<host>/");
// other paths of a request get no value. Reads and writes go through the
// host's HTTP tree, with two listing forms of its own: "<host>/card" lists
// the card names and "<host>/card/<name>" the card's module, both without
// trailing "/". Arrays travel as sequences (the elements' texts joined by
// ","), other values as their own kinds; 404, 405 and other failures of the
// tree as error values with that code.
//
// A node made with `describeTypes` announces type descriptions of its own
// in discovery (appendable structures, not the driver's form), as a peer
// whose DDS library describes its types does; its samples stay the same.
#include <fastdds/dds/core/condition/GuardCondition.hpp>
#include <fastdds/dds/core/condition/WaitSet.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/ReadCondition.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dds/content_filter.h"
#include "dds/idl_types.h"
#include "emulator/dds_raw_writer.h"
#include "emulator/pqm_host.h"

namespace emulator {

// How a host answers the reset command.
struct DdsHandshakeFault {
  enum Mode { Success, Failure, Body, Silent, Twice };
  Mode mode = Success;
  std::string body;          // the reply's body for Body
  std::string source;        // the reply's source node id; empty: the host's address
  int delayMs = 0;
};

// How a host answers configuration requests. Every knob applies to every
// request of the host until changed.
struct DdsRequestFaults {
  bool silent = false;
  int delayMs = 0;
  bool duplicate = false;        // the reply twice
  std::string foreignHost;       // also a reply, same number, from this host name
  bool wrongSequence = false;    // the reply carries another request number (and nothing else comes)
  bool staleFirst = false;       // first a reply with the previous number and a value of its own
  std::optional<Error> error;    // every reply is this error value
  bool twoValues = false;        // every value twice
  bool noValues = false;         // replies carry no values
  std::size_t oversize = 0;      // a string value of this many octets added to every reply
  bool malformedFirst = false;   // first the reply's wire form cut short, from another writer
  bool longHostsFirst = false;   // first a reply whose host name is over the type's bound
};

class DdsNode {
public:
  DdsNode(int32_t domainId, std::string interfaceAddress = "127.0.0.1", bool describeTypes = false);
  ~DdsNode();
  DdsNode(const DdsNode&) = delete;
  DdsNode& operator=(const DdsNode&) = delete;

  // Serves the address from the card state of `cards`, which outlives the node.
  void addHost(const std::string& address, PqmHost& cards);
  void setHandshake(const std::string& address, DdsHandshakeFault fault);
  void setFaults(const std::string& address, DdsRequestFaults faults);

  // Throws std::runtime_error when the participant or its endpoints
  // cannot be made.
  void start();
  void stop();

  int commandsSeen(const std::string& address) const;
  int requestsSeen(const std::string& address) const;
  // Malformed and over-bound replies sent to a matched reader.
  int malformedSent() const { return malformedSent_.load(); }
  // The request number of the host's last request.
  uint32_t lastSequence(const std::string& address) const;

private:
  struct Served {
    PqmHost* cards = nullptr;
    DdsHandshakeFault handshake;
    DdsRequestFaults faults;
    int commands = 0;
    int requests = 0;
    uint32_t lastSequence = 0;
  };
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::function<void()> send;
  };

  void run();
  void onCommands();
  void onRequests();
  void later(int delayMs, std::function<void()> send);
  std::vector<ConfigurationValue> answer(const std::string& host, PqmHost& cards, const QTLConfiguration& request);
  void teardown();

  int32_t domain_;
  std::string interface_;
  bool describeTypes_;
  ContentFilterFactory filters_;
  eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
  eprosima::fastdds::dds::DataReader* commandReader_ = nullptr;
  eprosima::fastdds::dds::DataWriter* messageWriter_ = nullptr;
  eprosima::fastdds::dds::DataReader* requestReader_ = nullptr;
  eprosima::fastdds::dds::DataWriter* replyWriter_ = nullptr;
  eprosima::fastdds::dds::ReadCondition* commandCondition_ = nullptr;
  eprosima::fastdds::dds::ReadCondition* requestCondition_ = nullptr;
  eprosima::fastdds::dds::GuardCondition stop_;
  eprosima::fastdds::dds::WaitSet waitSet_;
  std::unique_ptr<DdsRawWriter> raw_;
  std::atomic<int> malformedSent_{0};
  std::thread thread_;
  bool running_ = false;

  mutable std::mutex mutex_;
  std::map<std::string, Served> hosts_;
  std::vector<Pending> pending_;
};

}  // namespace emulator
