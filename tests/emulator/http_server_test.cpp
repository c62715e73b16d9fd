// The emulator's HTTP server on its own: keep-alive, concurrency counters,
// the request log and each kind of fault, seen by a bare libcurl client.
#include "emulator/http_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "emulator/http_fetch.h"
#include "support/loopback.h"

namespace {

using emulator::HttpFault;
using emulator::HttpReply;
using emulator::HttpRequest;
using emulator::HttpServer;
using ohmlane_test::fetch;
using ohmlane_test::FetchOptions;
using namespace std::chrono_literals;

// Answers every request with its method, path and body.
HttpReply echo(const HttpRequest& request) {
  // The separators are written even when the body is empty, so a plain GET of /x is answered with
  // "GET /x " and a trailing space, which the tests below expect.
  return HttpReply{200, "text/plain", {{"X-Path", request.path}}, request.method + " " + request.path + " " + request.body};
}

// Starts a server on a free port for each test, so counters, log and faults begin empty. url()
// depends on the port chosen in SetUp().
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { server.start(ohmlane_test::claimLoopbackHost(), 0); }
  std::string url(const std::string& path) const { return server.hostPort() + path; }

  HttpServer server{echo};
};

TEST_F(HttpServerTest, KeepsTheConnectionAliveAcrossRequests) {
  CURL* easy = curl_easy_init();
  FetchOptions options;
  // All three requests go through one easy handle, since a connection is kept with its handle.
  // With a new handle per call there would be three connections.
  options.reuse = easy;
  for (int i = 0; i < 3; ++i) {
    auto r = fetch(url("/card/slot1_1/x"), options);
    ASSERT_EQ(r.result, CURLE_OK);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "GET /card/slot1_1/x ");
  }
  curl_easy_cleanup(easy);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  for (const auto& request : log) EXPECT_EQ(request.connection, log.front().connection);
  EXPECT_EQ(server.counters().acceptedConnections, 1u);
}

TEST_F(HttpServerTest, LogsMethodPathCardHeadersAndChunkedBody) {
  FetchOptions options;
  options.method = "PUT";
  // The length is given because the body starts with a zero byte, at which a plain C string would
  // end. The 6 bytes are the zero, the 1 and four letters.
  options.body = std::string("\0\x01zelm", 6);
  auto r = fetch(url("/card/slot2_1/ohmlane/channels/CH1/resistance?x=1"), options);
  ASSERT_EQ(r.result, CURLE_OK);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "PUT");
  // target keeps the query as it was sent, while path is cut at the question mark. The card is
  // taken from the path.
  EXPECT_EQ(log[0].target, "/card/slot2_1/ohmlane/channels/CH1/resistance?x=1");
  EXPECT_EQ(log[0].path, "/card/slot2_1/ohmlane/channels/CH1/resistance");
  EXPECT_EQ(log[0].card, "slot2_1");
  EXPECT_EQ(log[0].body, options.body);
  EXPECT_TRUE(log[0].chunked);
  // fetch() suppresses Expect and gives no upload size, so the request must arrive chunked and
  // without that header.
  EXPECT_FALSE(log[0].hasHeader("expect"));
  EXPECT_NE(log[0].header("host"), "");
}

TEST(HttpServerCardOfPath, NamesTheCardBelowCard) {
  EXPECT_EQ(emulator::cardOfPath("/card/slot1_1/ohmlane/dcf"), "slot1_1");
  EXPECT_EQ(emulator::cardOfPath("/card/slot1_1"), "slot1_1");
  EXPECT_EQ(emulator::cardOfPath("/card/slot1_1/"), "slot1_1");
  EXPECT_EQ(emulator::cardOfPath("/card/"), "");
  EXPECT_EQ(emulator::cardOfPath("/dds/enabled"), "");
}

// Runs the URLs concurrently on one multi handle, each on its own easy handle.
std::vector<CURLcode> fetchAll(const std::vector<std::string>& urls) {
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies;
  // Sized up front, because libcurl keeps pointers to the elements and a vector that grew would
  // move them.
  std::vector<std::string> bodies(urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, urls[i].c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, ohmlane_test::fetchAppend);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[i]);
    // Stores the index of the URL in the handle. Transfers finish in any order, and this is how
    // each result finds its place again.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(i));
    curl_multi_add_handle(multi, easy);
    easies.push_back(easy);
  }
  std::vector<CURLcode> results(urls.size(), CURLE_OK);
  int running = 1;
  while (running > 0) {
    curl_multi_perform(multi, &running);
    int ignored = 0;
    // Sleeps until a socket is ready or 100 ms have passed, so the loop does not spin while
    // replies are pending.
    if (running > 0) curl_multi_wait(multi, nullptr, 0, 100, &ignored);
  }
  int left = 0;
  // The messages must be read before the handles are removed, because removing a handle
  // invalidates its message.
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    char* index = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &index);
    results[reinterpret_cast<std::size_t>(index)] = msg->data.result;
  }
  // Each easy handle is detached before it is cleaned up, and the multi handle goes last, as
  // libcurl requires.
  for (CURL* easy : easies) {
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  curl_multi_cleanup(multi);
  return results;
}

TEST_F(HttpServerTest, CountsConcurrentRequestsPerCardAndInTotal) {
  HttpFault slow;
  slow.path = "/card/*";
  // The delay holds every request open long enough for all five to overlap. Without it the first
  // could finish before the last arrives and the peaks would vary.
  slow.delay = 300ms;
  server.addFault(slow);
  std::vector<std::string> urls;
  for (int i = 0; i < 3; ++i) urls.push_back(url("/card/a/x"));
  for (int i = 0; i < 2; ++i) urls.push_back(url("/card/b/x"));
  for (CURLcode code : fetchAll(urls)) EXPECT_EQ(code, CURLE_OK);
  const auto c = server.counters();
  // Three requests for a and two for b give peaks of 3 and 2, and 5 in total, each on its own
  // connection. fetchAll() returns after the last transfer, so nothing is active any more.
  EXPECT_EQ(c.peakForCard("a"), 3u);
  EXPECT_EQ(c.peakForCard("b"), 2u);
  EXPECT_EQ(c.peakRequests, 5u);
  EXPECT_EQ(c.peakConnections, 5u);
  EXPECT_EQ(c.activeRequests, 0u);
  EXPECT_TRUE(c.activePerCard.empty());
  server.resetPeaks();
  EXPECT_EQ(server.counters().peakRequests, 0u);
}

struct FaultCase {
  const char* name;
  HttpFault fault;
  CURLcode result;
  // Compared only when result is CURLE_OK. The 0 in the rows that fail is a filler and says
  // nothing about the status received.
  long status;
  const char* body;  // nullptr: not checked
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class HttpServerFaults : public HttpServerTest, public ::testing::WithParamInterface<FaultCase> {};

// Lets the table set up each fault in place. A lambda without captures converts to the plain
// function pointer taken here.
HttpFault make(void (*edit)(HttpFault&)) {
  HttpFault f;
  edit(f);
  return f;
}

TEST_P(HttpServerFaults, Misbehaves) {
  const FaultCase& c = GetParam();
  HttpFault fault = c.fault;
  fault.path = "/card/s/*";
  server.addFault(fault);
  FetchOptions options;
  // Far below the 3 second delay in the table, so that case has to time out, yet long enough for
  // the quick ones.
  options.timeoutMs = 1000;
  const auto started = std::chrono::steady_clock::now();
  auto r = fetch(url("/card/s/value"), options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(r.result, c.result) << curl_easy_strerror(r.result);
  if (c.result == CURLE_OK) {
    EXPECT_EQ(r.status, c.status);
  }
  if (c.body) {
    EXPECT_EQ(r.body, c.body);
  }
  // Other paths are not affected, and the server serves on.
  auto healthy = fetch(url("/card/t/value"));
  EXPECT_EQ(healthy.result, CURLE_OK);
  EXPECT_EQ(healthy.body, "GET /card/t/value ");
}

// truncated and closeMidBody both pass on 3 bytes, but the first is a complete reply with a short
// body, while the second breaks off a longer one and gives CURLE_PARTIAL_FILE. The redirect
// arrives as a plain 302 because fetch() does not ask libcurl to follow it. The names become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HttpServerFaults,
    ::testing::Values(
        FaultCase{"status404", make([](HttpFault& f) { f.status = 404; }), CURLE_OK, 404, "GET /card/s/value "},
        FaultCase{"status204", make([](HttpFault& f) { f.status = 204; }), CURLE_OK, 204, ""},
        FaultCase{"redirect", make([](HttpFault& f) { f.status = 302; f.extraHeaders = {{"Location", "/"}}; }),
                  CURLE_OK, 302, nullptr},
        FaultCase{"body", make([](HttpFault& f) { f.body = "other"; }), CURLE_OK, 200, "other"},
        FaultCase{"truncated", make([](HttpFault& f) { f.truncateBody = 3; }), CURLE_OK, 200, "GET"},
        FaultCase{"closeMidBody", make([](HttpFault& f) { f.closeAfterBodyBytes = 3; }), CURLE_PARTIAL_FILE, 0, nullptr},
        FaultCase{"closeBeforeReply", make([](HttpFault& f) { f.closeBeforeReply = true; }), CURLE_GOT_NOTHING, 0,
                  nullptr},
        FaultCase{"silent", make([](HttpFault& f) { f.silent = true; }), CURLE_OPERATION_TIMEDOUT, 0, nullptr},
        FaultCase{"delayPastTimeout", make([](HttpFault& f) { f.delay = 3s; }), CURLE_OPERATION_TIMEDOUT, 0, nullptr},
        FaultCase{"drip", make([](HttpFault& f) { f.drip = 1ms; }), CURLE_OK, 200, "GET /card/s/value "},
        FaultCase{"slowDripPastTimeout", make([](HttpFault& f) { f.drip = 100ms; }), CURLE_OPERATION_TIMEDOUT, 0,
                  nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(HttpServerTest, FaultAppliesOnlyAsOftenAsTold) {
  HttpFault once;
  once.status = 500;
  // The first request uses the fault up, and the second gets the normal answer without the fault
  // being removed by hand.
  once.times = 1;
  server.addFault(once);
  EXPECT_EQ(fetch(url("/x")).status, 500);
  EXPECT_EQ(fetch(url("/x")).status, 200);
}

TEST_F(HttpServerTest, ContentTypeCanBeReplacedOrDropped) {
  HttpFault wrong;
  wrong.path = "/a";
  wrong.contentType = "application/octet-stream";
  server.addFault(wrong);
  HttpFault none;
  none.path = "/b";
  none.contentType = "";
  server.addFault(none);
  // One fault replaces the header and the other removes it. Each is bound to its own path, so they
  // do not mix.
  EXPECT_NE(fetch(url("/a")).headers.find("Content-Type: application/octet-stream"), std::string::npos);
  EXPECT_EQ(fetch(url("/b")).headers.find("Content-Type"), std::string::npos);
}

TEST(HttpServerLifecycle, StopsWhileAPeerWaitsOnASilentReply) {
  HttpServer server(echo);
  server.start(ohmlane_test::claimLoopbackHost(), 0);
  HttpFault silent;
  silent.silent = true;
  server.addFault(silent);
  // The peer would wait up to 20 seconds, so finishing within 5 shows that stop() ended its
  // connection. The main thread waits until the request is active, or stop() might run before the
  // peer has connected.
  std::thread peer([&] { fetch(server.hostPort() + "/x", FetchOptions{"GET", "", 20000, nullptr}); });
  while (server.counters().activeRequests == 0) std::this_thread::sleep_for(5ms);
  const auto started = std::chrono::steady_clock::now();
  server.stop();
  peer.join();  // the peer sees the connection end, long before its time-out
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(server.counters().openConnections, 0u);
  // Stopping a stopped server must return normally too.
  server.stop();
}

TEST(HttpServerLifecycle, RefusesAnAddressInUse) {
  HttpServer first(echo);
  first.start(ohmlane_test::claimLoopbackHost(), 0);
  HttpServer second(echo);
  // The first server still holds the address and port, so start() has to report the failed bind by
  // throwing.
  EXPECT_THROW(second.start(first.address(), first.port()), std::runtime_error);
}

}  // namespace
