#pragma once
// Emulated DDS hosts and a DDS client manager on them, inside the test's
// private network namespace. Hosts are 127.0.0.<n>; every one holds the
// cards given (slot1_1, a PQM-2104 with four channels, unless said otherwise).
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "dds/dds_client_manager.h"
#include "driver/lib/comm/client_manager_fakes.h"
#include "emulator/emulator.h"
#include "support/netns_test.h"
#include "refcount/refcount.h"
#include "session/error_manager.h"

namespace dds_test {

using ohmlane_test::TestOwner;

inline std::string host(int n) { return "127.0.0." + std::to_string(n); }

// CPU time of the whole process, in seconds.
inline double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class DdsTransportTest : public NetnsTest {
protected:
  void TearDown() override {
    mgr.reset();
    emu.reset();
    if (!delegated_) {
      EXPECT_EQ(libZrixUtil::refcount.load(), 0);
    }
  }

  // Starts the emulator's DDS node in `domain` for the hosts; a described
  // node announces type descriptions of its own.
  void serve(int domain, const std::vector<int>& hostNumbers,
             std::vector<emulator::HttpCard> cards = {{"slot1_1", "PQM-2104"}}, bool described = false) {
    std::vector<emulator::Host> hosts;
    for (int n : hostNumbers) {
      emulator::Host h(host(n));
      h.httpCards = cards;
      h.dds = true;
      h.ddsDomain = domain;
      h.ddsDescribed = described;
      hosts.push_back(h);
    }
    emu = std::make_unique<emulator::Emulator>(hosts);
    emu->start();
    domain_ = domain;
  }
  emulator::DdsNode& node() { return *emu->dds(); }

  // A manager in the served domain, handshake not yet run.
  DDSClientManager& makeManager() {
    options.domainId = domain_;
    options.networkInterface = "127.0.0.1";
    mgr = std::make_unique<DDSClientManager>(&owner, options);
    return *mgr;
  }
  // A manager whose handshake ran on the hosts.
  DDSClientManager& readyManager(const std::vector<int>& hostNumbers) {
    DDSClientManager& m = makeManager();
    std::deque<std::string> addresses;
    for (int n : hostNumbers) addresses.push_back(host(n));
    m.resetNodes(addresses);
    return m;
  }

  static std::string channelPath(int n, const std::string& channel, const std::string& leaf) {
    return host(n) + "/card/slot1_1/ohmlane/channels/" + channel + "/" + leaf;
  }

  TestOwner owner;
  DDSSettings options;
  std::unique_ptr<emulator::Emulator> emu;
  std::unique_ptr<DDSClientManager> mgr;
  int domain_ = 0;
};

}  // namespace dds_test
