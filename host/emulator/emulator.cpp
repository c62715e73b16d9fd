#include "emulator/emulator.h"

#include <utility>

namespace emulator {

Emulator::Emulator(std::vector<Host> hosts) : configured(std::move(hosts)) {
  for (const Host& host : configured) {
    if (host.servesTrp()) trpServers.push_back(std::make_unique<TrpServer>(host));
  }
}

Emulator::~Emulator() { stop(); }

void Emulator::start() {
  try {
    for (auto& server : trpServers) server->start();
  } catch (...) {
    stop();
    throw;
  }
}

void Emulator::stop() {
  for (auto& server : trpServers) server->stop();
}

TrpServer* Emulator::trp(const std::string& address) {
  for (auto& server : trpServers) {
    if (server->address() == address) return server.get();
  }
  return nullptr;
}

}  // namespace emulator
