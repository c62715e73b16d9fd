// A session of four PQM cards over HTTP and four tr3300-5500 modules over
// TRP, emulated in-process on loopback, driven three ways at once: through
// the COM server (the driver object created by its class factory, its
// channel objects), through the instrument object ImpOhmlane on its own,
// each with its own session on the same emulated instruments and without
// the reply cache, and as the bare transfers that carry the same operations
// (one channel per card: a channel operation reaches every module, and the
// one-channel TRP modules refuse the device channels of further card
// channels). The bare side is the end-to-end baseline: each card's request
// bytes from a libcurl easy handle on its kept connection, each module's TRP
// command written by hand on one socket with TCP_NODELAY, one request at a
// time; an untimed pass of each side first checks, by the emulator's
// counters, that all three make the same transfers. A fixed, seeded list of
// 1,000 channel reads and writes (resistance, enabled state, switch mode)
// runs on the three in alternating batches, so that a change of machine
// load touches all alike. Prints operations per second of each side per
// round, the ratios of COM and ImpOhmlane time to bare time, and their
// medians.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZrixOhmlane.h"
#include "bench_support.h"
#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"
#include "platform/com/com.h"
#include "platform/com/runtime.h"
#include "raw_trp.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCards = 4;
constexpr int kModules = 4;
constexpr int kChannels = kCards + kModules;
constexpr int kOps = 1000;
constexpr int kBatch = 50;
constexpr int kRounds = 5;
const std::vector<uint8_t> kSlots = {3, 5, 7, 9};
constexpr const char* kOptions = "Cache=false";  // every operation goes to the instruments

enum class Property { Resistance, Enabled, SwitchMode };

struct Op {
  int channel;
  Property property;
  bool write;
  double resistance;
  bool flag;
  int32_t mode;
};

std::vector<Op> makeOps() {
  std::mt19937 random(20261226);
  std::uniform_int_distribution<int> channel(0, kChannels - 1), kind(0, 2), coin(0, 1), steps(0, 200000);
  std::uniform_int_distribution<int32_t> mode(1000, 1002);
  std::vector<Op> ops(kOps);
  for (Op& op : ops) {
    op = {channel(random), static_cast<Property>(kind(random)), coin(random) != 0, steps(random) * 0.5,
          coin(random) != 0, mode(random)};
  }
  return ops;
}

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string(what) + " failed");
}

class ComSide {
 public:
  explicit ComSide(const std::string& resource) {
    void* module = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
    if (module == nullptr) throw std::runtime_error(::dlerror());
    auto getClassObject = reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(module, "DllGetClassObject"));
    zrix::ComPtr<IClassFactory> factory;
    check(getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(factory.put())), "class object");
    check(factory->CreateInstance(nullptr, IID_IZrixOhmlane, reinterpret_cast<void**>(driver.put())), "create");
    check(driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE, zrix::Bstr(kOptions).get()),
          "Initialize");
    zrix::ComPtr<IZrixOhmlaneChannels> list;
    check(driver->get_Channels(list.put()), "get_Channels");
    for (int i = 1; i <= kChannels; ++i) {
      zrix::Bstr name;
      check(list->get_Name(i, name.put()), "get_Name");
      channels.emplace_back();
      check(list->get_Item(name.get(), channels.back().put()), "get_Item");
    }
  }
  ~ComSide() {
    channels.clear();
    driver->Close();
  }
  void run(const Op& op) {
    IZrixOhmlaneChannel* channel = channels[static_cast<size_t>(op.channel)].get();
    switch (op.property) {
      case Property::Resistance: {
        double value = 0;
        check(op.write ? channel->put_Output(op.resistance) : channel->get_Output(&value), "Output");
        break;
      }
      case Property::Enabled: {
        VARIANT_BOOL value = VARIANT_FALSE;
        check(op.write ? channel->put_Enabled(op.flag ? VARIANT_TRUE : VARIANT_FALSE) : channel->get_Enabled(&value),
              "Enabled");
        break;
      }
      case Property::SwitchMode: {
        ZrixOhmlaneSwitchModeEnum value{};
        check(op.write ? channel->put_SwitchMode(static_cast<ZrixOhmlaneSwitchModeEnum>(op.mode))
                       : channel->get_SwitchMode(&value),
              "SwitchMode");
        break;
      }
    }
  }

 private:
  zrix::ComPtr<IZrixOhmlane> driver;
  std::vector<zrix::ComPtr<IZrixOhmlaneChannel>> channels;
};

class DirectSide {
 public:
  explicit DirectSide(const std::string& resource) {
    driver.Initialize(resource, false, false, kOptions);
    for (int i = 1; i <= kChannels; ++i) channels.push_back(driver.Channels->get_Item(driver.Channels->get_Name(i)));
  }
  ~DirectSide() { driver.Close(); }
  void run(const Op& op) {
    LibOhmlaneChannel* channel = channels[static_cast<size_t>(op.channel)];
    switch (op.property) {
      case Property::Resistance: {
        double value = 0;
        op.write ? channel->put_Output(op.resistance) : channel->get_Output(&value);
        break;
      }
      case Property::Enabled: {
        bool value = false;
        op.write ? channel->put_Enabled(op.flag) : channel->get_Enabled(&value);
        break;
      }
      case Property::SwitchMode: {
        int32_t value = 0;
        op.write ? channel->put_SwitchMode(op.mode) : channel->get_SwitchMode(&value);
        break;
      }
    }
  }

 private:
  ImpOhmlane driver;
  std::vector<LibOhmlaneChannel*> channels;
};

// The transfers of an operation, in the session's node order: the cards by
// the channel's name, one after the other; then the modules on device
// channel 0: a read one module at a time, a write (as the driver writes) all
// modules' commands in one send before the first reply is read.
class BareSide {
 public:
  BareSide(const std::string& hostPort, const std::string& trpHost) : http(cardPrefixes(hostPort)), trp(trpHost) {}
  void run(const Op& op) {
    const std::string path = "CH" + std::to_string(100 * op.channel + 1) + "/" + leafOf(op.property);
    if (op.write) {
      http.put(path, valueOf(op), false);
    } else {
      for (const std::string& body : http.get(path, false)) bench::decodeZelm(body);
    }
    using bench::RawTrp;
    RawTrp::Command command;
    switch (op.property) {
      case Property::Resistance: command = op.write ? RawTrp::putOutput(op.resistance) : RawTrp::getOutput(); break;
      case Property::Enabled: command = op.write ? RawTrp::putEnabled(op.flag) : RawTrp::getEnabled(); break;
      case Property::SwitchMode: command = op.write ? RawTrp::putSwitchMode(op.mode) : RawTrp::getSwitchMode(); break;
    }
    if (op.write) {
      for (uint8_t slot : kSlots) trp.queue(slot, command);
      for (uint8_t slot : kSlots) trp.reply(slot, command);
    } else {
      for (uint8_t slot : kSlots) trp.exchange(slot, command);
    }
  }

 private:
  static std::vector<std::string> cardPrefixes(const std::string& hostPort) {
    std::vector<std::string> prefixes;
    for (int i = 1; i <= kCards; ++i) prefixes.push_back(hostPort + "/card/slot" + std::to_string(i) + "_1/ohmlane/channels/");
    return prefixes;
  }
  static const char* leafOf(Property property) {
    switch (property) {
      case Property::Resistance: return "resistance";
      case Property::Enabled: return "enabled";
      case Property::SwitchMode: return "switch_mode";
    }
    return "";
  }
  static zelm::Object valueOf(const Op& op) {
    switch (op.property) {
      case Property::Resistance: return zelm::Object(op.resistance);
      case Property::Enabled: return zelm::Object(op.flag);
      case Property::SwitchMode: return zelm::Object(op.mode);
    }
    return zelm::Object();
  }

  bench::BareCurl http;
  bench::RawTrp trp;
};

// Requests the card host answered and commands the TRP host answered while
// the body ran.
template <class Body>
std::pair<uint64_t, uint64_t> transfers(emulator::Installation& instruments, Body body) {
  const uint64_t http = instruments.pqm()->server().counters().requests;
  const uint64_t trp = instruments.trp()->stats().commands;
  body();
  return {instruments.pqm()->server().counters().requests - http, instruments.trp()->stats().commands - trp};
}

}  // namespace

int main() {
  try {
    std::vector<std::pair<std::string, emulator::PqmCard>> cards;
    for (int i = 1; i <= kCards; ++i) cards.push_back({"slot" + std::to_string(i) + "_1", emulator::PqmCard("PQM-2104", 1)});
    emulator::Installation instruments(cards, {3, 5, 7, 9});
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::vector<Op> ops = makeOps();
    std::vector<double> comRatios, directRatios, comToDirect;
    {
      ComSide com(instruments.resource());
      DirectSide direct(instruments.resource());
      BareSide bare(instruments.pqm()->hostPort(), instruments.trp()->address());
      // The untimed pass (also the warm-up): the same transfers on every side.
      const auto comTransfers = transfers(instruments, [&] { for (const Op& op : ops) com.run(op); });
      const auto directTransfers = transfers(instruments, [&] { for (const Op& op : ops) direct.run(op); });
      const auto bareTransfers = transfers(instruments, [&] { for (const Op& op : ops) bare.run(op); });
      if (comTransfers != bareTransfers || directTransfers != bareTransfers)
        throw std::runtime_error("the sides do not make the same transfers");
      std::printf("%d mixed channel operations on %d cards + %d TRP modules, batches of %d, %s;\n", kOps, kCards,
                  kModules, kBatch, kOptions);
      std::printf("each side makes %llu HTTP transfers and %llu TRP exchanges per pass\n",
                  static_cast<unsigned long long>(bareTransfers.first),
                  static_cast<unsigned long long>(bareTransfers.second));
      std::printf("%-6s %12s %17s %12s %10s %16s\n", "round", "COM ops/s", "ImpOhmlane ops/s", "bare ops/s", "COM/bare",
                  "ImpOhmlane/bare");
      for (int round = 1; round <= kRounds; ++round) {
        Clock::duration comTime{}, directTime{}, bareTime{};
        for (size_t start = 0; start < ops.size(); start += kBatch) {
          const size_t end = std::min(ops.size(), start + kBatch);
          auto timed = [&](auto& side, Clock::duration& total) {
            const auto begin = Clock::now();
            for (size_t i = start; i < end; ++i) side.run(ops[i]);
            total += Clock::now() - begin;
          };
          timed(com, comTime);
          timed(direct, directTime);
          timed(bare, bareTime);
        }
        const double comSeconds = std::chrono::duration<double>(comTime).count();
        const double directSeconds = std::chrono::duration<double>(directTime).count();
        const double bareSeconds = std::chrono::duration<double>(bareTime).count();
        comRatios.push_back(comSeconds / bareSeconds);
        directRatios.push_back(directSeconds / bareSeconds);
        comToDirect.push_back(comSeconds / directSeconds);
        std::printf("%-6d %12.0f %17.0f %12.0f %10.3f %16.3f\n", round, kOps / comSeconds, kOps / directSeconds,
                    kOps / bareSeconds, comRatios.back(), directRatios.back());
      }
    }
    CoUninitialize();
    std::printf("median ratios: COM / bare %.3f, ImpOhmlane / bare %.3f, COM / ImpOhmlane %.3f\n",
                bench::medianOf(comRatios), bench::medianOf(directRatios), bench::medianOf(comToDirect));
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
