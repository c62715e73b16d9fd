/*
 * Answers HTTP requests for a set of emulated cards, taking a path apart one level at a time:
 * handle() finds the card, handleCard() picks the directory, and handleModule() or handleCommon()
 * reads or changes the property. Replies are built by small helpers that set status, content type
 * and cache headers. One mutex guards the cards and the listing settings; handle() takes it for
 * the whole request, so the private methods below it rely on it being held and must not lock it
 * again.
 */
#include "emulator/pqm_host.h"

#include <algorithm>
#include <stdexcept>

#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"

namespace emulator {
namespace {

const char* const kZelm = "application/zelm";

HttpReply text(int status, std::string body) { return HttpReply{status, "text/plain", {}, std::move(body)}; }

HttpReply notFound() { return text(404, "not found"); }

HttpReply notAllowed() { return text(405, "method not allowed"); }

// With noCache the reply tells clients not to reuse it unchecked, for values that can change
// without a write to their own path.
HttpReply value(const zelm::Object& v, bool noCache = false) {
  HttpReply reply{200, kZelm, {}, zelmBody(v)};
  if (noCache) reply.headers.emplace_back("Cache-Control", "no-cache");
  return reply;
}

HttpReply volatileValue(const zelm::Object& v) { return value(v, true); }

// The invalidate text names the changed values by paths relative to the request's own path.
HttpReply written(std::string invalidate = {}) {
  HttpReply reply{200, "", {}, ""};
  if (!invalidate.empty()) reply.headers.emplace_back("X-Cache-Invalidate", std::move(invalidate));
  return reply;
}

HttpReply listing(const std::vector<std::string>& entries) {
  zelm::Object array;
  array.resize(0);
  // The current size is the index one past the last element, so each assignment appends.
  for (const std::string& entry : entries) array.element(array.size()) = zelm::Object(entry);
  return value(array);
}

bool beginsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The value of a PUT, or nothing when the request is not a zelm body.
std::optional<zelm::Object> bodyValue(const HttpRequest& request, HttpReply& failure) {
  // Only the start of the header is compared, so a content type followed by parameters still
  // passes.
  if (!beginsWith(request.header("content-type"), kZelm)) {
    failure = text(415, "a value must come as application/zelm");
    return std::nullopt;
  }
  zelm::Object v;
  if (!zelm::decode(request.body, v)) {
    failure = text(400, "malformed zelm body");
    return std::nullopt;
  }
  return v;
}

// A GET of a read-only value; other methods are refused.
template <class F>
HttpReply readOnly(const HttpRequest& request, F answer) {
  // The method is checked before answer() runs, so a refused request causes none of its side
  // effects, such as taking an error off the queue.
  if (request.method != "GET") return notAllowed();
  return answer();
}

}  // namespace

std::vector<HttpCard> parseCardList(const std::string& text) {
  std::vector<HttpCard> cards;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::size_t colon = item.find(':');
    // Without a colon, substr(0, npos) takes the whole item as the name.
    // "slot1_1:PQM-2104,slot2_1" thus gives two cards, both of model PQM-2104.
    HttpCard card{item.substr(0, colon), colon == std::string::npos ? "PQM-2104" : item.substr(colon + 1)};
    // A name is one segment of the request path, so a slash would break the lookup. Empty text, a
    // doubled comma or a trailing comma yields an empty name and is refused here; "slot1_1:" fails
    // for its empty model.
    if (card.name.empty() || card.name.find('/') != std::string::npos || card.model.empty())
      throw std::invalid_argument("bad card list: " + text);
    for (const HttpCard& other : cards)
      if (other.name == card.name) throw std::invalid_argument("card listed twice: " + card.name);
    cards.push_back(std::move(card));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return cards;
}

std::string zelmBody(const zelm::Object& v) {
  std::string body;
  // Thrown instead of returning a partial body, so callers can use the result without a check.
  if (!zelm::encode(v, body)) throw std::runtime_error("value cannot be encoded");
  return body;
}

// The handler keeps a pointer to this object, which is one reason the host cannot be copied.
PqmHost::PqmHost() : http([this](const HttpRequest& request) { return handle(request); }) {}

// Delegates first so that the server and its handler exist, then fills in the cards; nothing
// listens until start() is called.
PqmHost::PqmHost(const Host& config) : PqmHost() {
  configured = config;
  for (const HttpCard& card : config.httpCards) addCard(card.name, PqmCard(card.model));
}

// Serving has to end while the mutex and cards that handle() uses still exist.
PqmHost::~PqmHost() { http.stop(); }

void PqmHost::addCard(const std::string& name, PqmCard card) {
  std::lock_guard<std::mutex> lock(mutex);
  // Replacing in place keeps the card's position in the listing; only a new name goes to the end.
  if (PqmCard* existing = find(name)) {
    *existing = std::move(card);
    return;
  }
  cards.emplace_back(name, std::move(card));
}

void PqmHost::removeCard(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex);
  cards.erase(std::remove_if(cards.begin(), cards.end(), [&](const auto& c) { return c.first == name; }), cards.end());
}

bool PqmHost::hasCard(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  return std::any_of(cards.begin(), cards.end(), [&](const auto& c) { return c.first == name; });
}

PqmCard PqmHost::card(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex);
  for (const auto& c : cards)
    if (c.first == name) return c.second;
  // Unlike removeCard(), which ignores an unknown name, this throws, since there is no state to
  // return.
  throw std::out_of_range("no card " + name);
}

void PqmHost::editCard(const std::string& name, const std::function<void(PqmCard&)>& edit) {
  std::lock_guard<std::mutex> lock(mutex);
  PqmCard* c = find(name);
  if (!c) throw std::out_of_range("no card " + name);
  // The callback runs with the mutex held, and the mutex is not recursive: it must not call
  // addCard(), card(), handle() or other locking methods of this host. The reference it gets
  // should not be kept after it returns.
  edit(*c);
}

void PqmHost::setDdsEnabled(std::optional<bool> enabled) {
  std::lock_guard<std::mutex> lock(mutex);
  ddsEnabled = enabled;
}

void PqmHost::setExtraListing(std::vector<std::string> entries) {
  std::lock_guard<std::mutex> lock(mutex);
  extraListing = std::move(entries);
}

void PqmHost::start(const std::string& address, uint16_t port, unsigned threads) {
  // The address and port are remembered, so a later start() without arguments uses these and no
  // longer the ones from the configuration.
  configured.address = address;
  configured.httpPort = port;
  http.start(address, port, threads);
}

void PqmHost::start() { http.start(configured.address, configured.httpPort); }

void PqmHost::stop() { http.stop(); }

// The caller must hold the mutex. The pointer stays good only until cards is next changed, as
// adding or erasing can move the elements.
PqmCard* PqmHost::find(const std::string& name) {
  for (auto& c : cards)
    if (c.first == name) return &c.second;
  return nullptr;
}

HttpReply PqmHost::handle(const HttpRequest& request) {
  // Held until the reply is built, so requests are answered one at a time and a reply never shows
  // a half-made change.
  std::lock_guard<std::mutex> lock(mutex);
  const std::string& path = request.path;
  if (path == "/dds/enabled") {
    // No value and false differ: the first answers 404, the second, which is the default, answers
    // 200 with false.
    if (!ddsEnabled) return notFound();
    return readOnly(request, [&] { return value(zelm::Object(*ddsEnabled)); });
  }
  if (path == "/card/" || path == "/card") {
    return readOnly(request, [&] {
      std::vector<std::string> entries;
      // The trailing slash marks a card as a directory; the extra entries are listed exactly as
      // given.
      for (const auto& c : cards) entries.push_back(c.first + "/");
      entries.insert(entries.end(), extraListing.begin(), extraListing.end());
      return listing(entries);
    });
  }
  if (!beginsWith(path, "/card/")) return notFound();
  const std::string name = cardOfPath(path);
  PqmCard* c = find(name);
  // For "/card/slot1_1/common/serial" this is 6 + 7 = 13, the position of the slash after the
  // name, so the rest starts at 14: "common/serial". A path that ends at the name, with no slash,
  // is answered with 404.
  const std::size_t rest = std::string("/card/").size() + name.size();
  if (!c || path.size() == rest) return notFound();
  return handleCard(request, *c, path.substr(rest + 1));
}

HttpReply PqmHost::handleCard(const HttpRequest& request, PqmCard& card, const std::string& sub) {
  if (sub.empty()) return readOnly(request, [&] { return listing({card.module + "/", "common/", "platform/"}); });
  if (sub == "platform/") return readOnly(request, [&] { return listing(card.platformEntries); });
  if (beginsWith(sub, "common/")) return handleCommon(request, card, sub.substr(7));
  // The listing shows whatever module name the card has, but only "ohmlane" has contents here;
  // paths below another module answer 404.
  if (card.module == "ohmlane" && beginsWith(sub, "ohmlane/")) return handleModule(request, card, sub.substr(8));
  return notFound();
}

HttpReply PqmHost::handleModule(const HttpRequest& request, PqmCard& card, const std::string& sub) {
  if (sub.empty()) return readOnly(request, [] { return listing({"channels_count", "channels/", "dcf", "odometers/"}); });
  if (sub == "channels_count")
    return readOnly(request, [&] { return value(zelm::Object(static_cast<int64_t>(card.channels.size()))); });
  // dcfValue, when set, takes the place of the text, so a dcf of another type can be served.
  if (sub == "dcf")
    return readOnly(request, [&] { return value(card.dcfValue ? *card.dcfValue : zelm::Object(card.dcf)); });
  if (sub == "channels/") {
    return readOnly(request, [&] {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < card.channels.size(); ++i) names.push_back("CH" + std::to_string(i + 1) + "/");
      return listing(names);
    });
  }
  if (sub == "odometers/") {
    return readOnly(request, [&] {
      std::vector<std::string> indexes;
      for (std::size_t i = 0; i < card.odometers.size(); ++i) indexes.push_back(std::to_string(i));
      return listing(indexes);
    });
  }
  if (beginsWith(sub, "odometers/")) {
    const std::string index = sub.substr(10);
    // At most nine digits pass, so the number is at most 999999999 and std::stoul neither throws
    // nor overflows.
    if (index.empty() || index.size() > 9 || index.find_first_not_of("0123456789") != std::string::npos)
      return notFound();
    const std::size_t i = std::stoul(index);
    if (i >= card.odometers.size()) return notFound();
    return readOnly(request, [&] { return volatileValue(zelm::Object(card.odometers[i])); });
  }
  if (!beginsWith(sub, "channels/")) return notFound();
  const std::string channelPath = sub.substr(9);
  const std::size_t slash = channelPath.find('/');
  if (slash == std::string::npos) return notFound();
  // The name goes through the modulo-100 rule, so on a 4-channel card CH1 and CH101 reach the same
  // channel.
  const int index = channelIndex(channelPath.substr(0, slash), card.channels.size());
  if (index < 0) return notFound();
  PqmChannel& channel = card.channels[static_cast<std::size_t>(index)];
  const std::string leaf = channelPath.substr(slash + 1);
  if (leaf.empty())
    return readOnly(request, [] {
      return listing({"resistance", "enabled", "switch_mode", "bus_connected", "sense_connected"});
    });

  // Doubles as the list of known properties: -1 means no such leaf and gives 404 whatever the
  // method, while the other values are the type a PUT must bring.
  const int32_t wanted = leaf == "resistance"                                                     ? zelm::Object::REAL
                         : leaf == "switch_mode"                                                  ? zelm::Object::INTEGER
                         : leaf == "enabled" || leaf == "bus_connected" || leaf == "sense_connected" ? zelm::Object::BOOLEAN
                                                                                                  : -1;
  if (wanted < 0) return notFound();
  if (request.method == "GET") {
    if (leaf == "resistance") return value(zelm::Object(channel.resistance));
    if (leaf == "switch_mode") return value(zelm::Object(channel.switchMode));
    if (leaf == "enabled") return value(zelm::Object(channel.enabled));
    if (leaf == "bus_connected") return value(zelm::Object(channel.busConnected));
    return value(zelm::Object(channel.senseConnected));
  }
  if (request.method != "PUT") return notAllowed();
  HttpReply failure;
  const std::optional<zelm::Object> v = bodyValue(request, failure);
  if (!v) return failure;
  // Types must match exactly, with no conversion: an integer sent to resistance is refused with
  // 400, and the channel keeps its value.
  if (v->type() != wanted)
    return text(400, leaf + " takes a " + zelm::Object::typeName(wanted) + ", not a " + zelm::Object::typeName(v->type()));
  if (leaf == "resistance") {
    channel.resistance = v->asReal();
  } else if (leaf == "switch_mode") {
    channel.switchMode = v->asInteger();
  } else if (leaf == "enabled") {
    // Compared before the assignment, because only a real change wears the relay: enabling a
    // channel twice adds one to its odometer.
    const bool changed = channel.enabled != v->asBoolean();
    channel.enabled = v->asBoolean();
    if (changed && static_cast<std::size_t>(index) < card.odometers.size()) {
      ++card.odometers[static_cast<std::size_t>(index)];
      // From channels/CH1/enabled the two steps up lead to the module directory, so this names all
      // of its odometers.
      return written("../../odometers/*");
    }
  } else if (leaf == "bus_connected") {
    channel.busConnected = v->asBoolean();
  } else {
    channel.senseConnected = v->asBoolean();
  }
  return written();
}

HttpReply PqmHost::handleCommon(const HttpRequest& request, PqmCard& card, const std::string& sub) {
  if (sub.empty())
    return readOnly(request, [] {
      return listing({"serial", "vendor", "model", "version", "hardware_revision", "temperature", "reset",
                      "error_queue/", "self_test/"});
    });
  if (sub == "serial") return readOnly(request, [&] { return value(zelm::Object(card.serial)); });
  if (sub == "vendor") return readOnly(request, [&] { return value(zelm::Object(card.vendor)); });
  if (sub == "model") return readOnly(request, [&] { return value(zelm::Object(card.model)); });
  if (sub == "version") return readOnly(request, [&] { return value(zelm::Object(card.version)); });
  if (sub == "hardware_revision") return readOnly(request, [&] { return value(card.hardwareRevision); });
  if (sub == "temperature") return readOnly(request, [&] { return volatileValue(zelm::Object(card.temperature)); });
  if (sub == "error_queue/") return readOnly(request, [] { return listing({"count", "next_entry"}); });
  if (sub == "error_queue/count")
    return readOnly(request, [&] { return volatileValue(zelm::Object(static_cast<int64_t>(card.errorQueue.size()))); });
  // Reading has a side effect: each GET takes the oldest entry off the queue. When the queue is
  // empty the default entry is served, with error_code 0 and no args.
  if (sub == "error_queue/next_entry") {
    return readOnly(request, [&] {
      PqmError entry;
      if (!card.errorQueue.empty()) {
        entry = card.errorQueue.front();
        card.errorQueue.pop_front();
      }
      zelm::Object v;
      // A malformed entry goes out as it stands, without the usual two members.
      if (entry.raw) {
        v = *entry.raw;
      } else {
        v.member("error_code") = zelm::Object(entry.code);
        zelm::Object& args = v.member("args");
        args.resize(0);
        for (const std::string& arg : entry.args) args.element(args.size()) = zelm::Object(arg);
      }
      HttpReply reply = volatileValue(v);
      // The count sits beside next_entry, so its bare name is enough as a relative path.
      reply.headers.emplace_back("X-Cache-Invalidate", "count");
      return reply;
    });
  }
  if (sub == "self_test/") return readOnly(request, [] { return listing({"init", "status", "message", "report"}); });
  if (sub == "self_test/status") {
    return readOnly(request, [&] {
      int64_t status = 0;
      const bool timeLeft = std::chrono::steady_clock::now() - card.selfTestStartedAt < card.selfTestRunTime;
      // Reads are used up first, then time is checked. With selfTestRunningPolls at 2 and no run
      // time, the answers after init are 2, 2 and then selfTestResult; before a first init, or
      // after a reset, the answer is 0.
      if (card.selfTestStarted && card.selfTestPollsLeft > 0) {
        --card.selfTestPollsLeft;
        status = 2;
      } else if (card.selfTestStarted && timeLeft) {
        status = 2;
      } else if (card.selfTestStarted) {
        status = card.selfTestResult;
      }
      return volatileValue(zelm::Object(status));
    });
  }
  if (sub == "self_test/message") return readOnly(request, [&] { return volatileValue(zelm::Object(card.selfTestMessage)); });
  if (sub == "self_test/report") return readOnly(request, [&] { return volatileValue(zelm::Object(card.selfTestReport)); });

  const bool isReset = sub == "reset";
  // The remaining two paths are actions, so they accept only PUT; a GET gets 405, and unknown
  // names get 404 first.
  if (!isReset && sub != "self_test/init") return notFound();
  if (request.method != "PUT") return notAllowed();
  HttpReply failure;
  // The body must decode as a zelm value, but the value itself is not used.
  if (!bodyValue(request, failure)) return failure;
  if (isReset) {
    card.reset();
    // A reset changes channels and odometers, so the whole module directory is named, one level up
    // from common/.
    return written("../" + card.module);
  }
  card.selfTestStarted = true;
  // Each init refills the countdown and restarts the clock, so an init during a running test
  // starts it over.
  card.selfTestPollsLeft = card.selfTestRunningPolls;
  card.selfTestStartedAt = std::chrono::steady_clock::now();
  ++card.selfTestInits;
  return written("status, message, report");
}

}  // namespace emulator
