/*
 * Creates the servers that each configured host asks for, then starts, stops and finds them as a
 * group. Construction only builds the objects; start() sets them going and undoes a partial start
 * through stop(), which the destructor also calls. Lookups go by host address.
 */
#include "emulator/emulator.h"

#include <stdexcept>
#include <utility>

namespace emulator {

Emulator::Emulator(std::vector<Host> hosts) : configured(std::move(hosts)) {
  for (const Host& host : configured) {
    if (host.servesTrp()) trpServers.push_back(std::make_unique<TrpServer>(host));
    if (host.servesHttp()) httpHosts.push_back(std::make_unique<PqmHost>(host));
    if (host.dds) {
      if (!ddsNode) ddsNode = std::make_unique<DdsNode>(host.ddsDomain, "127.0.0.1", host.ddsDescribed);
      ddsHosts.push_back(std::make_unique<PqmHost>(host));
      // The cards sit behind a unique_ptr, so the object passed here stays in place when ddsHosts
      // grows.
      ddsNode->addHost(host.address, *ddsHosts.back());
    }
  }
}

Emulator::~Emulator() { stop(); }

void Emulator::start() {
  try {
    for (auto& server : trpServers) server->start();
    for (auto& http : httpHosts) http->start();
    if (ddsNode) ddsNode->start();
  } catch (...) {
    stop();
    throw;
  }
}

void Emulator::stop() {
  if (ddsNode) ddsNode->stop();
  for (auto& server : trpServers) server->stop();
  for (auto& http : httpHosts) http->stop();
}

TrpServer* Emulator::trp(const std::string& address) {
  for (auto& server : trpServers) {
    if (server->address() == address) return server.get();
  }
  return nullptr;
}

PqmHost* Emulator::http(const std::string& address) {
  for (auto& http : httpHosts) {
    if (http->address() == address) return http.get();
  }
  for (auto& cards : ddsHosts) {
    if (cards->address() == address) return cards.get();
  }
  return nullptr;
}

std::unique_ptr<Emulator> startOnFreeLoopback(Host host) {
  for (int n = 1; n < 255 * 254; ++n) {
    host.address = "127.0." + std::to_string(n / 254) + "." + std::to_string(1 + n % 254);
    auto emu = std::make_unique<Emulator>(std::vector<Host>{host});
    try {
      emu->start();
      return emu;
    } catch (const std::runtime_error&) {
      // taken: try the next address
    }
  }
  throw std::runtime_error("no free loopback address for the emulator");
}

}  // namespace emulator
