// One put_Output plus get_Output pair through the instrument object, against
// the emulator, next to the same two exchanges made bare: on a TRP module the
// two commands written by hand on a socket (and, apart, through the TRP
// library), on an HTTP card the same PUT and GET made with plain libcurl on
// one kept connection. Prints the time per pair and the ratios (target: 1.2
// or below); then a cached get_Output next to the bare lookup of its reply
// cache, and every channel of a large session found by name next to a bare
// hash map.
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "zelm/zelm_cache.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_object.h"
#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"
#include "raw_trp.h"

namespace {

using bench::Medians;

Medians best(Medians a, Medians b) { return Medians{std::min(a.driver, b.driver), std::min(a.bare, b.bare)}; }

void report(const char* transport, Medians m) {
  std::printf("%-5s driver %8.1f us   bare %8.1f us   ratio %.3f (target 1.2 or below)\n", transport, m.driver, m.bare,
              m.driver / m.bare);
}


// A cached get_Output on a card (no log file open) next to the bare lookup
// of the same URL in a reply cache holding the same body: what the driver
// adds to a read that no transfer carries.
void cachedRead(emulator::Installation& instruments) {
  ImpOhmlane driver;
  driver.Initialize(instruments.httpResource(), false, false, "Cache=True");
  LibOhmlaneChannel* channel = driver.Channels->get_Item("CH1");
  channel->put_Output(250.5);
  double read = 0;
  channel->get_Output(&read);  // fills the cache
  const std::string url = instruments.pqm()->hostPort() + "/card/slot1_1/ohmlane/channels/CH1/resistance";
  zelm::CacheNode cache;
  {
    zelm::Encoder encoder;
    encoder.start(zelm::Object(250.5));
    std::string body(64, '\0');
    body.resize(static_cast<size_t>(encoder.read(body.data(), static_cast<int32_t>(body.size()))));
    cache.store(url, body);
  }
  const uint64_t requests = instruments.pqm()->server().counters().requests;
  const Medians m = bench::measure(
      [&] {
        double ohms = 0;
        channel->get_Output(&ohms);
        if (ohms != 250.5) throw std::runtime_error("the cached read gave another value");
      },
      [&] {
        zelm::Object value;
        if (!cache.lookup(url, value) || value.asReal() != 250.5) throw std::runtime_error("bare lookup missed");
      },
      1.0, 2000);
  if (instruments.pqm()->server().counters().requests != requests) throw std::runtime_error("a cached read was sent");
  std::printf("cached get_Output, no log file: driver %7.3f us   bare cache lookup %7.3f us   ratio %.2f\n", m.driver,
              m.bare, m.driver / m.bare);
  driver.Close();
}

// Every channel of a session of 64 cards with 99 channels each found by
// name, next to the same names looked up in a bare hash map.
void resolveEveryChannel() {
  std::vector<std::pair<std::string, emulator::PqmCard>> cards;
  for (int k = 1; k <= 64; ++k) cards.emplace_back("slot" + std::to_string(k) + "_1", emulator::PqmCard("PQM-2104", 99));
  emulator::Installation instruments(std::move(cards), {});
  ImpOhmlane driver;
  driver.Initialize(instruments.httpResource(), false, false, "");
  int32_t count = 0;
  driver.Channels->get_Count(&count);
  std::vector<std::string> names;
  std::unordered_map<std::string, LibOhmlaneChannel*> bare;
  for (int32_t i = 1; i <= count; ++i) {
    names.push_back(driver.Channels->get_Name(i));
    bare.emplace(names.back(), nullptr);
  }
  const Medians m = bench::measure(
      [&] {
        for (const std::string& name : names)
          if (driver.Channels->get_Item(name) == nullptr) throw std::runtime_error("channel not found");
      },
      [&] {
        for (const std::string& name : names)
          if (bare.find(name) == bare.end()) throw std::runtime_error("name not found");
      },
      1.0, 5, 2);
  std::printf("get_Item of all %d channels: driver %9.1f us   bare hash map %9.1f us   ratio %.2f\n", count, m.driver,
              m.bare, m.driver / m.bare);
  driver.Close();
}

}  // namespace

int main() {
  try {
    emulator::Installation instruments({{"slot1_1", emulator::PqmCard("PQM-2104", 1)}}, {3});
    double value = 100.0;
    auto next = [&] { return value += 0.5; };

    // Each side gets fresh connections in every round and keeps its best
    // round: a connection whose emulator thread is scheduled badly on a busy
    // machine says nothing about either path.
    std::vector<double> trp(3, 1e300);  // driver, raw socket, TRP library
    for (int round = 0; round < 3; ++round) {
      bench::ImpOhmlanePair driver(instruments.trpResource());
      bench::RawTrp raw(instruments.trp()->address());
      bench::BareTrp library(instruments.trp()->address(), {3});
      auto rawPair = [&] {
        const double set = next();
        raw.exchange(3, bench::RawTrp::putOutput(set));
        if (bench::RawTrp::outputOf(raw.exchange(3, bench::RawTrp::getOutput())) != set)
          throw std::runtime_error("raw read back another value");
      };
      auto libraryPair = [&] {
        const double set = next();
        library.putOutput(set, false);
        if (library.getOutput(false) != set) throw std::runtime_error("TRP library read back another value");
      };
      const std::vector<double> m = bench::measureAll({[&] { driver.pair(next()); }, rawPair, libraryPair}, 1.0);
      for (size_t k = 0; k < trp.size(); ++k) trp[k] = std::min(trp[k], m[k]);
    }
    report("TRP", Medians{trp[0], trp[1]});
    std::printf("      (the TRP library alone %8.1f us: driver / library %.3f)\n", trp[2], trp[0] / trp[2]);
    Medians http{1e300, 1e300};
    const std::string card = instruments.pqm()->hostPort() + "/card/slot1_1/ohmlane/channels/";
    for (int round = 0; round < 3; ++round) {
      bench::ImpOhmlanePair driver(instruments.httpResource());
      bench::BareCurl curl({card});  // one kept connection
      auto barePair = [&] {
        const double set = next();
        curl.put("CH1/resistance", zelm::Object(set), false);
        if (bench::decodeZelm(curl.get("CH1/resistance", false).front()).asReal() != set)
          throw std::runtime_error("bare read back another value");
      };
      http = best(http, bench::measure([&] { driver.pair(next()); }, barePair, 1.0));
    }
    report("HTTP", http);
    cachedRead(instruments);
    resolveEveryChannel();
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
