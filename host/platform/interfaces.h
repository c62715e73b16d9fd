#pragma once
// The network interfaces of this computer and IPv4 address texts: the
// interfaces' IPv4 addresses with their flags, an interface's index, the
// local address the kernel's routes leave from toward a peer.
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The interface flags that InterfaceAddress::flags holds (IFF_*).
inline constexpr unsigned kInterfaceUp = IFF_UP;
inline constexpr unsigned kInterfaceRunning = IFF_RUNNING;
inline constexpr unsigned kInterfaceLoopback = IFF_LOOPBACK;

// One IPv4 address of one network interface.
struct InterfaceAddress {
  std::string interfaceName;
  unsigned flags = 0;  // the interface's IFF_* flags
  in_addr address{};
};

// The IPv4 addresses of the interfaces, in the order the system lists them
// (an interface with several addresses appears once for each); empty when
// the list cannot be read.
std::vector<InterfaceAddress> listIPv4Interfaces();

// The index of the interface of that name, 0 when there is none.
unsigned interfaceIndex(const std::string& name);

// The local address of the route toward the destination, as a connected
// UDP socket takes it (no datagram is sent). False when there is no route.
bool sourceAddressToward(const in_addr& destination, in_addr* source);

// The dotted text of an IPv4 address, and the address of a dotted text
// (false for anything else).
std::string ipv4Text(uint32_t addressNetworkOrder);
bool parseIPv4(const std::string& text, in_addr* address);

}  // namespace platform
