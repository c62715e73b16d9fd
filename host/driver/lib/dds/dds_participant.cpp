#include "dds/dds_participant.h"

#include <arpa/inet.h>
#include <fastdds/dds/log/Log.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "refcount/refcount.h"

namespace fdds = eprosima::fastdds::dds;

namespace {

std::atomic<int> shutdowns{0};

// "a.b.c.d" of "a.b.c.d:port", and the port (0 when none or not a number).
std::pair<std::string, uint32_t> splitAddress(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return {text, 0};
  uint32_t port = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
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
  qos.transport().use_builtin_transports = false;
  auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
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
  if (inet_pton(AF_INET, address.c_str(), &target) != 1) return "";
  // The kernel's route to the address names the local address it leaves
  // from; no datagram is sent by connecting a UDP socket.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);
  peer.sin_addr = target;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  const bool routed = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  ::close(fd);
  if (!routed) return "";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string index;
  for (ifaddrs* a = list; a != nullptr && index.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr != local.sin_addr.s_addr) continue;
    const unsigned n = if_nametoindex(a->ifa_name);
    if (n != 0) index = std::to_string(n);
  }
  freeifaddrs(list);
  return index;
}

int DDSParticipant::shutdownCount() { return shutdowns.load(); }

DDSParticipant::DDSParticipant(int32_t domain, std::string interfaceText)
    : networkInterface(std::move(interfaceText)) {
  libZrixUtil::refcount.fetch_add(1);
  domainId = domain == -1 ? 0 : domain;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  configName = "QTLRtpsConfig" + stamp;
  instName = "QTLRtpsConfigInst" + stamp;
  if (domainId < 0 || domainId > 232) return;  // outside what RTPS ports allow
  factory = fdds::DomainParticipantFactory::get_instance();
  if (factory == nullptr) return;
  // Created enabled: the transport lives in the participant's own QoS, so
  // there is nothing to bind first, and the factory's process-wide setting
  // (which the host program may rely on) stays as it is.
  participant = factory->create_participant(domainId, ddsParticipantQos(configName, networkInterface), nullptr,
                                            fdds::StatusMask::all());
  if (participant != nullptr) participant->register_content_filter_factory(kContentFilterClass, &filters_);
}

DDSParticipant::~DDSParticipant() {
  if (participant != nullptr) {
    participant->delete_contained_entities();
    factory->delete_participant(participant);
    participant = nullptr;
    factory = nullptr;
  }
  if (libZrixUtil::refcount.fetch_sub(1) == 1) {
    fdds::Log::Flush();
    shutdowns.fetch_add(1);
  }
}
