/*
 * Puts emulated PQM and TRP servers on random loopback addresses and builds the resource strings
 * under which clients reach them. Construction makes one random generator, then starts the HTTP
 * host and the TRP server in turn, each with its own address search. A null server pointer means
 * that host was left out, and its resource string is then empty.
 */
#include "emulator/installation.h"

#include <random>
#include <stdexcept>

namespace emulator {
namespace {

std::string randomAddress(std::mt19937& random) {
  std::uniform_int_distribution<unsigned> second(251, 254), third(0, 255), fourth(1, 254);
  return "127." + std::to_string(second(random)) + "." + std::to_string(third(random)) + "." +
         std::to_string(fourth(random));
}

// Starts the server on the first address whose ports are free.
template <class Start>
void startOnFreeAddress(std::mt19937& random, Start start) {
  // Each runtime_error counts as a taken address, std::system_error included since it derives from
  // it; other exceptions leave at once.
  for (int attempt = 0; attempt < 64; ++attempt) {
    try {
      start(randomAddress(random));
      return;
    } catch (const std::runtime_error&) {
      // Taken by another process: try the next address.
    }
  }
  throw std::runtime_error("no free loopback address for the emulator");
}

}  // namespace

Installation::Installation(std::vector<std::pair<std::string, PqmCard>> cards, std::vector<int> trpSlots) {
  std::mt19937 random(std::random_device{}());
  if (!cards.empty()) {
    pqmHost = std::make_unique<PqmHost>();
    for (auto& [name, card] : cards) pqmHost->addCard(name, std::move(card));
    startOnFreeAddress(random, [&](const std::string& address) { pqmHost->start(address, 0); });
  }
  if (!trpSlots.empty()) {
    startOnFreeAddress(random, [&](const std::string& address) {
      // The address is a constructor argument, so each attempt needs a new server; the member is
      // set only after start() succeeds.
      auto server = std::make_unique<TrpServer>(address, trpSlots);
      server->start();
      trpServer = std::move(server);
    });
  }
}

Installation::~Installation() {
  if (trpServer) trpServer->stop();
  if (pqmHost) pqmHost->stop();
}

std::string Installation::httpResource() const {
  return pqmHost ? "TCPIP0::" + pqmHost->hostPort() + "::INSTR" : std::string();
}

std::string Installation::trpResource() const {
  return trpServer ? "TCPIP0::" + trpServer->address() + "::INSTR" : std::string();
}

std::string Installation::resource() const {
  const std::string http = httpResource();
  const std::string trp = trpResource();
  // With at most one non-empty string, joining them adds no stray "|".
  if (http.empty() || trp.empty()) return http + trp;
  return http + "|" + trp;
}

}  // namespace emulator
