// A session of four PQM cards over HTTP and four tr3300-5500 modules over
// TRP, emulated in-process on loopback, driven two ways at once: through the
// COM server (the driver object created by its class factory, its channel
// objects) and through the instrument object ImpOhmlane on its own, each with
// its own session on the same emulated instruments (one channel per card:
// a channel operation reaches every module, and the one-channel TRP modules
// refuse the device channels of further card channels). A fixed, seeded list of
// 1,000 channel reads and writes (resistance, enabled state, switch mode)
// runs on both in alternating batches, so that a change of machine load
// touches both alike. Prints operations per second of each side per round,
// the ratio of COM time to ImpOhmlane time and its median.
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
#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"
#include "platform/com/com.h"
#include "platform/com/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCards = 4;
constexpr int kModules = 4;
constexpr int kChannels = kCards + kModules;
constexpr int kOps = 1000;
constexpr int kBatch = 50;
constexpr int kRounds = 5;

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
    check(driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE, zrix::Bstr("").get()),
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
    driver.Initialize(resource, false, false, "");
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

}  // namespace

int main() {
  try {
    std::vector<std::pair<std::string, emulator::PqmCard>> cards;
    for (int i = 1; i <= kCards; ++i) cards.push_back({"slot" + std::to_string(i) + "_1", emulator::PqmCard("PQM-2104", 1)});
    emulator::Installation instruments(cards, {3, 5, 7, 9});
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::vector<Op> ops = makeOps();
    std::vector<double> ratios;
    {
      ComSide com(instruments.resource());
      DirectSide direct(instruments.resource());
      for (const Op& op : ops) com.run(op), direct.run(op);  // warm-up
      std::printf("%d mixed channel operations on %d cards + %d TRP modules, batches of %d\n", kOps, kCards, kModules,
                  kBatch);
      std::printf("%-6s %16s %16s %8s\n", "round", "COM ops/s", "ImpOhmlane ops/s", "ratio");
      for (int round = 1; round <= kRounds; ++round) {
        Clock::duration comTime{}, directTime{};
        for (size_t start = 0; start < ops.size(); start += kBatch) {
          const size_t end = std::min(ops.size(), start + kBatch);
          auto begin = Clock::now();
          for (size_t i = start; i < end; ++i) com.run(ops[i]);
          comTime += Clock::now() - begin;
          begin = Clock::now();
          for (size_t i = start; i < end; ++i) direct.run(ops[i]);
          directTime += Clock::now() - begin;
        }
        const double comSeconds = std::chrono::duration<double>(comTime).count();
        const double directSeconds = std::chrono::duration<double>(directTime).count();
        ratios.push_back(comSeconds / directSeconds);
        std::printf("%-6d %16.0f %16.0f %8.3f\n", round, kOps / comSeconds, kOps / directSeconds, ratios.back());
      }
    }
    CoUninitialize();
    std::sort(ratios.begin(), ratios.end());
    std::printf("median ratio COM / ImpOhmlane: %.3f\n", ratios[ratios.size() / 2]);
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
