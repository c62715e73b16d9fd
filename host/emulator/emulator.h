#pragma once
// The emulator as a whole: every configured host on its own loopback
// address, each with the servers its configuration asks for. Runs in-process
// on its own threads, so tests can start it, steer its modules and faults,
// and stop it again.
#include <memory>
#include <string>
#include <vector>

#include "emulator/dds_node.h"
#include "emulator/host.h"
#include "emulator/pqm_host.h"
#include "emulator/trp_server.h"

namespace emulator {

class Emulator {
 public:
  explicit Emulator(std::vector<Host> hosts);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Starts every server; throws std::runtime_error when one cannot bind
  // (the others are stopped again).
  void start();
  void stop();

  const std::vector<Host>& hosts() const { return configured; }
  // The TRP server of a host address, null when that host serves no TRP.
  TrpServer* trp(const std::string& address);
  // The cards of a host address (served over HTTP or DDS), null when that
  // host serves none.
  PqmHost* http(const std::string& address);
  // The DDS node, null when no host serves DDS.
  DdsNode* dds() { return ddsNode.get(); }

 private:
  std::vector<Host> configured;
  std::vector<std::unique_ptr<TrpServer>> trpServers;
  std::vector<std::unique_ptr<PqmHost>> httpHosts;
  std::vector<std::unique_ptr<PqmHost>> ddsHosts;
  std::unique_ptr<DdsNode> ddsNode;  // last: stops answering before the cards go
};

// Starts an emulator for one host on the first loopback address from
// 127.0.0.2 on whose ports it can bind (host.address is filled in). For
// programs that run a single emulator; tests claim their addresses instead.
// Throws std::runtime_error when no address is free.
std::unique_ptr<Emulator> startOnFreeLoopback(Host host);

}  // namespace emulator
