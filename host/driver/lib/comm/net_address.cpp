#include "comm/net_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <set>


std::string addressHostPart(const std::string& address) { return address.substr(0, address.find('/')); }

std::string hostOfAddress(const std::string& address) {
  std::string host = addressHostPart(address);
  const auto bracket = host.find(']');
  if (bracket != std::string::npos) return host.substr(0, bracket + 1);
  const auto colon = host.rfind(':');
  if (colon != std::string::npos) host.erase(colon);
  return host;
}

bool resolveHostToIPv4(const std::string& host, std::string& resolved) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> guard(found, &::freeaddrinfo);
  resolved = host;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    sockaddr_in sin{};
    std::memcpy(&sin, a->ai_addr, sizeof sin);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &sin.sin_addr, text, sizeof text) != nullptr) resolved = text;
    break;
  }
  return true;
}

namespace {

bool isLinkLocal(const in_addr& a) {
  const uint32_t host = ntohl(a.s_addr);
  return (host & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254.0.0/16
}

}  // namespace

std::string pickLocalIPv4Address(const std::vector<LocalInterfaceAddress>& interfaces) {
  std::set<std::string> examined;
  for (const auto& entry : interfaces) {
    if ((entry.flags & IFF_UP) == 0 || (entry.flags & IFF_RUNNING) == 0) continue;
    if ((entry.flags & IFF_LOOPBACK) != 0) continue;
    // Only the first address of an interface counts.
    if (!examined.insert(entry.interfaceName).second) continue;
    if (isLinkLocal(entry.address)) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &entry.address, text, sizeof text) == nullptr) continue;
    const std::string dotted = text;
    if (dotted.rfind("127.", 0) == 0) continue;
    return dotted;
  }
  return "";
}

std::vector<LocalInterfaceAddress> listLocalIPv4Addresses() {
  std::vector<LocalInterfaceAddress> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return result;
  std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, &::freeifaddrs);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_name == nullptr) continue;
    LocalInterfaceAddress entry;
    entry.interfaceName = i->ifa_name;
    entry.flags = i->ifa_flags;
    sockaddr_in sin{};
    std::memcpy(&sin, i->ifa_addr, sizeof sin);
    entry.address = sin.sin_addr;
    result.push_back(entry);
  }
  return result;
}

std::string firstLocalIPv4Address() { return pickLocalIPv4Address(listLocalIPv4Addresses()); }
