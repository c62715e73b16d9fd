// One put_Output plus get_Output pair through the COM server, against the
// emulator, next to the same pair through the instrument object ImpOhmlane
// that the server calls, and next to the end-to-end bare baseline of the
// same two exchanges (on a TRP module the two commands written by hand on a
// socket with TCP_NODELAY, one request at a time; on an HTTP card the same
// PUT and GET bytes from a libcurl easy handle on a kept connection), all
// three in alternating batches; and simulated get_Output calls per second
// through the server, next to reading a stored double through a virtual
// call. Prints the times and the ratios (target on the wire: 1.1 or below).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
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
    const std::string card = instruments.pqm()->hostPort() + "/card/slot1_1/ohmlane/channels/";
    for (const auto& [transport, resource] :
         {std::pair<const char*, std::string>{"TRP", instruments.trpResource()}, {"HTTP", instruments.httpResource()}}) {
      // Each round gets fresh sessions and connections; each side keeps its
      // best round.
      std::vector<double> m(3, 1e300);  // COM, ImpOhmlane, bare
      for (int round = 0; round < 3; ++round) {
        ComPair com(resource, "");
        bench::ImpOhmlanePair imp(resource);
        std::function<void()> bare;
        std::unique_ptr<bench::RawTrp> raw;
        std::unique_ptr<bench::BareCurl> curl;
        if (std::string(transport) == "TRP") {
          raw = std::make_unique<bench::RawTrp>(instruments.trp()->address());
          bare = [&] {
            const double set = next();
            raw->exchange(3, bench::RawTrp::putOutput(set));
            if (bench::RawTrp::outputOf(raw->exchange(3, bench::RawTrp::getOutput())) != set)
              throw std::runtime_error("bare read back another value");
          };
        } else {
          curl = std::make_unique<bench::BareCurl>(std::vector<std::string>{card});
          bare = [&] {
            const double set = next();
            curl->put("CH1/resistance", zelm::Object(set), false);
            if (bench::decodeZelm(curl->get("CH1/resistance", false).front()).asReal() != set)
              throw std::runtime_error("bare read back another value");
          };
        }
        const std::vector<double> r =
            bench::measureAll({[&] { com.pair(next()); }, [&] { imp.pair(next()); }, bare}, 1.0, 50, 200);
        for (size_t k = 0; k < m.size(); ++k) m[k] = std::min(m[k], r[k]);
      }
      std::printf("%-5s COM %8.1f us   ImpOhmlane %8.1f us   bare %8.1f us   COM/ImpOhmlane %.3f   COM/bare %.3f   "
                  "ImpOhmlane/bare %.3f (target 1.1 or below)\n",
                  transport, m[0], m[1], m[2], m[0] / m[1], m[0] / m[2], m[1] / m[2]);
    }
    ComPair simulated("TCPIP0::127.0.0.1::INSTR", "Simulate=true, DriverSetup=Model=PQM-2104");
    Stored stored;
    Stored* bare = &stored;
    double sink = 0;
    const bench::Medians m =
        bench::measure([&] { sink += simulated.get(); }, [&] { double v; bare->get(&v); sink += v; }, 1.0, 2000, 200);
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
