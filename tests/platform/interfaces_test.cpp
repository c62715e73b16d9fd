// Name resolution and the computer's network interfaces: what a name
// resolves to, the loopback interface as the system lists it, the source
// address toward a peer, dotted texts.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "platform/interfaces.h"
#include "platform/socket.h"

namespace {

TEST(ResolveHost, LiteralsNamesWithoutIPv4AndNothing) {
  uint32_t address = 0;
  EXPECT_EQ(platform::resolveHost("127.0.0.7", &address), platform::Resolution::IPv4);
  EXPECT_EQ(address, htonl(0x7F000007u));
  EXPECT_TRUE(platform::resolveIPv4("127.0.0.7", &address));

  // An IPv6 literal resolves, to no IPv4 address.
  address = 0x01020304u;
  EXPECT_EQ(platform::resolveHost("::1", &address), platform::Resolution::NoIPv4);
  EXPECT_EQ(address, 0x01020304u) << "left as it was";
  EXPECT_FALSE(platform::resolveIPv4("::1", &address));

  EXPECT_EQ(platform::resolveHost("", &address), platform::Resolution::Unresolved);
  EXPECT_EQ(platform::resolveHost(nullptr, &address), platform::Resolution::Unresolved);
  EXPECT_EQ(platform::resolveHost("127.0.0.1", nullptr), platform::Resolution::Unresolved);
}

TEST(Ipv4Text, RoundTrip) {
  in_addr parsed{};
  ASSERT_TRUE(platform::parseIPv4("10.200.1.7", &parsed));
  EXPECT_EQ(parsed.s_addr, htonl(0x0AC80107u));
  EXPECT_EQ(platform::ipv4Text(parsed.s_addr), "10.200.1.7");
  EXPECT_EQ(platform::ipv4Text(htonl(0x7F000001u)), "127.0.0.1");
  for (const char* text : {"", "not an address", "10.0.0", "10.0.0.256", "::1", "10.0.0.1 "})
    EXPECT_FALSE(platform::parseIPv4(text, &parsed)) << text;
}

TEST(LocalInterfaces, LoopbackIsListedWithItsIndex) {
  bool loopback = false;
  for (const auto& entry : platform::listIPv4Interfaces()) {
    EXPECT_FALSE(entry.interfaceName.empty());
    if (entry.address.s_addr != htonl(0x7F000001u)) continue;
    loopback = true;
    EXPECT_NE(entry.flags & platform::kInterfaceLoopback, 0u) << entry.interfaceName;
    EXPECT_NE(entry.flags & platform::kInterfaceUp, 0u) << entry.interfaceName;
    EXPECT_NE(platform::interfaceIndex(entry.interfaceName), 0u) << entry.interfaceName;
  }
  EXPECT_TRUE(loopback) << "127.0.0.1 on no interface";
  EXPECT_EQ(platform::interfaceIndex("no-such-interface"), 0u);
  EXPECT_EQ(platform::interfaceIndex(""), 0u);
}

TEST(LocalInterfaces, SourceAddressTowardLoopback) {
  in_addr destination{};
  ASSERT_TRUE(platform::parseIPv4("127.0.0.1", &destination));
  in_addr source{};
  ASSERT_TRUE(platform::sourceAddressToward(destination, &source));
  EXPECT_EQ(platform::ipv4Text(source.s_addr), "127.0.0.1");
  // A broadcast peer is refused to a socket not set up for broadcasts (or
  // has no route at all): no source address.
  in_addr broadcast{};
  ASSERT_TRUE(platform::parseIPv4("255.255.255.255", &broadcast));
  source.s_addr = 0x01020304u;
  EXPECT_FALSE(platform::sourceAddressToward(broadcast, &source));
  EXPECT_EQ(source.s_addr, 0x01020304u) << "left as it was";
}

}  // namespace
