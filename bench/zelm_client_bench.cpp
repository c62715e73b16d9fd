// zelm::Client against the emulator's HTTP cards, each next to its baseline
// in one run:
//  - N sequential reads of one path through the client vs the same GET by a
//    bare libcurl easy handle on a kept-alive connection (target: the client
//    within 1.3 x);
//  - one group read over 16 cards vs the same 16 transfers made by bare
//    libcurl in one multi perform (target: within 1.2 x), with cards that
//    answer at once and with cards that take 2 ms per request, as
//    instruments do; and vs the read of one card (target: within 3 x).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zelm/zelm_client.h"
#include "emulator/pqm_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using zelm::Object;

constexpr int cardCount = 16;

struct Pair {
  double measured;
  double baseline;
};

// Median times per call, in microseconds, of measured and baseline, run in
// alternating rounds so that the machine's ups and downs fall on both.
Pair compare(int calls, const std::function<void()>& measured, const std::function<void()>& baseline) {
  auto round = [calls](const std::function<void()>& fn) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) fn();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
  };
  measured();  // warm up: connections opened, handles made
  baseline();
  std::vector<double> a, b;
  for (int r = 0; r < 15; ++r) {
    a.push_back(round(measured));
    b.push_back(round(baseline));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

std::size_t keep(char*, std::size_t size, std::size_t count, void* user) {
  *static_cast<std::size_t*>(user) += size * count;
  return size * count;
}

void row(const char* name, double measured, double baseline, double target) {
  const double ratio = measured / baseline;
  std::printf("%-48s %10.1f us %10.1f us %8.2f x  (target %.1f x: %s)\n", name, measured, baseline, ratio, target,
              ratio <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  emulator::PqmHost host;
  for (int i = 1; i <= cardCount; ++i) host.addCard("slot" + std::to_string(i) + "_1", emulator::PqmCard("PQM-2104"));
  host.start("127.0.0.1", 0, argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 4);
  const std::string base = host.hostPort() + "/card/";
  const std::string url = base + "slot1_1/ohmlane/channels/CH1/resistance";

  zelm::Client client;
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const char* h : {"Expect:", "Content-Type: application/zelm", "Accept: application/zelm,text/*"})
    headers = curl_slist_append(headers, h);
  std::size_t received = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  const Pair single = compare(
      reads / 15,
      [&] {
        std::deque<Object> values;
        client.getPathValues(url, values);
      },
      [&] { curl_easy_perform(easy); });
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);

  std::deque<std::string> all;
  for (int i = 1; i <= cardCount; ++i) all.push_back(base + "slot" + std::to_string(i) + "_1/");
  const int32_t sixteen = client.addAddressGroup(all);
  const int32_t one = client.addAddressGroup({all.front()});
  auto groupRead = [&](int32_t group) {
    return [&client, group] {
      std::deque<Object> out;
      client.getGroup(group, "ohmlane/channels/CH1/resistance", out);
    };
  };
  // The same 16 transfers made with plain libcurl: one easy handle per card,
  // all in one multi perform.
  std::vector<std::string> cards(all.begin(), all.end());
  bench::BareCurl bare(cards);
  auto bareRead = [&bare] { bare.get("ohmlane/channels/CH1/resistance", true); };
  const Pair fast = compare(std::max(1, reads / 60), groupRead(sixteen), bareRead);
  const Pair fastOne = compare(std::max(1, reads / 60), groupRead(sixteen), groupRead(one));

  emulator::HttpFault latency;
  latency.path = "/card/*";
  latency.delay = std::chrono::milliseconds(2);
  host.server().addFault(latency);
  const Pair slow = compare(std::max(1, reads / 300), groupRead(sixteen), bareRead);

  std::printf("%-48s %13s %13s %10s\n", "", "measured", "baseline", "ratio");
  row("read one path: zelm::Client vs bare libcurl", single.measured, single.baseline, 1.3);
  row("group read 16 cards vs libcurl multi (at once)", fast.measured, fast.baseline, 1.2);
  row("group read 16 cards vs libcurl multi (2 ms)", slow.measured, slow.baseline, 1.2);
  row("group read 16 cards vs 1 card (at once)", fastOne.measured, fastOne.baseline, 3.0);
  std::printf("(%d reads in total; medians of 15 alternating rounds; emulator on 127.0.0.1)\n", reads);
  return 0;
}
