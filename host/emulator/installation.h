#pragma once
// A small emulated installation for demos, examples and benchmarks: one host
// serving PQM cards over HTTP and one host serving TRP modules, each on its
// own fresh loopback address (in 127.251.0.0 to 127.254.255.255, apart from
// the addresses the tests claim). The HTTP host refuses TRP and the TRP host
// refuses HTTP at once, as real instruments of one transport do.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/pqm_host.h"
#include "emulator/trp_server.h"

namespace emulator {

class Installation {
 public:
  // Starts both hosts; either list may be empty, which leaves that host out.
  Installation(std::vector<std::pair<std::string, PqmCard>> cards, std::vector<int> trpSlots);
  ~Installation();
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // VISA resource descriptors of the hosts, and of both joined by "|".
  std::string httpResource() const;
  std::string trpResource() const;
  std::string resource() const;

  PqmHost* pqm() { return pqmHost.get(); }
  TrpServer* trp() { return trpServer.get(); }

 private:
  std::unique_ptr<PqmHost> pqmHost;
  std::unique_ptr<TrpServer> trpServer;
};

}  // namespace emulator
