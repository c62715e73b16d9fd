// zelm::Client against the emulator's HTTP cards: result order, the
// connection limits seen by the emulator's counters, the code sets of
// failures and warnings, the reply cache with its headers, the reply size
// limits and every kind of broken reply, each without a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "zelm/zelm_client.h"
#include "emulator/pqm_host.h"
#include "support/loopback.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::PqmHost;
using zelm::BadTransfer;
using zelm::CheckTransfer;
using zelm::Client;
using zelm::Object;
using namespace std::chrono_literals;

using Codes = std::set<int32_t>;

// GoogleTest builds a new fixture for each test, so the request counters start at zero and the
// reply cache starts empty. The client is declared after the host and is therefore destroyed
// first, while the host still exists.
class ZelmClientEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"slot1_1", "slot2_1", "slot3_1"}) host.addCard(name, PqmCard("PQM-2104"));
    host.start(ohmlane_test::claimLoopbackHost(), 0);
  }

  // URL of a path below a card, as the driver forms it: no scheme.
  std::string url(const std::string& card, const std::string& path) const {
    return host.hostPort() + "/card/" + card + "/" + path;
  }
  std::string resistance(const std::string& card, int channel = 1) const {
    return url(card, "ohmlane/channels/CH" + std::to_string(channel) + "/resistance");
  }
  // The fault is taken by value and its path overwritten, so a test can register one HttpFault,
  // change it and register it again without altering the earlier one.
  void fault(const std::string& path, HttpFault f) {
    f.path = path;
    host.server().addFault(std::move(f));
  }
  void statusFault(const std::string& path, int status, std::chrono::milliseconds delay = 0ms) {
    HttpFault f;
    f.status = status;
    f.delay = delay;
    fault(path, f);
  }
  std::size_t requests() const { return host.server().requestCount(); }

  // The codes of the failure that the call throws; fails the test when it
  // throws nothing.
  template <class Call>
  Codes failureOf(Call call, std::string* text = nullptr) {
    // Text is written only when a BadTransfer arrives. Without one the test is marked as failed
    // but runs on, with an empty code set that matches none of the expected ones.
    try {
      call();
    } catch (const BadTransfer& e) {
      if (text) *text = e.what();
      return e.codes();
    }
    ADD_FAILURE() << "no BadTransfer";
    return {};
  }

  // An empty deque asks for one value per URL. Calling front() relies on the call having either
  // filled the deque or thrown.
  Object getOne(const std::string& u) {
    std::deque<Object> values;
    client.getPathValues(u, values);
    return values.front();
  }

  PqmHost host;
  Client client;
};

TEST_F(ZelmClientEmulator, ResultsKeepTheOrderOfTheUrlsWhateverOrderRepliesArriveIn) {
  const char* cards[] = {"slot1_1", "slot2_1", "slot3_1"};
  // The cards get 100, 200 and 300, so a result put in the wrong place shows as a wrong number.
  for (int i = 0; i < 3; ++i) host.editCard(cards[i], [&](PqmCard& c) { c.channels[0].resistance = 100.0 * (i + 1); });
  // The first URL answers last, the last first.
  HttpFault slow;
  slow.delay = 400ms;
  fault("/card/slot1_1/*", slow);
  slow.delay = 200ms;
  fault("/card/slot2_1/*", slow);
  std::deque<Object> values;
  client.get({resistance("slot1_1"), resistance("slot2_1"), resistance("slot3_1")}, values);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], Object(100.0));
  EXPECT_EQ(values[1], Object(200.0));
  EXPECT_EQ(values[2], Object(300.0));
}

TEST_F(ZelmClientEmulator, SeveralValuesPerUrlFetchEachUrlThatOften) {
  host.editCard("slot2_1", [](PqmCard& c) { c.serial = "B2"; });
  // Four values for two URLs make two requests per URL, and the results of one URL lie next to
  // each other: places 0 and 1 belong to slot1_1, 2 and 3 to slot2_1.
  std::deque<Object> values(4);
  client.get({url("slot1_1", "common/serial"), url("slot2_1", "common/serial")}, values);
  EXPECT_EQ(values, (std::deque<Object>{Object("PQM000001"), Object("PQM000001"), Object("B2"), Object("B2")}));
  EXPECT_EQ(requests(), 4u);
}

TEST_F(ZelmClientEmulator, PutSpreadsTheValuesOverTheUrls) {
  // Four URLs for two values give each value two neighbouring URLs: CH1 and CH2 take 10, CH3 and
  // CH4 take 20.
  client.put({resistance("slot1_1", 1), resistance("slot1_1", 2), resistance("slot1_1", 3), resistance("slot1_1", 4)},
             {Object(10.0), Object(20.0)});
  const PqmCard card = host.card("slot1_1");
  EXPECT_EQ(card.channels[0].resistance, 10.0);
  EXPECT_EQ(card.channels[1].resistance, 10.0);
  EXPECT_EQ(card.channels[2].resistance, 20.0);
  EXPECT_EQ(card.channels[3].resistance, 20.0);

  // A single value goes to every URL of the list, here on two different cards.
  client.putValue({url("slot2_1", "ohmlane/channels/CH2/enabled"), url("slot3_1", "ohmlane/channels/CH2/enabled")},
                  Object(true));
  EXPECT_TRUE(host.card("slot2_1").channels[1].enabled);
  EXPECT_TRUE(host.card("slot3_1").channels[1].enabled);
}

TEST_F(ZelmClientEmulator, RequestsCarryTheirHeadersAndPutsAreChunkedZelmBodies) {
  client.putValue({url("slot1_1", "ohmlane/channels/CH1/switch_mode")}, Object(int64_t{-1}));
  getOne(url("slot1_1", "ohmlane/channels_count"));
  const auto log = host.server().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "PUT");
  EXPECT_TRUE(log[0].chunked);
  EXPECT_EQ(log[0].body, emulator::zelmBody(Object(int64_t{-1})));
  EXPECT_EQ(log[1].method, "GET");
  for (const auto& request : log) {
    EXPECT_EQ(request.header("content-type"), "application/zelm");
    EXPECT_EQ(request.header("accept"), "application/zelm,text/*");
    // libcurl adds "Expect: 100-continue" by itself to uploads of unknown size, so its absence has
    // to be arranged by the client and would be lost unnoticed without this check.
    EXPECT_FALSE(request.hasHeader("expect"));
  }
  EXPECT_EQ(host.card("slot1_1").channels[0].switchMode, -1);
}

TEST_F(ZelmClientEmulator, ConnectionsAreReusedAcrossPerforms) {
  for (int i = 0; i < 5; ++i) getOne(resistance("slot1_1"));
  // Five separate performs and one accepted connection: the connection has to stay open between
  // calls, not merely within one.
  EXPECT_EQ(host.server().counters().acceptedConnections, 1u);
}

TEST_F(ZelmClientEmulator, OneCardGetsAtMostTwoTransfersAtATime) {
  HttpFault slow;
  // The delay makes transfers overlap. Without it a request could be over before the next one
  // arrives, and the peak would say nothing about the limit.
  slow.delay = 300ms;
  fault("/card/*", slow);
  std::deque<std::string> urls;
  for (int channel = 1; channel <= 4; ++channel) {
    urls.push_back(resistance("slot1_1", channel));
    urls.push_back(url("slot1_1", "ohmlane/channels/CH" + std::to_string(channel) + "/enabled"));
  }
  std::deque<Object> values;
  client.get(urls, values);
  const auto counters = host.server().counters();
  // Checked for equality, so that a client sending one request at a time fails as well as one
  // sending three. Eight requests at two a time take four rounds of 300 ms.
  EXPECT_EQ(counters.peakForCard("slot1_1"), 2u);
  EXPECT_EQ(counters.peakRequests, 2u);
  EXPECT_EQ(requests(), 8u);
}

TEST_F(ZelmClientEmulator, AllCardsTogetherGetAtMostSixteenTransfers) {
  // Six more cards make nine. At two transfers each they could run 18, so it is the overall limit
  // of 16 that holds them back and not the limit per card.
  for (int slot = 4; slot <= 9; ++slot) host.addCard("slot" + std::to_string(slot) + "_1", PqmCard("PQM-2105"));
  HttpFault slow;
  slow.delay = 400ms;
  fault("/card/*", slow);
  std::deque<std::string> urls;
  for (int slot = 1; slot <= 9; ++slot)
    for (int channel = 1; channel <= 4; ++channel) urls.push_back(resistance("slot" + std::to_string(slot) + "_1", channel));
  std::deque<Object> values;
  client.get(urls, values);
  const auto counters = host.server().counters();
  for (int slot = 1; slot <= 9; ++slot) EXPECT_LE(counters.peakForCard("slot" + std::to_string(slot) + "_1"), 2u);
  EXPECT_EQ(counters.peakRequests, 16u);
  EXPECT_LE(counters.peakConnections, 16u);
  EXPECT_EQ(requests(), 36u);
}

TEST_F(ZelmClientEmulator, AfterAFailureRunningTransfersCompleteAndNoneIsStarted) {
  // CH1 fails at once while CH2, the second transfer of the same card, is still waiting out its
  // 300 ms. CH2's own failure must therefore be collected too, although the perform has already
  // failed by then.
  statusFault("/card/slot1_1/ohmlane/channels/CH1/resistance", 404);
  statusFault("/card/slot1_1/ohmlane/channels/CH2/resistance", 500, 300ms);
  // One value per URL, filled with 7 so that a target nobody wrote to can be told from one that
  // was filled.
  std::deque<Object> values(6, Object(int64_t{7}));
  std::deque<std::string> urls;
  for (int channel = 1; channel <= 4; ++channel) urls.push_back(resistance("slot1_1", channel));
  urls.push_back(resistance("slot2_1"));
  urls.push_back(resistance("slot3_1"));
  std::string text;
  const Codes codes = failureOf([&] { client.get(urls, values); }, &text);
  // What ran beside the first failure completed; the rest of its card never
  // started.
  EXPECT_EQ(codes, (Codes{404, 500}));
  EXPECT_EQ(text, "error during transfer (404, 500)");
  // The four are CH1 and CH2 of slot1_1 and one each for slot2_1 and slot3_1, which began beside
  // them. CH3 and CH4 were still queued behind the failing pair.
  EXPECT_EQ(requests(), 4u);
  EXPECT_EQ(values[2], Object(int64_t{7}));  // never started: untouched
  EXPECT_EQ(values[3], Object(int64_t{7}));
  // A queued request holds pointers to its URL and its target, which belong to the caller. One
  // left behind would be carried out by the next perform, when they may be gone.
  for (const auto& entry : client.queues) EXPECT_TRUE(entry.second.requests.empty());
  // The client is ready for the next perform.
  EXPECT_EQ(getOne(resistance("slot1_1", 3)), Object(0.0));
}

TEST_F(ZelmClientEmulator, ATransferThatCannotStartEndsThoseStillRunning) {
  // Half a second keeps slot1_1's transfer running at the moment the huge URL is tried.
  HttpFault slow;
  slow.delay = 500ms;
  fault("/card/slot1_1/*", slow);
  // libcurl takes no URL of more than 8,000,000 bytes. This one comes up
  // once a transfer of its card has ended, while slot1_1's still runs.
  const std::string huge = url("slot2_1", std::string(8000001, 'x'));
  std::string text;
  {
    std::deque<Object> values;
    // The two short URLs of slot2_1 take both places of that card, so the huge one waits in the
    // queue until one of them ends. The set-up then fails with 43, libcurl's code for a bad
    // function argument, and the text differs from that of a failed transfer. The values live only
    // in this inner scope, so a late write by the abandoned transfer would hit released storage.
    const Codes codes = failureOf(
        [&] { client.get({resistance("slot1_1"), resistance("slot2_1", 1), resistance("slot2_1", 2), huge}, values); },
        &text);
    EXPECT_EQ(codes, Codes{43});
  }
  EXPECT_EQ(text, "failed to set-up handle (43)");
  for (const auto& entry : client.queues) EXPECT_TRUE(entry.second.requests.empty());
  // The abandoned transfer writes nowhere, and every handle is free again.
  std::this_thread::sleep_for(600ms);
  // Two URLs for each of the three cards fill every place a card has, so a handle that had not
  // been given back would be missed here.
  std::deque<std::string> again;
  for (int slot = 1; slot <= 3; ++slot)
    for (int channel = 1; channel <= 2; ++channel) again.push_back(resistance("slot" + std::to_string(slot) + "_1", channel));
  // Without this slot1_1 would still answer half a second late.
  host.server().clearFaults();
  std::deque<Object> values;
  client.get(again, values);
  EXPECT_EQ(values.size(), 6u);
}

TEST_F(ZelmClientEmulator, AStatusBelow400OtherThan200IsAWarning) {
  for (int status : {204, 203, 302}) {
    SCOPED_TRACE(status);
    // Each round registers its fault for the same path, so the one from the round before has to go
    // first.
    host.server().clearFaults();
    HttpFault warning;
    warning.status = status;
    // The redirect has a target, and the expected code is still 302: the client reports it and
    // does not follow it.
    if (status == 302) warning.extraHeaders = {{"Location", "/card/"}};
    fault("/card/slot1_1/*", warning);
    std::deque<Object> values;
    try {
      client.get({url("slot1_1", "common/serial"), url("slot2_1", "common/serial")}, values);
      ADD_FAILURE() << "no warning";
    } catch (const CheckTransfer& e) {
      EXPECT_EQ(e.codes(), Codes{status});
      EXPECT_EQ(std::string(e.what()), "warning during transfer (" + std::to_string(status) + ")");
    }
    // Warnings do not stop the other transfers, whose targets are filled.
    EXPECT_EQ(values[1], Object("PQM000001"));
    // Only 203 is checked for its value, since by the rules of HTTP a 204 has no body.
    if (status == 203) {
      EXPECT_EQ(values[0], Object("PQM000001"));
    }
  }
}

// The delay makes the 204 arrive before the 404, so the warning is already noted when the error
// comes. Only the error's code may be left, and it must arrive as BadTransfer.
TEST_F(ZelmClientEmulator, AWarningDoesNotSurviveAnError) {
  statusFault("/card/slot1_1/*", 204);
  statusFault("/card/slot2_1/*", 404, 100ms);
  try {
    std::deque<Object> values;
    client.get({url("slot1_1", "common/serial"), url("slot2_1", "common/serial")}, values);
    ADD_FAILURE();
  } catch (const CheckTransfer&) {
    ADD_FAILURE() << "a warning instead of the error";
  } catch (const BadTransfer& e) {
    EXPECT_EQ(e.codes(), Codes{404});
  }
}

// A text reply is the target's value whatever the status it came with: the
// caller gets the instrument's own words next to the failure's code.
TEST_F(ZelmClientEmulator, ATextReplyWithAnErrorStatusStillFillsItsTarget) {
  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    host.server().clearFaults();
    HttpFault f;
    f.status = status;
    f.contentType = "text/plain";
    f.body = "module busy";
    fault("/card/slot1_1/common/serial", f);
    std::deque<Object> values;
    // The other card's transfer runs beside the failing one and completes, so both targets are
    // filled even though the call throws.
    EXPECT_EQ(failureOf([&] { client.get({url("slot1_1", "common/serial"), url("slot2_1", "common/serial")}, values); }),
              Codes{status});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], Object("module busy"));
    EXPECT_EQ(values[1], Object("PQM000001"));
  }
}

TEST_F(ZelmClientEmulator, ACacheHitSendsNoRequest) {
  client.useCache = true;
  const std::string r1 = resistance("slot1_1");
  // The write does not put its value into the cache: the first read below still goes to the card,
  // and only that reply is kept for the second read.
  client.putValue({r1}, Object(47.5));
  EXPECT_EQ(getOne(r1), Object(47.5));
  const std::size_t before = requests();
  EXPECT_EQ(getOne(r1), Object(47.5));
  EXPECT_EQ(requests(), before);
  // A hit among transfers keeps its place in the results.
  std::deque<Object> values;
  client.get({url("slot2_1", "common/serial"), r1, resistance("slot3_1")}, values);
  EXPECT_EQ(values, (std::deque<Object>{Object("PQM000001"), Object(47.5), Object(0.0)}));
  // Two of the three URLs were fetched, as r1 came from the cache.
  EXPECT_EQ(requests(), before + 2);
  // A write of the path empties its entry.
  client.putValue({r1}, Object(12.0));
  EXPECT_EQ(getOne(r1), Object(12.0));
  // Two more than before: the write itself and the read after it, which found no entry.
  EXPECT_EQ(requests(), before + 4);
}

// The cache is off unless a test turns it on; the fixture leaves it as the client was built.
TEST_F(ZelmClientEmulator, WithTheCacheOffEveryReadIsSent) {
  const std::string serial = url("slot1_1", "common/serial");
  getOne(serial);
  getOne(serial);
  EXPECT_EQ(requests(), 2u);
}

TEST_F(ZelmClientEmulator, VolatileTextAndLargeRepliesAreNotCached) {
  client.useCache = true;
  HttpFault textReply;
  textReply.contentType = "text/plain";
  textReply.body = "plain words";
  fault("/card/slot1_1/common/vendor", textReply);
  // Exactly 512 bytes of zelm body are kept; 513 are not.
  HttpFault fits;
  fits.body = emulator::zelmBody(Object(std::string(508, 'x')));
  // Encoding adds 4 bytes to the 508 of the text. The assertion keeps the test at the limit: if
  // the encoding grew or shrank, it would fail here and not quietly test another size.
  ASSERT_EQ(fits.body->size(), 512u);
  fault("/card/slot1_1/common/model", fits);
  HttpFault tooBig;
  tooBig.body = emulator::zelmBody(Object(std::string(509, 'x')));
  ASSERT_EQ(tooBig.body->size(), 513u);
  fault("/card/slot1_1/common/version", tooBig);
  // The number is what two reads of the path cost: 2 when the reply was not kept, 1 when the
  // second read came from the cache.
  const struct {
    const char* path;
    std::size_t requests;
  } cases[] = {
      {"common/temperature", 2},  // the card sends "Cache-Control: no-cache"
      {"common/vendor", 2},
      {"common/model", 1},
      {"common/version", 2},
  };
  for (const auto& c : cases) {
    const std::size_t before = requests();
    const Object first = getOne(url("slot1_1", c.path));
    EXPECT_EQ(getOne(url("slot1_1", c.path)), first) << c.path;
    EXPECT_EQ(requests() - before, c.requests) << c.path;
  }
  EXPECT_EQ(getOne(url("slot1_1", "common/vendor")), Object("plain words"));
}

TEST_F(ZelmClientEmulator, ReplyHeaderNamesAreReadWhateverTheirCase) {
  client.useCache = true;
  // The body is zelm, announced in lower case only.
  HttpFault lowerType;
  // The emulator's own header is left out, so the lower case one below is the only one that can
  // name the type.
  lowerType.contentType = "";
  lowerType.extraHeaders = {{"content-type", "application/zelm"}};
  fault("/card/slot1_1/common/serial", lowerType);
  EXPECT_EQ(getOne(url("slot1_1", "common/serial")), Object("PQM000001"));
  // "cache-control" in lower case keeps the reply out of the cache.
  HttpFault lowerNoCache;
  lowerNoCache.extraHeaders = {{"cache-control", "no-cache"}};
  fault("/card/slot1_1/ohmlane/channels_count", lowerNoCache);
  const std::size_t before = requests();
  getOne(url("slot1_1", "ohmlane/channels_count"));
  getOne(url("slot1_1", "ohmlane/channels_count"));
  EXPECT_EQ(requests() - before, 2u);
  // "x-cache-invalidate" in upper case empties the entry it names.
  getOne(resistance("slot1_1"));
  HttpFault upperInvalidate;
  upperInvalidate.extraHeaders = {{"X-CACHE-INVALIDATE", "resistance"}};
  fault("/card/slot1_1/ohmlane/channels/CH1/switch_mode", upperInvalidate);
  // The entry "resistance" is resolved against this URL: it replaces "switch_mode" and so names
  // CH1's resistance.
  getOne(url("slot1_1", "ohmlane/channels/CH1/switch_mode"));
  const std::size_t afterInvalidate = requests();
  getOne(resistance("slot1_1"));
  EXPECT_EQ(requests(), afterInvalidate + 1);
}

TEST_F(ZelmClientEmulator, InvalidationHeadersAreHonouredAlsoWithTheCacheOff) {
  client.useCache = true;
  const std::string r1 = resistance("slot1_1");
  const std::string enabled = url("slot1_1", "ohmlane/channels/CH1/enabled");
  const std::string serial = url("slot1_1", "common/serial");
  std::deque<Object> values;
  // Fills three entries in one call; two of them are named by the header below, and "enabled" is
  // there to show that its neighbour is left alone.
  client.get({r1, enabled, serial}, values);
  // A relative entry and one from the host's root.
  HttpFault invalidate;
  // One header carries both entries, parted by a comma. The second names the node "common", so the
  // serial below it goes as well.
  invalidate.extraHeaders = {{"X-Cache-Invalidate", "resistance, /card/slot1_1/common"}};
  fault("/card/slot1_1/ohmlane/channels/CH1/switch_mode", invalidate);
  client.useCache = false;
  // With the cache off, this reply is not kept, but its header still has to be applied. Otherwise
  // turning the cache on again would bring back values the card has declared outdated.
  getOne(url("slot1_1", "ohmlane/channels/CH1/switch_mode"));
  client.useCache = true;
  const std::size_t before = requests();
  getOne(enabled);
  EXPECT_EQ(requests(), before);  // still cached
  getOne(r1);
  getOne(serial);
  EXPECT_EQ(requests(), before + 2);
}

TEST_F(ZelmClientEmulator, TheCardsOwnInvalidationsKeepTheCacheCoherent) {
  client.useCache = true;
  const std::string r1 = resistance("slot1_1");
  client.putValue({r1}, Object(5.0));
  EXPECT_EQ(getOne(r1), Object(5.0));
  // A reset changes every channel and says so.
  client.putValue({url("slot1_1", "common/reset")}, Object());
  // The 5.0 read above is in the cache under r1, so 0.0 can only come from a new request: the
  // reply to the write of another path must have emptied the entry.
  EXPECT_EQ(getOne(r1), Object(0.0));
  EXPECT_EQ(host.card("slot1_1").resets, 1u);
}

TEST_F(ZelmClientEmulator, ATextReplyOfSixteenMebibytesIsTakenOneByteMoreIsNot) {
  HttpFault exact;
  exact.contentType = "text/plain";
  exact.body = std::string(Client::replyLimit, 't');
  fault("/card/slot1_1/common/vendor", exact);
  HttpFault over = exact;
  // The body is one byte longer than the one copied from, replyLimit + 1, and nothing else
  // differs, so only the size can decide between the two.
  over.body->push_back('t');
  fault("/card/slot1_1/common/model", over);
  const Object text = getOne(url("slot1_1", "common/vendor"));
  ASSERT_EQ(text.type(), Object::STRING);
  EXPECT_EQ(text.stringValue().size(), 16777216u);
  // 23 is libcurl's code for received data that the write callback did not take.
  EXPECT_EQ(failureOf([&] { getOne(url("slot1_1", "common/model")); }), Codes{23});
}

TEST_F(ZelmClientEmulator, AZelmReplyHasTheSameSizeLimit) {
  HttpFault large;
  large.body = emulator::zelmBody(Object(std::string(1 << 20, 'z')));
  fault("/card/slot1_1/common/vendor", large);
  HttpFault tooLarge;
  // The text alone has replyLimit bytes, so what the encoding adds takes the body over the limit.
  // The limit counts bytes of the body, not of the decoded text.
  tooLarge.body = emulator::zelmBody(Object(std::string(Client::replyLimit, 'z')));
  fault("/card/slot1_1/common/model", tooLarge);
  EXPECT_EQ(getOne(url("slot1_1", "common/vendor")).stringValue().size(), std::size_t{1} << 20);
  EXPECT_EQ(failureOf([&] { getOne(url("slot1_1", "common/model")); }), Codes{23});
}

// One row of the table below. The name becomes part of the test's name, so it has to be unique and
// may hold only letters, digits and underscores.
struct BrokenReply {
  const char* name;
  HttpFault fault;
  Codes codes;
};

// GoogleTest finds this by argument-dependent lookup and uses it in its messages; without it, it
// would print the raw bytes of the struct.
void PrintTo(const BrokenReply& c, std::ostream* os) { *os << c.name; }

// Lets a table row set a few fields and leave the others at their defaults. It takes a plain
// function pointer, so only lambdas that capture nothing can be passed.
HttpFault make(void (*edit)(HttpFault&)) {
  HttpFault f;
  edit(f);
  return f;
}

// Adds GetParam() to the fixture above, so each row runs with its own host and client.
class ZelmClientBrokenReplies : public ZelmClientEmulator, public ::testing::WithParamInterface<BrokenReply> {};

TEST_P(ZelmClientBrokenReplies, FailWithTheirCodeWithoutAHang) {
  fault("/card/slot1_1/ohmlane/channels/CH1/resistance", GetParam().fault);
  // The same number as in kReal, so the rows that cut the card's own reply work on the encoding of
  // 1500.25.
  host.editCard("slot1_1", [](PqmCard& c) { c.channels[0].resistance = 1500.25; });
  std::deque<Object> values;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { client.get({resistance("slot1_1"), resistance("slot2_1")}, values); }),
            GetParam().codes);
  // Well below the 12 s transfer time-out, so a broken reply that was only noticed by that
  // time-out fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  for (const auto& entry : client.queues) EXPECT_TRUE(entry.second.requests.empty());
  // The next perform is unaffected.
  host.server().clearFaults();
  EXPECT_EQ(getOne(resistance("slot1_1")), Object(1500.25));
}

// At namespace scope because the edits given to make cannot capture a local.
const std::string kReal = emulator::zelmBody(Object(1500.25));

// Codes from 400 up are HTTP statuses, the others libcurl's: 18 for a partial transfer, 23 for
// data not taken, 52 for a connection closed without a reply. The line between 18 and 23 is
// whether the bytes could still have become a value. An array that is never closed merely ends too
// soon and gives 18, while a byte after a complete value or a type the client does not accept
// gives 23.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ZelmClientBrokenReplies,
    ::testing::Values(
        BrokenReply{"notFound", make([](HttpFault& f) { f.status = 404; }), {404}},
        BrokenReply{"notAllowed", make([](HttpFault& f) { f.status = 405; }), {405}},
        BrokenReply{"serverError", make([](HttpFault& f) { f.status = 500; }), {500}},
        // A body that ends before its value does is a failure, never a partial value.
        BrokenReply{"onlyPadding", make([](HttpFault& f) { f.truncateBody = 3; }), {18}},
        BrokenReply{"truncatedInsideTheNumber", make([](HttpFault& f) { f.truncateBody = 11; }), {18}},
        BrokenReply{"unfinishedArray",
                    make([](HttpFault& f) { f.body = std::string("[") + emulator::zelmBody(Object()); }), {18}},
        BrokenReply{"closedMidBody", make([](HttpFault& f) { f.closeAfterBodyBytes = 5; }), {18}},
        BrokenReply{"droppedConnection", make([](HttpFault& f) { f.closeBeforeReply = true; }), {52}},
        BrokenReply{"malformedBody", make([](HttpFault& f) { f.body = "\x01\x02"; }), {23}},
        BrokenReply{"nestedTooDeep", make([](HttpFault& f) { f.body = std::string(100000, '['); }), {23}},
        BrokenReply{"bytesAfterTheValue", make([](HttpFault& f) { f.body = kReal + "~"; }), {23}},
        BrokenReply{"otherContentType", make([](HttpFault& f) { f.contentType = "application/octet-stream"; }), {23}},
        BrokenReply{"noContentType", make([](HttpFault& f) { f.contentType = ""; }), {23}},
        BrokenReply{"slowDrip", make([](HttpFault& f) { f.truncateBody = 6; f.drip = 5ms; }), {18}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ZelmClientEmulator, ASilentPeerEndsInTheTransferTimeOut) {
  HttpFault silent;
  // The peer never answers, so only the client's own clock can end this transfer; 28 is libcurl's
  // code for that.
  silent.silent = true;
  fault("/card/slot1_1/*", silent);
  std::deque<Object> values;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { client.get({resistance("slot1_1"), resistance("slot2_1")}, values); }), Codes{28});
  const auto waited = std::chrono::steady_clock::now() - started;
  // The bound is 50 ms under the 12 s, which leaves room for timers that fire slightly early.
  EXPECT_GE(waited, 11950ms) << "the whole 12 s are waited for";
  EXPECT_LT(waited, 13s);
  EXPECT_EQ(values[1], Object(0.0));  // the other card answered meanwhile
}

TEST_F(ZelmClientEmulator, AHostWithoutAServerRefusesAtOnce) {
  // Another loopback host with the emulator's port number, so the address is valid but no emulator
  // was started on it. 7 is libcurl's code for a connection that could not be made.
  const std::string nobody = ohmlane_test::claimLoopbackHost() + ":" + std::to_string(host.server().port());
  EXPECT_EQ(failureOf([&] { getOne(nobody + "/card/"); }), Codes{7});
}

TEST_F(ZelmClientEmulator, OnlyHttpIsEverSpoken) {
  const std::string target = host.hostPort() + "/card/slot1_1/common/serial";
  for (const std::string& u :
       std::vector<std::string>{"file:///etc/hostname", "ftp://" + target, "https://" + target, "dict://" + target}) {
    // 1 is libcurl's code for an unsupported protocol. Three of the URLs point at the running
    // emulator, so a refusal cannot be put down to an unreachable host.
    EXPECT_EQ(failureOf([&] { getOne(u); }), Codes{1}) << u;
  }
  // Has to come before the read below, which does send a request.
  EXPECT_EQ(requests(), 0u);
  EXPECT_EQ(getOne("http://" + target), Object("PQM000001"));
}

TEST_F(ZelmClientEmulator, QueuedRequestsOfTheCallerArePerformed) {
  const std::string count = url("slot2_1", "ohmlane/channels_count");
  Object value;
  // The request keeps the addresses of the URL and the target, so both must live until perform has
  // returned.
  client.queueFor(count).requests.push_back({&count, &value});
  client.perform(false);
  EXPECT_EQ(value, Object(int64_t{4}));
  // Asking for the queue of the same URL again leads to the same queue, which perform must have
  // emptied.
  EXPECT_TRUE(client.queueFor(count).requests.empty());
}

TEST_F(ZelmClientEmulator, GroupReadsAnswerInPrefixOrder) {
  host.editCard("slot2_1", [](PqmCard& c) { c.serial = "B"; });
  host.editCard("slot3_1", [](PqmCard& c) { c.serial = "C"; });
  // With an empty path, url() ends in "/", so each prefix can be joined directly with
  // "common/serial". The prefixes are out of slot order on purpose: results sorted by card name
  // would differ from the expected C, PQM000001, B.
  const int32_t group = client.addAddressGroup({url("slot3_1", ""), url("slot1_1", ""), url("slot2_1", "")});
  std::deque<Object> values;
  client.getGroup(group, "common/serial", values);
  EXPECT_EQ(values, (std::deque<Object>{Object("C"), Object("PQM000001"), Object("B")}));
  Object one;
  // The filter picks out the one prefix that contains "slot2", which is why a single Object can
  // take the result.
  client.getGroupFiltered(group, "slot2", "common/serial", one);
  EXPECT_EQ(one, Object("B"));
}

}  // namespace
