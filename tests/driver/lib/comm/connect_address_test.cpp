// Address helpers of connect: host of an address, IPv4 resolution of
// literals and the choice of the local address.
#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "comm/net_address.h"

namespace {

TEST(HostOfAddress, CutsPathAndPort) {
  struct Case {
    const char* address;
    const char* host;
  };
  for (const auto& c : std::vector<Case>{{"192.168.1.20:8080/card/", "192.168.1.20"},
                                         {"[fe80::1]:7117", "[fe80::1]"},
                                         {"[fe80::1]", "[fe80::1]"},
                                         {"host", "host"},
                                         {"host/3/", "host"},
                                         {"10.0.0.5:80", "10.0.0.5"},
                                         {"SIM0/201/", "SIM0"},
                                         {"", ""},
                                         {"/card/", ""}}) {
    EXPECT_EQ(hostOfAddress(c.address), c.host) << c.address;
  }
}

TEST(AddressHostPart, KeepsPortAndCutsPath) {
  EXPECT_EQ(addressHostPart("10.0.0.5:8080/card/slot1_1/"), "10.0.0.5:8080");
  EXPECT_EQ(addressHostPart("10.0.0.5"), "10.0.0.5");
  EXPECT_EQ(addressHostPart("10.0.0.5/"), "10.0.0.5");
}

TEST(ResolveHostToIPv4, LiteralsResolveToThemselves) {
  std::string resolved;
  ASSERT_TRUE(resolveHostToIPv4("127.0.0.7", resolved));
  EXPECT_EQ(resolved, "127.0.0.7");
  ASSERT_TRUE(resolveHostToIPv4("127.16.4.1", resolved));
  EXPECT_EQ(resolved, "127.16.4.1");
}

TEST(ResolveHostToIPv4, EmptyHostDoesNotResolve) {
  std::string resolved = "unchanged";
  EXPECT_FALSE(resolveHostToIPv4("", resolved));
}

LocalInterfaceAddress iface(const char* name, unsigned flags, const char* dotted) {
  LocalInterfaceAddress a;
  a.interfaceName = name;
  a.flags = flags;
  ::inet_pton(AF_INET, dotted, &a.address);
  return a;
}

constexpr unsigned upRunning = IFF_UP | IFF_RUNNING;

TEST(PickLocalIPv4Address, FirstUsableInterfaceInOrder) {
  struct Case {
    const char* name;
    std::vector<LocalInterfaceAddress> interfaces;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Empty", {}, ""},
      {"SkipsLoopback",
       {iface("lo", upRunning | IFF_LOOPBACK, "127.0.0.1"), iface("eth0", upRunning, "10.1.2.3")},
       "10.1.2.3"},
      {"InterfaceOrderWins", {iface("eth1", upRunning, "10.9.9.9"), iface("eth0", upRunning, "10.1.2.3")}, "10.9.9.9"},
      {"SkipsDown", {iface("eth0", IFF_RUNNING, "10.1.2.3"), iface("eth1", upRunning, "10.1.2.4")}, "10.1.2.4"},
      {"SkipsNotRunning", {iface("eth0", IFF_UP, "10.1.2.3"), iface("eth1", upRunning, "10.1.2.4")}, "10.1.2.4"},
      {"SkipsLinkLocal", {iface("eth0", upRunning, "169.254.7.1"), iface("eth1", upRunning, "192.168.0.2")},
       "192.168.0.2"},
      // Only the first address of an interface is examined.
      {"OnlyFirstAddressOfInterface",
       {iface("eth0", upRunning, "169.254.7.1"), iface("eth0", upRunning, "10.0.0.2")},
       ""},
      {"SkipsLoopbackRangeOnOtherInterface",
       {iface("dummy0", upRunning, "127.3.3.3"), iface("eth0", upRunning, "172.16.0.1")},
       "172.16.0.1"},
      {"OnlyLoopback", {iface("lo", upRunning | IFF_LOOPBACK, "127.0.0.1")}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pickLocalIPv4Address(c.interfaces), c.expected) << c.name;
}

// On this machine: empty or a usable address. Then in a private network
// namespace, where the answer is known: nothing while only the loopback
// interface is up, then the address given to an interface of its own (a
// dummy, or one end of a veth pair). The namespace is entered by a child
// process alone; that part is skipped where network namespaces cannot be
// made.
TEST(FirstLocalIPv4Address, IsEmptyOrAUsableDottedAddress) {
  const std::string address = firstLocalIPv4Address();
  if (!address.empty()) {
    in_addr parsed{};
    EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    EXPECT_NE(address.rfind("169.254.", 0), 0u) << address;
  }

  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string report;
    int status = 0;
    if (::unshare(CLONE_NEWNET) != 0) {
      report = "no network namespace here (unshare -n not permitted)";
      status = 77;
    } else if (std::system("ip link set lo up >/dev/null 2>&1") != 0) {
      report = "no usable ip command";
      status = 77;
    } else {
      report = firstLocalIPv4Address() + "|";
      const bool made = std::system("ip link add ohm0 type dummy >/dev/null 2>&1") == 0 ||
                        std::system("ip link add ohm0 type veth peer name ohm1 >/dev/null 2>&1 &&"
                                    " ip link set ohm1 up") == 0;
      if (!made || std::system("ip addr add 10.200.1.7/24 dev ohm0 && ip link set ohm0 up") != 0) {
        report = "no interface could be added to the namespace";
        status = 77;
      } else {
        // The interface runs once its carrier is up.
        std::string found;
        for (int i = 0; i < 200 && found.empty(); ++i) {
          found = firstLocalIPv4Address();
          if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        report += found;
      }
    }
    (void)!::write(pipeEnds[1], report.data(), report.size());
    ::_exit(status);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << report;
  ASSERT_EQ(WEXITSTATUS(status), 0) << report;
  // Loopback only: no address; then the interface's.
  EXPECT_EQ(report, "|10.200.1.7");
}

}  // namespace
