/*
 * Asks the system for interface addresses, indices and routes, and converts IPv4 addresses to and
 * from text. Addresses stay in network byte order throughout, so one from the listing can go to
 * ipv4Text unchanged. A failed system call shows as an empty result, 0 or false.
 */
#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace platform {

std::vector<InterfaceAddress> listIPv4Interfaces() {
  std::vector<InterfaceAddress> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, &::freeifaddrs);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs may list an interface with a null address, so that test has to come before the
    // family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_name == nullptr) continue;
    InterfaceAddress entry;
    entry.interfaceName = i->ifa_name;
    entry.flags = i->ifa_flags;
    sockaddr_in sin{};
    std::memcpy(&sin, i->ifa_addr, sizeof sin);
    entry.address = sin.sin_addr;
    result.push_back(entry);
  }
  return result;
}

unsigned interfaceIndex(const std::string& name) { return ::if_nametoindex(name.c_str()); }

bool sourceAddressToward(const in_addr& destination, in_addr* source) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(9);
  peer.sin_addr = destination;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Connecting a datagram socket makes the kernel choose a route and bind a local address, which
  // getsockname then reads; it is skipped when the connect fails.
  const bool routed = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
                      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  ::close(fd);
  // A null source makes the call a plain test for a route; without a route *source keeps its
  // value.
  if (routed && source != nullptr) *source = local.sin_addr;
  return routed;
}

std::string ipv4Text(uint32_t addressNetworkOrder) {
  in_addr address{};
  address.s_addr = addressNetworkOrder;
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return "";
  return text;
}

bool parseIPv4(const std::string& text, in_addr* address) {
  return ::inet_pton(AF_INET, text.c_str(), address) == 1;
}

}  // namespace platform
