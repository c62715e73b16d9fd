// ohmlane-emulator: serves emulated modules on loopback addresses until it is
// interrupted.
//
//   ohmlane-emulator --host 127.0.0.2 --trp-slots 3,5 [--trp-port 7117]
//                    [--http-cards slot1_1:PQM-2104,slot2_1 [--http-port 80]]
//                    [--host 127.0.0.3 --trp-slots 1 ...]
//
// Prints one line per host once it listens, then "ready".
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "emulator/emulator.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: ohmlane-emulator --host ADDRESS [--trp-slots LIST] [--trp-port PORT]\n"
               "                        [--http-cards CARDS] [--http-port PORT] [--host ...]\n"
               "  ADDRESS  an IPv4 loopback literal, e.g. 127.0.0.2\n"
               "  LIST     module slots 1-255, e.g. 3,5\n"
               "  CARDS    PQM cards served over HTTP, name[:model], e.g. slot1_1:PQM-2104,slot2_1\n");
}

std::string joinSlots(const std::vector<int>& slots) {
  std::string text;
  for (int s : slots) {
    if (!text.empty()) text += ',';
    text += std::to_string(s);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<emulator::Host> hosts;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--help" || arg == "-h") {
        usage();
        return 0;
      }
      if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
      const std::string value = argv[++i];
      if (arg == "--host") {
        hosts.emplace_back(value);
      } else if (hosts.empty()) {
        throw std::invalid_argument(arg + " before --host");
      } else if (arg == "--trp-slots") {
        hosts.back().trpSlots = emulator::parseSlotList(value);
      } else if (arg == "--http-cards") {
        hosts.back().httpCards = emulator::parseCardList(value);
      } else if (arg == "--http-port") {
        const int port = std::stoi(value);
        if (port < 1 || port > 65535) throw std::invalid_argument("port out of range: " + value);
        hosts.back().httpPort = static_cast<uint16_t>(port);
      } else if (arg == "--trp-port") {
        const int port = std::stoi(value);
        if (port < 1 || port > 65535) throw std::invalid_argument("port out of range: " + value);
        hosts.back().trpPort = static_cast<uint16_t>(port);
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    }
    if (hosts.empty()) throw std::invalid_argument("no --host given");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ohmlane-emulator: %s\n", e.what());
    usage();
    return 2;
  }

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  emulator::Emulator emu(hosts);
  try {
    emu.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ohmlane-emulator: %s\n", e.what());
    return 1;
  }
  for (const emulator::Host& h : hosts) {
    if (h.servesTrp()) {
      std::printf("TRP %s:%u slots %s\n", h.address.c_str(), static_cast<unsigned>(h.trpPort),
                  joinSlots(h.trpSlots).c_str());
    }
    if (h.servesHttp()) {
      std::string cards;
      for (const emulator::HttpCard& card : h.httpCards) {
        if (!cards.empty()) cards += ',';
        cards += card.name + ":" + card.model;
      }
      std::printf("HTTP %s cards %s\n", emu.http(h.address)->hostPort().c_str(), cards.c_str());
    }
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&stopSignals, &received);
  emu.stop();
  return 0;
}
