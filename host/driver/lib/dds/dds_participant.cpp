/*
 * Creates and tears down a domain participant that talks over UDP only, and works out which local
 * interface it uses. The constructor counts the holder, builds the settings from the interface
 * text and registers the content filters; the destructor undoes this in reverse and flushes the
 * log when the last holder goes. The holder count is shared by the whole process, so each
 * construction must be paired with one destruction.
 */
#include "dds/dds_participant.h"

#include <fastdds/dds/log/Log.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>

#include <atomic>
#include <chrono>

#include "platform/interfaces.h"
#include "refcount/refcount.h"

namespace fdds = eprosima::fastdds::dds;

namespace {

std::atomic<int> shutdowns{0};

// "a.b.c.d" of "a.b.c.d:port", and the port (0 when none or not a number).
std::pair<std::string, uint32_t> splitAddress(const std::string& text) {
  // "name:7400" gives "name" and 7400, while "name:70000" gives port 0.
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {text, 0};
  uint32_t port = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    // The range test runs before the next digit is added, so a long number cannot overflow.
    if (text[i] < '0' || text[i] > '9' || port > 65535) return {text.substr(0, colon), 0};
    port = port * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  return {text.substr(0, colon), port > 65535 ? 0 : port};
}

}  // namespace

fdds::DomainParticipantQos ddsParticipantQos(const std::string& name, const std::string& networkInterface) {
  fdds::DomainParticipantQos qos = fdds::PARTICIPANT_QOS_DEFAULT;
  qos.name(name);
  auto& discovery = qos.wire_protocol().builtin.discovery_config;
  discovery.discoveryProtocol = eprosima::fastrtps::rtps::DiscoveryProtocol_t::SIMPLE;
  discovery.leaseDuration_announcementperiod = eprosima::fastrtps::Duration_t(2, 0);
  // Without this, the built-in transports would run beside the UDP one added below and would not
  // be held to the chosen interface.
  qos.transport().use_builtin_transports = false;
  auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  // An empty text leaves the allow list empty, which puts no limit on the interfaces. A text
  // without a port, such as "eth0", becomes "eth0:" and yields port 0, so no fixed locator is
  // added.
  const std::string local = rtpsLocalAddress(networkInterface);
  if (!local.empty()) {
    const auto [address, port] = splitAddress(local);
    if (!address.empty()) udp->interfaceWhiteList.push_back(address);
    if (port != 0) {
      eprosima::fastrtps::rtps::Locator_t locator;
      locator.kind = LOCATOR_KIND_UDPv4;
      eprosima::fastrtps::rtps::IPLocator::setIPv4(locator, address);
      locator.port = port;
      qos.wire_protocol().default_unicast_locator_list.push_back(locator);
    }
  }
  qos.transport().user_transports.push_back(udp);
  return qos;
}

std::string rtpsLocalAddress(const std::string& networkInterface) {
  if (networkInterface.empty()) return "";
  if (networkInterface.find(':') != std::string::npos) return networkInterface;
  return networkInterface + ":";
}

std::string interface_index_for_address(const std::string& address) {
  in_addr target{};
  if (!platform::parseIPv4(address, &target)) return "";
  // The interface of the local address that the route to the address
  // leaves from.
  in_addr local{};
  if (!platform::sourceAddressToward(target, &local)) return "";
  for (const auto& entry : platform::listIPv4Interfaces()) {
    // The route supplies only a local address, so the interface is found by comparing addresses.
    // An index of 0 means that the lookup failed, and the search goes on.
    if (entry.address.s_addr != local.s_addr) continue;
    const unsigned n = platform::interfaceIndex(entry.interfaceName);
    if (n != 0) return std::to_string(n);
  }
  return "";
}

int DDSParticipant::shutdownCount() { return shutdowns.load(); }

DDSParticipant::DDSParticipant(int32_t domain, std::string interfaceText)
    : networkInterface(std::move(interfaceText)) {
  // Counted before any early return, since the destructor also runs for an object whose
  // participant stayed null.
  libZrixUtil::refcount.fetch_add(1);
  domainId = domain == -1 ? 0 : domain;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  configName = "QTLRtpsConfig" + stamp;
  instName = "QTLRtpsConfigInst" + stamp;
  // RTPS ports start at 7400 and rise by 250 for each domain: domain 232 begins at 65400, but 233
  // would begin at 65650, above the highest port.
  if (domainId < 0 || domainId > 232) return;  // outside what RTPS ports allow
  factory = fdds::DomainParticipantFactory::get_instance();
  if (factory == nullptr) return;
  // Created enabled: the transport lives in the participant's own QoS, so
  // there is nothing to bind first, and the factory's process-wide setting
  // (which the host program may rely on) stays as it is.
  participant = factory->create_participant(domainId, ddsParticipantQos(configName, networkInterface), nullptr,
                                            fdds::StatusMask::all());
  // Must come before resetNodes creates its filtered topic, which names this filter class.
  if (participant != nullptr) participant->register_content_filter_factory(kContentFilterClass, &filters_);
}

DDSParticipant::~DDSParticipant() {
  if (participant != nullptr) {
    // Fast DDS does not delete a participant that still has entities, so these go first. The
    // filter factory is a member and is still alive at this point.
    participant->delete_contained_entities();
    factory->delete_participant(participant);
    participant = nullptr;
    factory = nullptr;
  }
  // fetch_sub returns the count before the subtraction, so 1 identifies the last holder.
  if (libZrixUtil::refcount.fetch_sub(1) == 1) {
    fdds::Log::Flush();
    shutdowns.fetch_add(1);
  }
}
