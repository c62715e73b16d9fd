// One put_Output plus get_Output pair through the COM server, against the
// emulator, next to the same pair through the instrument object ImpOhmlane
// that the server calls (on a TRP module and on an HTTP card); and simulated
// get_Output calls per second through the server, next to reading a stored
// double through a virtual call. Prints the times and the ratios (target
// on the wire: 1.1 or below).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZrixOhmlane.h"
#include "bench_support.h"
#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"
#include "platform/com/com.h"
#include "platform/com/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Medians {
  double driver;
  double bare;
};

// Median time per call of each body in microseconds, in alternating
// batches, so that a change of machine load affects both alike.
Medians measure(const std::function<void()>& driver, const std::function<void()>& bare, double seconds, int batch) {
  for (int i = 0; i < 200; ++i) {
    driver();
    bare();
  }
  auto time = [batch](const std::function<void()>& body) {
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

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string(what) + " failed");
}

zrix::ComPtr<IZrixOhmlane> createDriver() {
  static auto getClassObject = [] {
    void* module = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
    if (module == nullptr) throw std::runtime_error(::dlerror());
    return reinterpret_cast<HRESULT (*)(REFCLSID, REFIID, void**)>(::dlsym(module, "DllGetClassObject"));
  }();
  zrix::ComPtr<IClassFactory> factory;
  check(getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(factory.put())),
        "DllGetClassObject");
  zrix::ComPtr<IZrixOhmlane> driver;
  check(factory->CreateInstance(nullptr, IID_IZrixOhmlane, reinterpret_cast<void**>(driver.put())), "CreateInstance");
  return driver;
}

// The pair on CH1 of a COM driver session.
class ComPair {
 public:
  ComPair(const std::string& resource, const std::string& options) : driver(createDriver()) {
    check(driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE, zrix::Bstr(options).get()),
          "Initialize");
    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    check(driver->get_Channels(channels.put()), "get_Channels");
    check(channels->get_Item(zrix::Bstr("CH1").get(), channel.put()), "get_Item");
  }
  ~ComPair() { driver->Close(); }
  ComPair(const ComPair&) = delete;
  ComPair& operator=(const ComPair&) = delete;

  void pair(double value) {
    check(channel->put_Output(value), "put_Output");
    double read = 0;
    check(channel->get_Output(&read), "get_Output");
    if (read != value) throw std::runtime_error("COM read back another value");
  }
  double get() {
    double read = 0;
    check(channel->get_Output(&read), "get_Output");
    return read;
  }

 private:
  zrix::ComPtr<IZrixOhmlane> driver;
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
};


// The bare form of a stored value read: a virtual call that copies it.
struct Stored {
  virtual ~Stored() = default;
  virtual int get(double* out) {
    *out = value;
    return 0;
  }
  double value = 16383.0;
};

}  // namespace

int main() {
  CoInitializeEx(nullptr, 0);
  try {
    emulator::Installation instruments({{"slot1_1", emulator::PqmCard("PQM-2104", 1)}}, {3});
    double value = 100.0;
    auto next = [&] { return value += 0.5; };
    for (const auto& [transport, resource] :
         {std::pair<const char*, std::string>{"TRP", instruments.trpResource()}, {"HTTP", instruments.httpResource()}}) {
      Medians m{1e300, 1e300};
      for (int round = 0; round < 3; ++round) {
        ComPair com(resource, "");
        bench::ImpOhmlanePair imp(resource);
        m = best(m, measure([&] { com.pair(next()); }, [&] { imp.pair(next()); }, 1.0, 50));
      }
      std::printf("%-5s COM %8.1f us   ImpOhmlane %8.1f us   ratio %.3f (target 1.1 or below)\n", transport, m.driver,
                  m.bare, m.driver / m.bare);
    }
    ComPair simulated("TCPIP0::127.0.0.1::INSTR", "Simulate=true, DriverSetup=Model=PQM-2104");
    Stored stored;
    Stored* bare = &stored;
    double sink = 0;
    const Medians m = measure([&] { sink += simulated.get(); }, [&] { double v; bare->get(&v); sink += v; }, 1.0, 2000);
    std::printf("simulated get_Output: %.0f calls/s through COM (%.3f us), bare stored read %.4f us, ratio %.1f\n",
                1e6 / m.driver, m.driver, m.bare, m.driver / m.bare);
    if (sink == 0) std::printf("\n");
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  CoUninitialize();
  return 0;
}
