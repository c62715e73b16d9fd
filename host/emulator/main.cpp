// ohmlane-emulator: serves emulated modules on loopback addresses until it is
// interrupted.
//
//   ohmlane-emulator --host 127.0.0.2 --trp-slots 3,5 [--trp-port 7117]
//                    [--http-cards slot1_1:PQM-2104,slot2_1 [--http-port 80]]
//                    [--host 127.0.0.3 --trp-slots 1 ...]
//                    [--host 127.0.0.4 --http-cards slot1_1 --dds [--dds-domain 7]]
//
// --dds serves the host's cards over DDS (domain 0 unless --dds-domain
// says otherwise; the first DDS host's domain counts) instead of HTTP, with
// UDP on 127.0.0.1 only.
//
// Prints one line per host once it listens, then "ready".
#include <arpa/inet.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "emulator/emulator.h"

namespace {

void usage() {
  std::printf(
      "usage: ohmlane-emulator --host ADDRESS [--trp-slots LIST] [--trp-port PORT]\n"
      "                        [--http-cards CARDS] [--http-port PORT] [--dds [--dds-domain N]]\n"
      "                        [--host ...]\n"
      "Serves emulated modules until it is interrupted (SIGINT or SIGTERM); prints\n"
      "one line per server once it listens, then \"ready\".\n"
      "  --host ADDRESS     an emulated instrument host on this IPv4 address, e.g. 127.0.0.2;\n"
      "                     the options after it, up to the next --host, describe it\n"
      "  --trp-slots LIST   tr3300-5500 modules in these slots (1-255), served over TRP, e.g. 3,5\n"
      "  --trp-port PORT    the TRP port (default 7117)\n"
      "  --http-cards CARDS PQM cards served over HTTP, name[:model], e.g. slot1_1:PQM-2104,slot2_1\n"
      "  --http-port PORT   the HTTP port (default 80, which needs privileges)\n"
      "  --dds              serve the host's cards over DDS instead of HTTP (UDP on 127.0.0.1)\n"
      "  --dds-domain N     the DDS domain (0-232, default 0; the first DDS host's counts)\n"
      "  --help, -h         this text\n");
}

// A command line that cannot be served: the message names the option.
struct BadCommandLine : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// A whole decimal number from low to high, or the option is refused.
int number(const std::string& option, const std::string& value, int low, int high, const char* what) {
  // std::from_chars skips no blanks and takes no plus sign. Text left after the digits shows as
  // stop != end, so "80x" is refused, and a number too large for int sets error instead of
  // wrapping.
  int n = 0;
  const char* end = value.data() + value.size();
  const auto [stop, error] = std::from_chars(value.data(), end, n);
  if (value.empty() || error != std::errc() || stop != end || n < low || n > high) {
    throw BadCommandLine(option + ": not " + what + " (" + std::to_string(low) + " to " + std::to_string(high) +
                         "): " + value);
  }
  return n;
}

uint16_t port(const std::string& option, const std::string& value) {
  // The range 1 to 65535 is checked before the cast, so the narrowing to 16 bits loses nothing;
  // port 0 is refused.
  return static_cast<uint16_t>(number(option, value, 1, 65535, "a port number"));
}

std::vector<emulator::Host> parse(int argc, char** argv, bool& help) {
  // Options always describe hosts.back(), the host most recently named, so their order on the
  // command line matters.
  std::vector<emulator::Host> hosts;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Help ends the parse at once: later arguments go unchecked, but a mistake before it has
      // already thrown.
      help = true;
      return hosts;
    }
    const bool known = arg == "--host" || arg == "--dds" || arg == "--trp-slots" || arg == "--http-cards" ||
                       arg == "--http-port" || arg == "--dds-domain" || arg == "--trp-port";
    if (!known) throw BadCommandLine("unknown option " + arg);
    if (arg != "--host" && hosts.empty()) throw BadCommandLine(arg + " before any --host");
    // The one option without a value, so it is handled before the check that another argument
    // follows.
    if (arg == "--dds") {
      hosts.back().dds = true;
      continue;
    }
    if (i + 1 >= argc) throw BadCommandLine(arg + " needs a value");
    // The next argument is taken whatever it looks like: "--host --dds" tries "--dds" as an
    // address and fails there.
    const std::string value = argv[++i];
    try {
      if (arg == "--host") {
        in_addr parsed{};
        // The message leaves out the option, because the handler below puts it in front: "--host:
        // not an IPv4 address: abc".
        if (::inet_pton(AF_INET, value.c_str(), &parsed) != 1) throw std::invalid_argument("not an IPv4 address: " + value);
        hosts.emplace_back(value);
      } else if (arg == "--trp-slots") {
        hosts.back().trpSlots = emulator::parseSlotList(value);
      } else if (arg == "--http-cards") {
        hosts.back().httpCards = emulator::parseCardList(value);
      } else if (arg == "--http-port") {
        hosts.back().httpPort = port(arg, value);
      } else if (arg == "--trp-port") {
        hosts.back().trpPort = port(arg, value);
      } else {
        // Only --dds-domain is left here, since unknown options were refused above and --dds has
        // already continued.
        hosts.back().ddsDomain = number(arg, value, 0, 232, "a DDS domain");
      }
    } catch (const BadCommandLine&) {
      // BadCommandLine is itself an invalid_argument, so this handler must come first. Otherwise
      // messages from number(), which already name the option, would get the name twice.
      throw;
    } catch (const std::invalid_argument& e) {
      throw BadCommandLine(arg + ": " + e.what());
    }
  }
  if (hosts.empty()) throw BadCommandLine("no --host given");
  return hosts;
}

// After a server could not start: for want of privilege on a port below
// 1024, the option that moves it.
void hintPrivilegedPorts(const std::exception& failure, const std::vector<emulator::Host>& hosts) {
  // Only a system_error carries an error code to compare; for other failures the cast gives null
  // and no hint is printed.
  const auto* system = dynamic_cast<const std::system_error*>(&failure);
  if (!system || system->code() != std::errc::permission_denied) return;
  for (const emulator::Host& h : hosts) {
    const bool http = h.servesHttp() && h.httpPort < 1024;
    const bool trp = h.servesTrp() && h.trpPort < 1024;
    // The failure does not say which host caused it, so the first host with a low port decides. If
    // both its ports are low, the HTTP option is named.
    if (http || trp) {
      std::fprintf(stderr, "ohmlane-emulator: ports below 1024 need privileges: choose another with %s, e.g. %s 8080\n",
                   http ? "--http-port" : "--trp-port", http ? "--http-port" : "--trp-port");
      return;
    }
  }
}

std::string joinSlots(const std::vector<int>& slots) {
  std::string text;
  for (int s : slots) {
    // The comma goes in before each slot but the first, so {3, 5} gives "3,5" and an empty list
    // gives an empty string.
    if (!text.empty()) text += ',';
    text += std::to_string(s);
  }
  return text;
}

}  // namespace

// Exits with 2 for a bad command line, 1 when the servers cannot start, and 0 after the help text
// or a stop signal.
int main(int argc, char** argv) {
  std::vector<emulator::Host> hosts;
  try {
    bool help = false;
    hosts = parse(argc, argv, help);
    if (help) {
      usage();
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ohmlane-emulator: %s\nTry 'ohmlane-emulator --help'.\n", e.what());
    return 2;
  }

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask. Without it a server thread could take SIGINT by its default
  // action and end the process before emu.stop() runs.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Declared outside the try block so that the emulator outlives it and serves until the end of
  // main.
  std::unique_ptr<emulator::Emulator> running;
  try {
    running = std::make_unique<emulator::Emulator>(hosts);
    running->start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ohmlane-emulator: %s\n", e.what());
    hintPrivilegedPorts(e, hosts);
    return 1;
  }
  emulator::Emulator& emu = *running;
  // Reached only after start() has returned, so no line is printed for a run whose start threw.
  for (const emulator::Host& h : hosts) {
    if (h.servesTrp()) {
      std::printf("TRP %s:%u slots %s\n", h.address.c_str(), static_cast<unsigned>(h.trpPort),
                  joinSlots(h.trpSlots).c_str());
    }
    if (h.dds) {
      std::string cards;
      for (const emulator::HttpCard& card : h.httpCards) cards += (cards.empty() ? "" : ",") + card.name + ":" + card.model;
      std::printf("DDS %s domain %d cards %s\n", h.address.c_str(), static_cast<int>(h.ddsDomain), cards.c_str());
    }
    if (h.servesHttp()) {
      std::string cards;
      for (const emulator::HttpCard& card : h.httpCards) {
        if (!cards.empty()) cards += ',';
        cards += card.name + ":" + card.model;
      }
      // The address and port come from the server itself, looked up by the host's address, not
      // from the configured port.
      std::printf("HTTP %s cards %s\n", emu.http(h.address)->hostPort().c_str(), cards.c_str());
    }
  }
  std::printf("ready\n");
  // Output to a pipe or file is usually held in a buffer, so without the flush a program waiting
  // for "ready" might wait until exit.
  std::fflush(stdout);
  int received = 0;
  // A stop signal that came during startup is still pending because it was blocked, so this
  // returns at once in that case.
  sigwait(&stopSignals, &received);
  emu.stop();
  return 0;
}
