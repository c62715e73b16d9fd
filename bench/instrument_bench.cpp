// One put_Output plus get_Output pair through the instrument object, against
// the emulator, next to the same two exchanges made bare: on a TRP module the
// two commands through the TRP library, on an HTTP card two zelm::Client
// transfers (PUT, then GET) of the same path with the same cache setting.
// Prints the time per pair and the ratio (target: 1.2 or below).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/trp.h"
#include "comm/zelm_client.h"
#include "comm/zelm_object.h"
#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Medians {
  double driver;
  double bare;
};

// Median time per call of each body, in microseconds. The two run in
// alternating batches for about the given time, so that a change of machine
// load affects both alike.
Medians measure(const std::function<void()>& driver, const std::function<void()>& bare, double seconds) {
  for (int i = 0; i < 200; ++i) {  // warm up connections and caches
    driver();
    bare();
  }
  constexpr int batch = 50;
  auto time = [](const std::function<void()>& body) {
    const auto begin = Clock::now();
    for (int i = 0; i < batch; ++i) body();
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / batch;
  };
  std::vector<double> driverBatches, bareBatches;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end || driverBatches.size() < 9) {
    driverBatches.push_back(time(driver));
    bareBatches.push_back(time(bare));
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return Medians{median(driverBatches), median(bareBatches)};
}

Medians best(Medians a, Medians b) { return Medians{std::min(a.driver, b.driver), std::min(a.bare, b.bare)}; }

void report(const char* transport, Medians m) {
  std::printf("%-5s driver %8.1f us   bare %8.1f us   ratio %.3f (target 1.2 or below)\n", transport, m.driver, m.bare,
              m.driver / m.bare);
}

// The TRP client of the bare path: one line to the module's slot.
class BareTrp {
 public:
  BareTrp(const std::string& host, int slot) {
    const std::string line = host + " " + std::to_string(TRP_DEFAULT_PORT) + " " + std::to_string(slot);
    trp_append_line(&input, trp_make_line(line.c_str()));
    if (trp_open(&client, TRP_FLAG_SKIP_UNEXPECTED, &input, &ok, &failed) != 0 || failed.first != nullptr)
      throw std::runtime_error("cannot open the bare TRP client");
  }
  ~BareTrp() {
    trp_close(client);
    trp_free_lines(&input);
    trp_free_lines(&ok);
    trp_free_lines(&failed);
  }
  BareTrp(const BareTrp&) = delete;
  BareTrp& operator=(const BareTrp&) = delete;

  void pair(double value) {
    int32_t channel = 0;
    int32_t status = 0;
    int index = 0;
    if (trp_send_command(client, 0, 0x40100, "%4 %8", &channel, &value) != 2 ||
        trp_receive_reply(client, &index, ~0x40100u, "%4", &status) != 1 || status != 0)
      throw std::runtime_error("bare put failed");
    double read = 0;
    index = 0;
    if (trp_send_command(client, 0, 0x40101, "%4", &channel) != 1 ||
        trp_receive_reply(client, &index, ~0x40101u, "%4 %8", &status, &read) != 2 || status != 0 || read != value)
      throw std::runtime_error("bare get failed");
  }

 private:
  TrpClient* client = nullptr;
  TrpLineList input, ok, failed;
};

// The driver's pair on CH1 of a session on the given resource.
class DriverPair {
 public:
  explicit DriverPair(const std::string& resource) {
    driver.Initialize(resource, false, false, "");
    channel = driver.Channels->get_Item("CH1");
  }
  ~DriverPair() { driver.Close(); }
  DriverPair(const DriverPair&) = delete;
  DriverPair& operator=(const DriverPair&) = delete;

  void pair(double value) {
    channel->put_Output(value);
    double read = 0;
    channel->get_Output(&read);
    if (read != value) throw std::runtime_error("driver read back another value");
  }

 private:
  ImpOhmlane driver;
  LibOhmlaneChannel* channel = nullptr;
};

}  // namespace

int main() {
  try {
    emulator::Installation instruments({{"slot1_1", emulator::PqmCard("PQM-2104", 1)}}, {3});
    double value = 100.0;
    auto next = [&] { return value += 0.5; };

    // Each side gets fresh connections in every round and keeps its best
    // round: a connection whose emulator thread is scheduled badly on a busy
    // machine says nothing about either path.
    Medians trp{1e300, 1e300};
    for (int round = 0; round < 3; ++round) {
      DriverPair driver(instruments.trpResource());
      BareTrp bare(instruments.trp()->address(), 3);
      trp = best(trp, measure([&] { driver.pair(next()); }, [&] { bare.pair(next()); }, 1.0));
    }
    report("TRP", trp);
    Medians http{1e300, 1e300};
    const std::string url = instruments.pqm()->hostPort() + "/card/slot1_1/ohmlane/channels/CH1/resistance";
    for (int round = 0; round < 3; ++round) {
      DriverPair driver(instruments.httpResource());
      zelm::Client client;
      client.useCache = true;  // as the session's default Cache=True
      auto barePair = [&] {
        const double set = next();
        client.putValue({url}, zelm::Object(set));
        std::deque<zelm::Object> values;
        client.getPathValues(url, values);
        if (values.front().asReal() != set) throw std::runtime_error("bare read back another value");
      };
      http = best(http, measure([&] { driver.pair(next()); }, barePair, 1.0));
    }
    report("HTTP", http);
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
