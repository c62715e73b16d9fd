/*
 * Cuts hosts out of address texts, resolves names and picks a local IPv4 address. The cutting and
 * picking work on their arguments alone; the lookup and the interface list come from the platform
 * layer. hostOfAddress builds on addressHostPart, and firstLocalIPv4Address feeds the system's
 * interfaces to the picker.
 */
#include "comm/net_address.h"

#include <set>

#include "platform/socket.h"

std::string addressHostPart(const std::string& address) { return address.substr(0, address.find('/')); }

std::string hostOfAddress(const std::string& address) {
  std::string host = addressHostPart(address);
  // Tested before the colon, since the colons inside a bracketed IPv6 host would be taken for a
  // port's.
  const auto bracket = host.find(']');
  if (bracket != std::string::npos) return host.substr(0, bracket + 1);
  const auto colon = host.rfind(':');
  if (colon != std::string::npos) host.erase(colon);
  return host;
}

bool resolveHostToIPv4(const std::string& host, std::string& resolved) {
  uint32_t address = 0;
  const platform::Resolution found = platform::resolveHost(host.c_str(), &address);
  if (found == platform::Resolution::Unresolved) return false;
  // Stands as the result when there is no IPv4 address or its text is empty; on failure the output
  // stays untouched.
  resolved = host;
  if (found == platform::Resolution::IPv4) {
    const std::string text = platform::ipv4Text(address);
    if (!text.empty()) resolved = text;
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
    if ((entry.flags & platform::kInterfaceUp) == 0 || (entry.flags & platform::kInterfaceRunning) == 0) continue;
    if ((entry.flags & platform::kInterfaceLoopback) != 0) continue;
    // Only the first address of an interface counts.
    if (!examined.insert(entry.interfaceName).second) continue;
    // The name is already recorded, so a later address of this interface is not tried either.
    if (isLinkLocal(entry.address)) continue;
    const std::string dotted = platform::ipv4Text(entry.address.s_addr);
    if (dotted.empty()) continue;
    if (dotted.rfind("127.", 0) == 0) continue;
    return dotted;
  }
  return "";
}

std::string firstLocalIPv4Address() { return pickLocalIPv4Address(platform::listIPv4Interfaces()); }
