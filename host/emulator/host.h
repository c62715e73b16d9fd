#pragma once
// Configuration of one emulated instrument host: the loopback address it
// serves on and what it offers there. The TRP side fills trpSlots; the HTTP
// side keeps its own cards beside them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

inline constexpr uint16_t kTrpPort = 7117;
inline constexpr uint16_t kHttpPort = 80;

// A PQM card served over HTTP: its card name ("slot1_1") and model.
struct HttpCard {
  std::string name;
  std::string model;
};

struct Host {
  Host() = default;
  explicit Host(std::string hostAddress, std::vector<int> moduleSlots = {}, uint16_t port = kTrpPort)
      : address(std::move(hostAddress)), trpPort(port), trpSlots(std::move(moduleSlots)) {}

  std::string address;         // an IPv4 literal, e.g. "127.31.4.9"
  uint16_t trpPort = kTrpPort;
  std::vector<int> trpSlots;   // slots (1-255) holding a tr3300-5500 module
  uint16_t httpPort = kHttpPort;
  std::vector<HttpCard> httpCards = {};  // cards listed below "card/"
  // The cards are served over DDS (by the emulator's one DDS node, in the
  // domain of the first such host) instead of HTTP.
  bool dds = false;
  int32_t ddsDomain = 0;
  // The DDS node announces descriptions of its types in discovery, in a
  // form of its own (as instruments whose DDS library describes its types
  // do); taken from the first DDS host.
  bool ddsDescribed = false;

  bool servesTrp() const { return !trpSlots.empty(); }
  bool servesHttp() const { return !httpCards.empty() && !dds; }
};

// Parses a slot list such as "3,5,12" (slots 1 to 255). Throws
// std::invalid_argument for anything else.
std::vector<int> parseSlotList(const std::string& text);

}  // namespace emulator
