// A whole session under a mixed load: four PQM cards over HTTP and four
// tr3300-5500 modules over TRP, emulated in-process on loopback, opened as
// one ImpOhmlane session on the combined descriptor. A fixed, seeded list of
// channel property reads and writes (resistance, enabled and switch mode on
// every channel of the session, bus and sense connections on the card
// channels) runs through the channel objects, and the same list runs as the
// bare transport calls that carry it, sent the fastest way each transport
// allows: the GETs or PUTs of the same path on every card in one zelm::Client
// perform with the same cache setting, and the same TRP command for every
// TRP node queued with trp_send_command before the first reply is read with
// trp_receive_reply.
//
// A channel operation reaches every node of the session in node order, so
// one operation is up to eight transfers here (the cache answers some card
// reads); the bare side makes the same ones, which a first, untimed pass of
// each side checks against the emulator's counters. A bus or sense
// connection is not offered by the TRP modules: the driver raises its "not
// supported" error on reaching the first of them, after the card transfers,
// and the bare side makes just the card transfers. Each card has one
// channel: the next channels of a card would address device channels that
// the one-channel TRP modules refuse, and every operation on them would end
// in an error.
//
// Driver and bare run in alternating batches of the list, so that a change of
// machine load affects both alike. Prints the operations per second of each
// side and the ratio of driver time to bare time for each round, the medians
// over the rounds, and the time per operation of each kind.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "trp/trp.h"
#include "zelm/zelm_client.h"
#include "zelm/zelm_object.h"
#include "emulator/installation.h"
#include "emulator/trp_module.h"
#include "instrument/imp_ohmlane.h"
#include "instrument/imp_ohmlane_channel.h"
#include "errors/error_codes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCards = 4;
constexpr int kModules = 4;

struct Options {
  int rounds = 5;
  int ops = 1000;
  int batch = 50;
  uint32_t seed = 20261221;
  bool connections = true;
};

void usage(const char* program) {
  std::printf(
      "usage: %s [--rounds=N] [--ops=N] [--batch=N] [--seed=N] [--no-connections]\n"
      "  --rounds=N        rounds of the whole list on each side (default 5)\n"
      "  --ops=N           channel operations in the list (default 1000)\n"
      "  --batch=N         operations per alternating batch (default 50)\n"
      "  --seed=N          seed of the list (default 20261221)\n"
      "  --no-connections  leave the bus and sense connections out of the list\n",
      program);
}

// The value of "--name=N" when the argument is that flag.
bool flagValue(const char* argument, const char* name, long min, long max, long* value) {
  const size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
  char* end = nullptr;
  const long parsed = std::strtol(argument + length + 1, &end, 10);
  if (end == argument + length + 1 || *end != '\0' || parsed < min || parsed > max) {
    throw std::invalid_argument(std::string("bad value in ") + argument);
  }
  *value = parsed;
  return true;
}

// Returns false when the usage was asked for.
bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    long value = 0;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return false;
    } else if (std::strcmp(argv[i], "--no-connections") == 0) {
      options.connections = false;
    } else if (flagValue(argv[i], "--rounds", 1, 1000, &value)) {
      options.rounds = static_cast<int>(value);
    } else if (flagValue(argv[i], "--ops", 1, 10000000, &value)) {
      options.ops = static_cast<int>(value);
    } else if (flagValue(argv[i], "--batch", 1, 10000000, &value)) {
      options.batch = static_cast<int>(value);
    } else if (flagValue(argv[i], "--seed", 0, 0xFFFFFFFFL, &value)) {
      options.seed = static_cast<uint32_t>(value);
    } else {
      usage(argv[0]);
      throw std::invalid_argument(std::string("unknown argument ") + argv[i]);
    }
  }
  return true;
}

enum class Property { Resistance, Enabled, SwitchMode, Bus, Sense };

const char* leafOf(Property property) {
  switch (property) {
    case Property::Resistance: return "resistance";
    case Property::Enabled: return "enabled";
    case Property::SwitchMode: return "switch_mode";
    case Property::Bus: return "bus_connected";
    case Property::Sense: return "sense_connected";
  }
  return "";
}

struct Op {
  int channel = 0;  // position in the session's channel list
  Property property = Property::Resistance;
  bool write = false;
  double resistance = 0.0;
  bool flag = false;
  int32_t mode = 0;
};

// The session's channels: one on each card (CH1, CH101, CH201, CH301), then
// the one of each TRP module (CH401 ... CH701).
bool isCardChannel(int channel) { return channel < kCards; }

std::vector<Op> makeOps(const Options& options) {
  std::mt19937 random(options.seed);
  std::uniform_int_distribution<int> channel(0, kCards + kModules - 1);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> resistance(0, 200000);  // in steps of 0.5 ohm
  std::uniform_int_distribution<int32_t> mode(emulator::kSwitchModeNone, emulator::kSwitchModeMakeBeforeBreak);
  std::vector<Op> ops(static_cast<size_t>(options.ops));
  for (Op& op : ops) {
    op.channel = channel(random);
    const int kinds = isCardChannel(op.channel) && options.connections ? 5 : 3;
    op.property = static_cast<Property>(std::uniform_int_distribution<int>(0, kinds - 1)(random));
    op.write = coin(random) != 0;
    op.resistance = resistance(random) * 0.5;
    op.flag = coin(random) != 0;
    op.mode = mode(random);
  }
  return ops;
}

// The list through the channel objects of one session.
class DriverSide {
 public:
  explicit DriverSide(const std::string& resource) {
    driver.Initialize(resource, false, false, "");
    int32_t count = 0;
    driver.Channels->get_Count(&count);
    if (count != kCards + kModules) throw std::runtime_error("the session has " + std::to_string(count) + " channels");
    for (int32_t i = 1; i <= count; ++i) {
      const std::string name = driver.Channels->get_Name(i);
      const std::string expected = "CH" + std::to_string(100 * (i - 1) + 1);
      if (name != expected) throw std::runtime_error("channel " + std::to_string(i) + " is " + name);
      channels.push_back(driver.Channels->get_Item(name));
    }
  }
  ~DriverSide() { driver.Close(); }
  DriverSide(const DriverSide&) = delete;
  DriverSide& operator=(const DriverSide&) = delete;

  // Returns whether the driver raised an error.
  bool run(const Op& op) {
    LibOhmlaneChannel* channel = channels[static_cast<size_t>(op.channel)];
    using C = LibOhmlaneChannel;
    try {
      switch (op.property) {
        case Property::Resistance: access(channel, &C::put_Output, &C::get_Output, op.write, op.resistance); break;
        case Property::Enabled: access(channel, &C::put_Enabled, &C::get_Enabled, op.write, op.flag); break;
        case Property::SwitchMode: access(channel, &C::put_SwitchMode, &C::get_SwitchMode, op.write, op.mode); break;
        case Property::Bus:
          access(channel, &C::put_BusConnection, &C::get_BusConnection, op.write, op.flag);
          break;
        case Property::Sense:
          access(channel, &C::put_SenseConnection, &C::get_SenseConnection, op.write, op.flag);
          break;
      }
    } catch (const Haldor::ZRIXException& e) {
      const bool connection = op.property == Property::Bus || op.property == Property::Sense;
      if (!connection || e.code != error_codes::propertyNotSupported) throw;
      return true;
    }
    return false;
  }

 private:
  template <class Value>
  static void access(LibOhmlaneChannel* channel, int32_t (LibOhmlaneChannel::*put)(Value),
                     int32_t (LibOhmlaneChannel::*get)(Value*), bool write, Value value) {
    if (write) {
      (channel->*put)(value);
    } else {
      (channel->*get)(&value);
    }
  }

  ImpOhmlane driver;
  std::vector<LibOhmlaneChannel*> channels;
};

// The same list as the transfers that carry it, in the driver's node order.
class BareSide {
 public:
  BareSide(const std::string& hostPort, const std::string& trpHost) {
    for (int card = 1; card <= kCards; ++card) {
      cards.push_back(hostPort + "/card/slot" + std::to_string(card) + "_1/ohmlane/channels/");
    }
    http.useCache = true;  // as the session's default Cache=True
    for (int slot = 1; slot <= kModules; ++slot) {
      const std::string line = trpHost + " " + std::to_string(TRP_DEFAULT_PORT) + " " + std::to_string(slot);
      trp_append_line(&input, trp_make_line(line.c_str()));
    }
    if (trp_open(&trp, TRP_FLAG_SKIP_UNEXPECTED, &input, &ok, &failed) != 0 || failed.first != nullptr) {
      close();
      throw std::runtime_error("cannot open the bare TRP client");
    }
  }
  ~BareSide() { close(); }
  BareSide(const BareSide&) = delete;
  BareSide& operator=(const BareSide&) = delete;

  // Returns whether the driver would have raised an error.
  bool run(const Op& op) {
    // Every card node addresses the channel by its session name.
    // All card transfers of the operation in one perform.
    const std::string name = "CH" + std::to_string(100 * op.channel + 1);
    std::deque<std::string> urls;
    for (const std::string& card : cards) urls.push_back(card + name + "/" + leafOf(op.property));
    if (op.write) {
      http.putValue(urls, objectOf(op));
    } else {
      values.clear();
      http.get(urls, values);
    }
    if (op.property == Property::Bus || op.property == Property::Sense) return true;
    // Every module's command queued before the first reply is read.
    for (int index = 0; index < kModules; ++index) {
      if (!send(index, op)) throw std::runtime_error("a bare TRP command failed");
    }
    for (int index = 0; index < kModules; ++index) {
      if (receive(index, op) != 0) throw std::runtime_error("a bare TRP reply failed");
    }
    return false;
  }

 private:
  static zelm::Object objectOf(const Op& op) {
    switch (op.property) {
      case Property::Resistance: return zelm::Object(op.resistance);
      case Property::SwitchMode: return zelm::Object(op.mode);
      default: return zelm::Object(op.flag);
    }
  }

  // One command to a module (device channel 0), with the success rule of
  // the driver: 0 or the item count.
  template <class... Request>
  bool command(int index, uint32_t code, const char* format, Request*... request) {
    const int32_t channel = 0;
    const int sent = trp_send_command(trp, index, code, format, &channel, request...);
    return sent == 0 || sent == 1 + static_cast<int>(sizeof...(Request));
  }
  // Its reply: the status, or -1 when the call failed.
  template <class... Reply>
  int32_t reply(int index, uint32_t code, const char* format, Reply*... items) {
    int at = index;
    int32_t status = -1;
    const int received = trp_receive_reply(trp, &at, ~code, format, &status, items...);
    return received == 0 || received == 1 + static_cast<int>(sizeof...(Reply)) ? status : -1;
  }

  bool send(int index, const Op& op) {
    namespace cc = channel_commands;
    uint8_t flag = op.flag ? cc::enabledByte : 0x00;
    switch (op.property) {
      case Property::Resistance:
        return op.write ? command(index, cc::putOutput, "%4 %8", &op.resistance) : command(index, cc::getOutput, "%4");
      case Property::Enabled:
        return op.write ? command(index, cc::putEnabled, "%4 %1", &flag) : command(index, cc::getEnabled, "%4");
      case Property::SwitchMode:
        return op.write ? command(index, cc::putSwitchMode, "%4 %4", &op.mode) : command(index, cc::getSwitchMode, "%4");
      default: return false;
    }
  }

  int32_t receive(int index, const Op& op) {
    namespace cc = channel_commands;
    double value = 0;
    uint8_t flag = 0;
    int32_t mode = 0;
    switch (op.property) {
      case Property::Resistance:
        return op.write ? reply(index, cc::putOutput, "%4") : reply(index, cc::getOutput, "%4 %8", &value);
      case Property::Enabled:
        return op.write ? reply(index, cc::putEnabled, "%4") : reply(index, cc::getEnabled, "%4 %1", &flag);
      case Property::SwitchMode:
        return op.write ? reply(index, cc::putSwitchMode, "%4") : reply(index, cc::getSwitchMode, "%4 %4", &mode);
      default: return -1;
    }
  }

  void close() {
    if (trp != nullptr) trp_close(trp);
    trp = nullptr;
    trp_free_lines(&input);
    trp_free_lines(&ok);
    trp_free_lines(&failed);
  }

  std::vector<std::string> cards;
  zelm::Client http;
  std::deque<zelm::Object> values;
  TrpClient* trp = nullptr;
  TrpLineList input, ok, failed;
};

// Time per kind of operation (property, read or write), summed over the
// timed rounds.
struct KindTimes {
  static constexpr int kKinds = 10;
  static int of(const Op& op) { return 2 * static_cast<int>(op.property) + (op.write ? 1 : 0); }
  Clock::duration driver[kKinds]{};
  Clock::duration bare[kKinds]{};
  uint64_t count[kKinds]{};
};

struct Round {
  double driverOps;  // operations per second
  double bareOps;
  int driverErrors;
  int bareErrors;
};

// One side's run of ops[begin, end), each operation timed into its kind;
// returns the errors raised.
template <class Side>
int runBatch(Side& side, const std::vector<Op>& ops, size_t begin, size_t end, Clock::duration& total,
             Clock::duration* kindTotals) {
  int errors = 0;
  for (size_t i = begin; i < end; ++i) {
    const auto start = Clock::now();
    errors += side.run(ops[i]) ? 1 : 0;
    const auto spent = Clock::now() - start;
    total += spent;
    kindTotals[KindTimes::of(ops[i])] += spent;
  }
  return errors;
}

// One pass of the list on each side, in alternating batches.
Round runRound(DriverSide& driver, BareSide& bare, const std::vector<Op>& ops, int batch, KindTimes& kinds) {
  Clock::duration driverTime{}, bareTime{};
  Round round{0, 0, 0, 0};
  for (const Op& op : ops) ++kinds.count[KindTimes::of(op)];
  for (size_t begin = 0; begin < ops.size(); begin += static_cast<size_t>(batch)) {
    const size_t end = std::min(ops.size(), begin + static_cast<size_t>(batch));
    round.driverErrors += runBatch(driver, ops, begin, end, driverTime, kinds.driver);
    round.bareErrors += runBatch(bare, ops, begin, end, bareTime, kinds.bare);
  }
  const double count = static_cast<double>(ops.size());
  round.driverOps = count / std::chrono::duration<double>(driverTime).count();
  round.bareOps = count / std::chrono::duration<double>(bareTime).count();
  return round;
}

void printKinds(const KindTimes& kinds) {
  static const char* const names[] = {"resistance", "enabled", "switch mode", "bus connection", "sense connection"};
  std::printf("\n%-16s %-5s %8s %12s %12s %7s\n", "property", "", "ops", "driver us/op", "bare us/op", "ratio");
  for (int k = 0; k < KindTimes::kKinds; ++k) {
    if (kinds.count[k] == 0) continue;
    const double n = static_cast<double>(kinds.count[k]);
    const double driverUs = std::chrono::duration<double, std::micro>(kinds.driver[k]).count() / n;
    const double bareUs = std::chrono::duration<double, std::micro>(kinds.bare[k]).count() / n;
    std::printf("%-16s %-5s %8" PRIu64 " %12.1f %12.1f %7.3f\n", names[k / 2], k % 2 == 1 ? "write" : "read",
                kinds.count[k], driverUs, bareUs, driverUs / bareUs);
  }
}

struct Transfers {
  uint64_t http;  // requests the card host answered
  uint64_t trp;   // commands the TRP host answered
};

template <class Body>
Transfers count(emulator::Installation& instruments, Body body) {
  const uint64_t http = instruments.pqm()->server().counters().requests;
  const uint64_t trp = instruments.trp()->stats().commands;
  body();
  return Transfers{instruments.pqm()->server().counters().requests - http, instruments.trp()->stats().commands - trp};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options;
    if (!parse(argc, argv, options)) return 0;
    std::vector<std::pair<std::string, emulator::PqmCard>> cards;
    for (int card = 1; card <= kCards; ++card) {
      cards.emplace_back("slot" + std::to_string(card) + "_1", emulator::PqmCard("PQM-2104", 1));
    }
    emulator::Installation instruments(std::move(cards), {1, 2, 3, 4});
    const std::vector<Op> ops = makeOps(options);

    std::printf("session %s\n", instruments.resource().c_str());
    std::printf("%d channel operations (seed %u, %s), batches of %d, %d rounds\n", options.ops, options.seed,
                options.connections ? "with bus/sense connections" : "without connections", options.batch,
                options.rounds);

    DriverSide driver(instruments.resource());
    BareSide bare(instruments.pqm()->hostPort(), instruments.trp()->address());
    // One pass of each side alone, before the timed rounds: warms up the
    // connections and caches and shows that both make the same transfers.
    const Transfers driverTransfers = count(instruments, [&] {
      for (const Op& op : ops) driver.run(op);
    });
    const Transfers bareTransfers = count(instruments, [&] {
      for (const Op& op : ops) bare.run(op);
    });
    std::printf("transfers per pass: driver %" PRIu64 " HTTP + %" PRIu64 " TRP, bare %" PRIu64 " HTTP + %" PRIu64
                " TRP\n",
                driverTransfers.http, driverTransfers.trp, bareTransfers.http, bareTransfers.trp);
    if (driverTransfers.http != bareTransfers.http || driverTransfers.trp != bareTransfers.trp) {
      throw std::runtime_error("the bare side does not make the driver's transfers");
    }

    std::vector<double> driverOps, bareOps, ratios;
    KindTimes kinds;
    int errors = 0;
    for (int r = 1; r <= options.rounds; ++r) {
      const Round round = runRound(driver, bare, ops, options.batch, kinds);
      if (round.driverErrors != round.bareErrors) {
        throw std::runtime_error("driver raised " + std::to_string(round.driverErrors) + " errors, bare expected " +
                                 std::to_string(round.bareErrors));
      }
      errors = round.driverErrors;
      driverOps.push_back(round.driverOps);
      bareOps.push_back(round.bareOps);
      ratios.push_back(round.bareOps / round.driverOps);
      std::printf("round %2d   driver %9.0f ops/s   bare %9.0f ops/s   ratio driver/bare (time) %.3f\n", r,
                  round.driverOps, round.bareOps, ratios.back());
    }
    std::printf("median     driver %9.0f ops/s   bare %9.0f ops/s   ratio driver/bare (time) %.3f (of the rounds)\n",
                median(driverOps), median(bareOps), median(ratios));
    std::printf("(%d of the %d operations per round end in the driver's not-supported error of a connection)\n",
                errors, options.ops);
    printKinds(kinds);
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "session_bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
