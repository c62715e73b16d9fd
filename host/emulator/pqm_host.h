#pragma once
// One emulated host serving PQM cards over HTTP: the "card/" listing, each
// card's module directory and its property paths, values in the zelm
// encoding, state kept across requests. Volatile values carry
// "Cache-Control: no-cache"; writes that change other values name them in
// "X-Cache-Invalidate".
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/host.h"
#include "emulator/http_server.h"
#include "emulator/pqm_card.h"

namespace emulator {

class PqmHost {
 public:
  PqmHost();
  // The cards of a host's configuration, served on its address and HTTP
  // port by start().
  explicit PqmHost(const Host& config);
  ~PqmHost();
  PqmHost(const PqmHost&) = delete;
  PqmHost& operator=(const PqmHost&) = delete;

  // Cards are listed in the order they were added. Adding a name again
  // replaces that card.
  void addCard(const std::string& name, PqmCard card);
  void removeCard(const std::string& name);
  bool hasCard(const std::string& name) const;
  // A copy of the card's state, taken under the host's lock.
  PqmCard card(const std::string& name) const;
  // Changes the card's state under the host's lock.
  void editCard(const std::string& name, const std::function<void(PqmCard&)>& edit);

  // The answer to "/dds/enabled"; no value answers 404.
  void setDdsEnabled(std::optional<bool> enabled);
  // Entries listed in "card/" after the cards (plain names, say).
  void setExtraListing(std::vector<std::string> entries);

  void start(const std::string& address, uint16_t port = kHttpPort, unsigned threads = 4);
  void start();  // on the configured address and port
  const std::string& address() const { return configured.address; }
  void stop();
  HttpServer& server() { return http; }
  const HttpServer& server() const { return http; }
  std::string hostPort() const { return http.hostPort(); }

  // The answer to one request, as the server gives it.
  HttpReply handle(const HttpRequest& request);

 private:
  PqmCard* find(const std::string& name);
  HttpReply handleCard(const HttpRequest& request, PqmCard& card, const std::string& sub);
  HttpReply handleModule(const HttpRequest& request, PqmCard& card, const std::string& sub);
  HttpReply handleCommon(const HttpRequest& request, PqmCard& card, const std::string& sub);

  mutable std::mutex mutex;
  std::vector<std::pair<std::string, PqmCard>> cards;
  std::optional<bool> ddsEnabled = false;
  std::vector<std::string> extraListing;
  Host configured;
  HttpServer http;  // last: stops serving before the cards go
};

// Parses a card list such as "slot1_1:PQM-2104,slot2_1" (the model defaults
// to PQM-2104). Throws std::invalid_argument for an empty or repeated name.
std::vector<HttpCard> parseCardList(const std::string& text);

// The zelm encoding of a value, as a reply body.
std::string zelmBody(const zelm::Object& value);

}  // namespace emulator
