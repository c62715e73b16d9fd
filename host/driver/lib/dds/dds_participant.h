#pragma once
// The one DDS domain participant of a DDS client manager, with its UDP
// transport bound to the session's network interface only. Every holder
// counts itself in libZrixUtil::refcount for its whole life; the holder whose
// destruction brings the count back to zero shuts the process-wide DDS
// service down (Fast DDS keeps its factory as a singleton, so that means
// flushing and stopping its log thread).
//
// The constructor never throws: when the participant cannot be made,
// `participant` stays null and the owner decides.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "dds/content_filter.h"

class DDSParticipant {
public:
  DDSParticipant(int32_t domainId, std::string networkInterface);
  ~DDSParticipant();
  DDSParticipant(const DDSParticipant&) = delete;
  DDSParticipant& operator=(const DDSParticipant&) = delete;

  eprosima::fastdds::dds::DomainParticipantFactory* factory = nullptr;  // not owned
  eprosima::fastdds::dds::DomainParticipant* participant = nullptr;     // owned; null on failure
  int32_t domainId = 0;
  std::string configName;  // "QTLRtpsConfig" + steady-clock nanoseconds
  std::string instName;    // "QTLRtpsConfigInst" + the same number
  std::string networkInterface;

  // How often the process-wide service has been shut down (by the holder
  // that brought the count to zero).
  static int shutdownCount();

private:
  ContentFilterFactory filters_;  // registered with the participant, outlives it
};

// The participant QoS of a holder: its name, simple discovery announcing
// every 2 s, and UDP only, bound to the network interface when one is given.
eprosima::fastdds::dds::DomainParticipantQos ddsParticipantQos(const std::string& name,
                                                              const std::string& networkInterface);

// The transport's local address for a network interface text: unchanged
// when it holds a colon, else the text and ":" (any port); "" for "".
std::string rtpsLocalAddress(const std::string& networkInterface);

// The decimal index of the network interface that reaches the IPv4 address,
// "" when it cannot be found.
std::string interface_index_for_address(const std::string& address);
