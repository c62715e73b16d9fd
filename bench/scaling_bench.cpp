// Cost of a session as the number of modules grows: 1, 4, 16 and 64 PQM
// cards over HTTP (one host, one channel per card) and as many tr3300-5500
// modules over TRP (one host, one socket), emulated in-process on loopback
// and answering at once.
//
// For every size and transport, side by side in one interleaved run:
//  - put+get: one put_Output plus one get_Output on CH1 through the driver,
//    which reaches every module of the session; next to the same requests
//    made bare, batched (HTTP: all transfers of a step in one libcurl multi
//    perform; TRP: every command queued before the first reply is read) and
//    one after the other (each request awaited before the next);
//  - write every channel: put_Output on every channel of the session in
//    turn (each reaching every module), next to the same requests bare.
// Prints microseconds per step and the ratios driver / batched bare and
// bare one after the other / driver. Options: --seconds=S per measurement
// (default 1), --http or --trp for one transport only.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"

namespace {

using bench::BareCurl;
using bench::BareTrp;

const int kSizes[] = {1, 4, 16, 64};

// The driver's channels of one session, opened without the reply cache so
// that both sides make the same transfers.
class DriverSession {
 public:
  explicit DriverSession(const std::string& resource) {
    driver.Initialize(resource, false, false, "Cache=False");
    int32_t count = 0;
    driver.Channels->get_Count(&count);
    for (int32_t i = 1; i <= count; ++i) channels.push_back(driver.Channels->get_Item(driver.Channels->get_Name(i)));
  }
  ~DriverSession() { driver.Close(); }
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  void putGet(double value) {
    channels.front()->put_Output(value);
    double read = 0;
    channels.front()->get_Output(&read);
    if (read != value) throw std::runtime_error("the driver read back another value");
  }
  void writeEveryChannel(double value) {
    for (LibOhmlaneChannel* channel : channels) channel->put_Output(value);
  }
  size_t channelCount() const { return channels.size(); }

 private:
  ImpOhmlane driver;
  std::vector<LibOhmlaneChannel*> channels;
};

struct Row {
  double driver, batched, sequential;
};

void print(const char* transport, const char* what, int nodes, const Row& r) {
  std::printf("%-4s %-20s %3d nodes   driver %10.1f us   bare batched %10.1f us   bare one by one %10.1f us   "
              "driver/batched %6.2f   one-by-one/driver %6.2f\n",
              transport, what, nodes, r.driver, r.batched, r.sequential, r.driver / r.batched,
              r.sequential / r.driver);
}

Row run3(const std::function<void()>& driver, const std::function<void()>& batched,
         const std::function<void()>& sequential, double seconds, int batch) {
  const std::vector<double> m = bench::measureAll({driver, batched, sequential}, seconds, batch, 3);
  return Row{m[0], m[1], m[2]};
}

int batchFor(int nodes, int steps) { return std::max(1, 400 / (nodes * steps)); }

void http(int nodes, double seconds) {
  std::vector<std::pair<std::string, emulator::PqmCard>> cards;
  for (int k = 1; k <= nodes; ++k) cards.emplace_back("slot" + std::to_string(k) + "_1", emulator::PqmCard("PQM-2104", 1));
  emulator::Installation instruments(std::move(cards), {});
  std::vector<std::string> prefixes;
  for (int k = 1; k <= nodes; ++k)
    prefixes.push_back(instruments.pqm()->hostPort() + "/card/slot" + std::to_string(k) + "_1/ohmlane/channels/");
  DriverSession driver(instruments.httpResource());
  BareCurl batchedCurl(prefixes), sequentialCurl(prefixes);
  double value = 100.0;
  auto barePutGet = [&](BareCurl& curl, bool batched) {
    curl.put("CH1/resistance", zelm::Object(value += 0.5), batched);
    curl.get("CH1/resistance", batched);
  };
  print("HTTP", "put+get CH1", nodes,
        run3([&] { driver.putGet(value += 0.5); }, [&] { barePutGet(batchedCurl, true); },
             [&] { barePutGet(sequentialCurl, false); }, seconds, batchFor(nodes, 1)));
  auto bareEvery = [&](BareCurl& curl, bool batched) {
    value += 0.5;
    for (int k = 0; k < nodes; ++k) curl.put("CH" + std::to_string(100 * k + 1) + "/resistance", zelm::Object(value), batched);
  };
  print("HTTP", "write every channel", nodes,
        run3([&] { driver.writeEveryChannel(value += 0.5); }, [&] { bareEvery(batchedCurl, true); },
             [&] { bareEvery(sequentialCurl, false); }, seconds, batchFor(nodes, nodes)));
}

void trp(int nodes, double seconds) {
  std::vector<int> slots;
  for (int s = 1; s <= nodes; ++s) slots.push_back(s);
  emulator::Installation instruments({}, slots);
  DriverSession driver(instruments.trpResource());
  BareTrp bare(instruments.trp()->address(), slots);
  double value = 100.0;
  auto barePutGet = [&](bool pipelined) {
    const double set = value += 0.5;
    bare.putOutput(set, pipelined);
    if (bare.getOutput(pipelined) != set) throw std::runtime_error("bare read back another value");
  };
  print("TRP", "put+get CH1", nodes,
        run3([&] { driver.putGet(value += 0.5); }, [&] { barePutGet(true); }, [&] { barePutGet(false); }, seconds,
             batchFor(nodes, 1)));
  auto bareEvery = [&](bool pipelined) {
    value += 0.5;
    for (int k = 0; k < nodes; ++k) bare.putOutput(value, pipelined);
  };
  print("TRP", "write every channel", nodes,
        run3([&] { driver.writeEveryChannel(value += 0.5); }, [&] { bareEvery(true); }, [&] { bareEvery(false); },
             seconds, batchFor(nodes, nodes)));
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 1.0;
  bool withHttp = true, withTrp = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
    if (std::strcmp(argv[i], "--http") == 0) withTrp = false;
    if (std::strcmp(argv[i], "--trp") == 0) withHttp = false;
  }
  try {
    if (withHttp)
      for (int nodes : kSizes) http(nodes, seconds);
    if (withTrp)
      for (int nodes : kSizes) trp(nodes, seconds);
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scaling_bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
