// The emulated PQM cards: listings, value types and cache headers of every
// path, state kept across writes, and the refusals of paths, methods and
// bodies that a card does not take.
#include <gtest/gtest.h>
#include <jansson.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "zelm/zelm_client.h"
#include "zelm/zelm_decoder.h"
#include "emulator/pqm_host.h"
#include "support/loopback.h"

namespace {

using emulator::HttpReply;
using emulator::HttpRequest;
using emulator::PqmCard;
using emulator::PqmHost;
using zelm::Object;

// Calls the host's request handler directly, without start(), so these tests need no socket. The
// two models differ in size: the first card has 4 channels, the second 16.
class PqmHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.addCard("slot1_1", PqmCard("PQM-2104"));
    host.addCard("slot2_1", PqmCard("PQM-2106"));
  }

  // Builds the request by hand, with target and path equal because no query is used here. Without
  // a body the content-type header is missing too, which is how the refusal table gets its 415 for
  // a PUT.
  HttpReply send(const std::string& method, const std::string& path, std::optional<Object> body = std::nullopt) {
    HttpRequest request;
    request.method = method;
    request.target = request.path = path;
    request.card = emulator::cardOfPath(path);
    if (body) {
      request.headers["content-type"] = "application/zelm";
      request.body = emulator::zelmBody(*body);
    }
    return host.handle(request);
  }

  // The value of a GET that must succeed with a zelm body.
  Object get(const std::string& path) {
    // The checks are EXPECTs, so a failed read is reported with its path and the test goes on with
    // whatever value the decoder left.
    const HttpReply reply = send("GET", path);
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(reply.contentType, "application/zelm") << path;
    Object value;
    EXPECT_TRUE(zelm::decode(reply.body, value)) << path;
    return value;
  }

  // Takes the first header whose name matches exactly, case included. A missing header gives an
  // empty string, so callers cannot tell it from an empty one.
  static std::string header(const HttpReply& reply, const std::string& name) {
    for (const auto& [n, v] : reply.headers)
      if (n == name) return v;
    return {};
  }

  static Object strings(std::initializer_list<const char*> texts) {
    Object array;
    array.resize(0);
    // Each text is written at the index equal to the current size, so the array grows by one per
    // turn and keeps the order of the list.
    for (const char* t : texts) array.element(array.size()) = Object(t);
    return array;
  }

  PqmHost host;
};

TEST_F(PqmHostTest, ListsItsCardsAndEachCardsDirectories) {
  // Extra names come after the cards in the root listing and appear as given, while card names get
  // a trailing slash.
  host.setExtraListing({"platform"});
  EXPECT_EQ(get("/card/"), strings({"slot1_1/", "slot2_1/", "platform"}));
  EXPECT_EQ(get("/card/slot1_1/"), strings({"ohmlane/", "common/", "platform/"}));
  EXPECT_EQ(get("/card/slot1_1/ohmlane/"), strings({"channels_count", "channels/", "dcf", "odometers/"}));
  EXPECT_EQ(get("/card/slot1_1/ohmlane/channels/"), strings({"CH1/", "CH2/", "CH3/", "CH4/"}));
  EXPECT_EQ(get("/card/slot1_1/platform/").type(), Object::ARRAY);
  EXPECT_EQ(get("/card/slot2_1/ohmlane/channels_count"), Object(int64_t{16}));
}

TEST_F(PqmHostTest, EveryPathAnswersItsValueType) {
  // The rows below run in order against this one card, so count is read while the entry is still
  // queued and next_entry then takes it off.
  host.editCard("slot1_1", [](PqmCard& c) { c.errorQueue.push_back({-1074003967, {"a"}}); });
  const struct {
    const char* path;
    int32_t type;
    bool volatileValue;
  } cases[] = {
      {"/card/slot1_1/ohmlane/channels_count", Object::INTEGER, false},
      {"/card/slot1_1/ohmlane/channels/CH1/resistance", Object::REAL, false},
      {"/card/slot1_1/ohmlane/channels/CH1/enabled", Object::BOOLEAN, false},
      {"/card/slot1_1/ohmlane/channels/CH1/switch_mode", Object::INTEGER, false},
      {"/card/slot1_1/ohmlane/channels/CH1/bus_connected", Object::BOOLEAN, false},
      {"/card/slot1_1/ohmlane/channels/CH1/sense_connected", Object::BOOLEAN, false},
      {"/card/slot1_1/ohmlane/dcf", Object::STRING, false},
      {"/card/slot1_1/ohmlane/odometers/0", Object::INTEGER, true},
      {"/card/slot1_1/common/serial", Object::STRING, false},
      {"/card/slot1_1/common/vendor", Object::STRING, false},
      {"/card/slot1_1/common/model", Object::STRING, false},
      {"/card/slot1_1/common/version", Object::STRING, false},
      {"/card/slot1_1/common/hardware_revision", Object::STRING, false},
      {"/card/slot1_1/common/temperature", Object::REAL, true},
      {"/card/slot1_1/common/error_queue/count", Object::INTEGER, true},
      {"/card/slot1_1/common/error_queue/next_entry", Object::OBJECT, true},
      {"/card/slot1_1/common/self_test/status", Object::INTEGER, true},
      {"/card/slot1_1/common/self_test/message", Object::STRING, true},
      {"/card/slot1_1/common/self_test/report", Object::STRING, true},
      {"/dds/enabled", Object::BOOLEAN, false},
  };
  for (const auto& c : cases) {
    const HttpReply reply = send("GET", c.path);
    // The status and the decoding are ASSERTs because the type of an undecoded value would mean
    // nothing. The type and the header are EXPECTs, so one wrong row does not hide the others.
    ASSERT_EQ(reply.status, 200) << c.path;
    Object value;
    ASSERT_TRUE(zelm::decode(reply.body, value)) << c.path;
    EXPECT_EQ(value.type(), c.type) << c.path;
    // Only values that can change without a write through their own path carry no-cache. For the
    // others header() must find nothing, which it reports as an empty string.
    EXPECT_EQ(header(reply, "Cache-Control"), c.volatileValue ? "no-cache" : "") << c.path;
  }
}

TEST_F(PqmHostTest, TheDcfDocumentMapsEveryRelayToItsOdometer) {
  const Object dcf = get("/card/slot1_1/ohmlane/dcf");
  json_error_t error;
  // The dcf value is a zelm string whose text is itself a JSON document, so it is decoded twice:
  // by get() and then by jansson.
  json_t* document = json_loads(dcf.stringValue().c_str(), 0, &error);
  ASSERT_NE(document, nullptr) << error.text;
  // json_object_get returns a borrowed reference, so mapping must not be released and is valid
  // only until the document is.
  json_t* mapping = json_object_get(document, "Mapping");
  ASSERT_TRUE(json_is_object(mapping));
  EXPECT_EQ(json_object_size(mapping), 4u);
  // Relay names count from 1 and odometers from 0, so K3 belongs to odometers/2. The switching
  // test below relies on the same offset for CH3.
  EXPECT_EQ(json_integer_value(json_object_get(mapping, "K3")), 2);
  json_decref(document);
}

TEST_F(PqmHostTest, WritesAreKeptAndReadBack) {
  const std::string ch2 = "/card/slot1_1/ohmlane/channels/CH2/";
  EXPECT_EQ(send("PUT", ch2 + "resistance", Object(1500.25)).status, 200);
  EXPECT_EQ(send("PUT", ch2 + "switch_mode", Object(int64_t{1002})).status, 200);
  EXPECT_EQ(send("PUT", ch2 + "bus_connected", Object(true)).status, 200);
  EXPECT_EQ(send("PUT", ch2 + "sense_connected", Object(true)).status, 200);
  EXPECT_EQ(get(ch2 + "resistance"), Object(1500.25));
  EXPECT_EQ(get(ch2 + "switch_mode"), Object(int64_t{1002}));
  EXPECT_EQ(get(ch2 + "bus_connected"), Object(true));
  EXPECT_EQ(get(ch2 + "sense_connected"), Object(true));
  // A driver numbers the channels of its n-th module from 100 * n + 1.
  EXPECT_EQ(get("/card/slot1_1/ohmlane/channels/CH102/resistance"), Object(1500.25));
  // CH102 is 100 * 1 + 2 and so reaches channel 2 of the card. CH1 must still hold its initial
  // 0.0, which shows that the writes touched one channel only.
  EXPECT_EQ(get("/card/slot1_1/ohmlane/channels/CH1/resistance"), Object(0.0));
  // The state behind the paths is indexed from 0, so CH2 is channels[1].
  EXPECT_EQ(host.card("slot1_1").channels[1].switchMode, 1002);
}

TEST_F(PqmHostTest, SwitchingARelayCountsItsOdometerAndSaysSo) {
  const std::string enabled = "/card/slot1_1/ohmlane/channels/CH3/enabled";
  const HttpReply on = send("PUT", enabled, Object(true));
  // The pattern is relative to the written path: from channels/CH3/ two levels up is ohmlane/, so
  // it names all the odometers of this card and a caching client has to read them again.
  EXPECT_EQ(header(on, "X-Cache-Invalidate"), "../../odometers/*");
  send("PUT", enabled, Object(true));  // no change, no switching
  send("PUT", enabled, Object(false));
  EXPECT_EQ(get(enabled), Object(false));
  // Only changes count: off to on makes 1, on to on adds nothing, on to off makes 2. Odometer 0,
  // which belongs to CH1, stays at 0.
  EXPECT_EQ(get("/card/slot1_1/ohmlane/odometers/2"), Object(int64_t{2}));
  EXPECT_EQ(get("/card/slot1_1/ohmlane/odometers/0"), Object(int64_t{0}));
}

TEST_F(PqmHostTest, ResetRestoresTheChannelsAndInvalidatesThem) {
  send("PUT", "/card/slot1_1/ohmlane/channels/CH1/resistance", Object(10.0));
  // reset needs no value, yet it is sent a default Object so that the request has a zelm body and
  // content type like any other PUT.
  const HttpReply reset = send("PUT", "/card/slot1_1/common/reset", Object());
  EXPECT_EQ(reset.status, 200);
  // Relative to common/reset, this names the card's whole ohmlane directory, since a reset changes
  // every channel at once.
  EXPECT_EQ(header(reset, "X-Cache-Invalidate"), "../ohmlane");
  EXPECT_EQ(get("/card/slot1_1/ohmlane/channels/CH1/resistance"), Object(0.0));
  EXPECT_EQ(host.card("slot1_1").resets, 1u);
  EXPECT_EQ(host.card("slot2_1").resets, 0u);
}

TEST_F(PqmHostTest, TheErrorQueueHandsOutItsEntriesInOrder) {
  host.editCard("slot2_1", [](PqmCard& c) {
    c.errorQueue.push_back({-2147204858, {"x", "y", "z"}});
    c.errorQueue.push_back({5, {}});
  });
  const std::string queue = "/card/slot2_1/common/error_queue/";
  EXPECT_EQ(get(queue + "count"), Object(int64_t{2}));
  // Reading next_entry removes the entry, so the header and the body must come from the same
  // reply. A second GET would already return the next error, and that is also why the reply
  // invalidates count.
  const HttpReply first = send("GET", queue + "next_entry");
  EXPECT_EQ(header(first, "X-Cache-Invalidate"), "count");
  Object entry;
  ASSERT_TRUE(zelm::decode(first.body, entry));
  EXPECT_EQ(entry.get("error_code"), Object(int64_t{-2147204858}));
  EXPECT_EQ(entry.get("args"), strings({"x", "y", "z"}));
  EXPECT_EQ(get(queue + "count"), Object(int64_t{1}));
  EXPECT_EQ(get(queue + "next_entry").get("error_code"), Object(int64_t{5}));
  // Both entries are gone by now. An empty queue still answers 200, with error code 0 and no
  // arguments, so a client can read until it sees 0.
  const Object empty = get(queue + "next_entry");
  EXPECT_EQ(empty.get("error_code"), Object(int64_t{0}));
  EXPECT_EQ(empty.get("args").size(), 0u);
}

TEST_F(PqmHostTest, ASelfTestRunsForItsPollsThenGivesItsResult) {
  // With two running polls the first two reads of status answer 2, which means running, and the
  // third answers the result, 4. Each read of status uses up a poll, so an extra one here would
  // shift the sequence.
  host.editCard("slot1_1", [](PqmCard& c) {
    c.selfTestRunningPolls = 2;
    c.selfTestResult = 4;
  });
  const std::string test = "/card/slot1_1/common/self_test/";
  const HttpReply init = send("PUT", test + "init", Object());
  EXPECT_EQ(init.status, 200);
  EXPECT_EQ(header(init, "X-Cache-Invalidate"), "status, message, report");
  EXPECT_EQ(get(test + "status"), Object(int64_t{2}));
  EXPECT_EQ(get(test + "status"), Object(int64_t{2}));
  EXPECT_EQ(get(test + "status"), Object(int64_t{4}));
  EXPECT_EQ(get(test + "message"), Object("Self test passed"));
}

TEST_F(PqmHostTest, ASelfTestRunsForItsTimeThenGivesItsResult) {
  host.editCard("slot1_1", [](PqmCard& c) {
    // With a run time set, the clock and not the number of reads decides when the result appears.
    // The 200 ms must outlast the two reads right after init, which expect the test to be running
    // still.
    c.selfTestRunTime = std::chrono::milliseconds(200);
    c.selfTestResult = 1;
  });
  const std::string test = "/card/slot1_1/common/self_test/";
  EXPECT_EQ(get(test + "status"), Object(int64_t{0})) << "not started yet";
  const auto started = std::chrono::steady_clock::now();
  send("PUT", test + "init", Object());
  EXPECT_EQ(get(test + "status"), Object(int64_t{2}));
  EXPECT_EQ(get(test + "status"), Object(int64_t{2})) << "reads do not use the time up";
  Object status = get(test + "status");
  // Polls until the status leaves 2. The limit of 10 seconds turns a self test that never ends
  // into a failed check instead of a hanging test.
  while (status == Object(int64_t{2}) && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = get(test + "status");
  }
  EXPECT_EQ(status, Object(int64_t{1}));
  EXPECT_EQ(host.card("slot1_1").selfTestInits, 1u);
}

TEST_F(PqmHostTest, RefusesWhatACardDoesNotTake) {
  // The lambda is called on the spot, just to change the module of a default card. That name
  // replaces ohmlane as the card's directory, so ohmlane paths on slot3_1 are unknown.
  host.addCard("slot3_1", [] {
    PqmCard other;
    other.module = "vsource";
    return other;
  }());
  // With no value at all, as opposed to false, /dds/enabled stops existing and answers 404.
  host.setDdsEnabled(std::nullopt);
  // The statuses separate the causes: 404 for a path the card lacks, 405 for a known path that
  // does not take the method, 415 for a PUT without a content type, and 400 for a value of the
  // wrong type. Types are not converted: an integer 100 is refused as a resistance, and 1001.0 as
  // a switch mode.
  const struct {
    const char* method;
    const char* path;
    std::optional<Object> body;
    int status;
  } cases[] = {
      {"GET", "/card/slot9_9/", std::nullopt, 404},
      {"GET", "/card/slot1_1", std::nullopt, 404},
      {"GET", "/card/slot1_1/ohmlane/channels/CH5/resistance", std::nullopt, 404},
      {"GET", "/card/slot1_1/ohmlane/channels/CH0/resistance", std::nullopt, 404},
      {"GET", "/card/slot1_1/ohmlane/channels/ch1/resistance", std::nullopt, 404},
      {"GET", "/card/slot1_1/ohmlane/channels/CH1/voltage", std::nullopt, 404},
      {"GET", "/card/slot1_1/ohmlane/odometers/4", std::nullopt, 404},
      {"GET", "/card/slot1_1/ohmlane/odometers/-1", std::nullopt, 404},
      {"GET", "/card/slot1_1/common/nothing", std::nullopt, 404},
      {"GET", "/card/slot3_1/ohmlane/channels_count", std::nullopt, 404},
      {"GET", "/dds/enabled", std::nullopt, 404},
      {"GET", "/other", std::nullopt, 404},
      {"GET", "/card/slot1_1/common/reset", std::nullopt, 405},
      {"GET", "/card/slot1_1/common/self_test/init", std::nullopt, 405},
      {"PUT", "/card/slot1_1/common/serial", Object("x"), 405},
      {"PUT", "/card/slot1_1/ohmlane/channels_count", Object(int64_t{3}), 405},
      {"DELETE", "/card/slot1_1/ohmlane/channels/CH1/resistance", std::nullopt, 405},
      {"PUT", "/card/slot1_1/ohmlane/channels/CH1/resistance", Object(int64_t{100}), 400},
      {"PUT", "/card/slot1_1/ohmlane/channels/CH1/enabled", Object(int64_t{1}), 400},
      {"PUT", "/card/slot1_1/ohmlane/channels/CH1/switch_mode", Object(1001.0), 400},
      {"PUT", "/card/slot1_1/ohmlane/channels/CH1/resistance", std::nullopt, 415},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.method, c.path, c.body).status, c.status) << c.method << " " << c.path;
  // The refused writes to CH1 must leave no trace, so its resistance is still the initial one.
  EXPECT_EQ(host.card("slot1_1").channels[0].resistance, 0.0);
  EXPECT_EQ(get("/card/slot3_1/"), strings({"vsource/", "common/", "platform/"}));
}

TEST_F(PqmHostTest, AMalformedBodyIsRefused) {
  HttpRequest request;
  request.method = "PUT";
  request.path = "/card/slot1_1/ohmlane/channels/CH1/resistance";
  request.card = "slot1_1";
  request.headers["content-type"] = "application/zelm";
  // The middle body is a valid value with one byte after it: the number alone would be accepted as
  // a resistance, so this proves that the whole body has to be used up by the decoder.
  for (const std::string& body : {std::string("\x01"), emulator::zelmBody(Object(2.0)) + "~", std::string("::")}) {
    request.body = body;
    EXPECT_EQ(host.handle(request).status, 400);
  }
}

TEST(PqmHostServing, AClientReadsAndWritesTheCardsOverHttp) {
  PqmHost host;
  host.addCard("slot1_2", PqmCard("PQM-2115"));
  host.addCard("slot2_2", PqmCard("PQM-2116"));
  // Port 0 lets the system choose a free port, so hostPort() gives a usable address only after
  // start().
  host.start(ohmlane_test::claimLoopbackHost(), 0);
  const std::string base = host.hostPort() + "/card/";
  zelm::Client client;
  std::deque<Object> listing;
  client.getPathValues(base, listing);
  ASSERT_EQ(listing.front().size(), 2u);
  // The group holds the two card addresses, and getGroup() reads the same relative path below
  // each. The models must come back in the order in which the addresses were added.
  const int32_t cards = client.addAddressGroup({base + "slot1_2/", base + "slot2_2/"});
  std::deque<Object> models;
  client.getGroup(cards, "common/model", models);
  EXPECT_EQ(models, (std::deque<Object>{Object("PQM-2115"), Object("PQM-2116")}));
  client.putValue({base + "slot2_2/ohmlane/channels/CH16/resistance"}, Object(3.5));
  // CH16 is the last channel of this card and has index 15. Reading the state directly shows that
  // the value arrived in the card and not just in a client cache.
  EXPECT_EQ(host.card("slot2_2").channels[15].resistance, 3.5);
  EXPECT_EQ(host.server().counters().activeRequests, 0u);
}

}  // namespace
