#pragma once
// Address helpers of the client managers: the host part of an address or
// node path, host name resolution to a dotted IPv4 address, and the first
// usable IPv4 address of this computer.
#include <string>
#include <vector>

#include "platform/interfaces.h"

class ClientManager;

// The host of an address or node path: the text before the first "/", then
// without its port. A bracketed host keeps everything up to its "]";
// otherwise the text from the last ":" on is cut.
//   "192.168.1.20:8080/card/" -> "192.168.1.20", "[fe80::1]:7117" -> "[fe80::1]"
std::string hostOfAddress(const std::string& address);

// The host part of an address up to its first "/" (port kept). Two addresses
// name the same host only when these texts are equal.
std::string addressHostPart(const std::string& address);

// Resolves the host of `host` (no port) to its first IPv4 address in dotted
// form. Returns false when the name does not resolve; a name with only IPv6
// addresses resolves to itself.
bool resolveHostToIPv4(const std::string& host, std::string& resolved);

// The address with its host replaced by the host's first IPv4 address; the
// text from the first ":" on (the port) is kept as it stands. A host that
// does not resolve throws InternalException 0x80044000 "hostname unreachable",
// formatted through the manager's error service.
std::string resolveAddress(ClientManager& manager, std::string address);

// One IPv4 address of one local network interface, as the system lists them.
using LocalInterfaceAddress = platform::InterfaceAddress;

// Picks the first usable address: interfaces in the order given, only those
// up and running and not loopback, only the first IPv4 address of each; an
// address that is link-local (169.254.0.0/16) or begins with "127." is passed
// over. "" when none is left.
std::string pickLocalIPv4Address(const std::vector<LocalInterfaceAddress>& interfaces);

// pickLocalIPv4Address over this computer's interfaces; "" on any failure.
std::string firstLocalIPv4Address();
