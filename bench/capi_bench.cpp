// ZrixOhmlane_GetAttributeViReal64 of CH1's output through the C API next to
// the same property read through the COM channel interface of a driver
// object of the same library (IZrixOhmlaneChannel::get_Output on a channel
// taken once), in simulation and on emulated hosts (a PQM card over HTTP
// and a TRP module, without the reply cache). The two run in alternating
// batches; prints the time per read and the ratio (target: 1.2 or below on
// the emulator).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZrixOhmlane.h"
#include "capi/ZrixOhmlane.h"
#include "emulator/installation.h"
#include "platform/com/runtime.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

using Clock = std::chrono::steady_clock;

struct Medians {
  double capi;
  double com;
};

Medians measure(const std::function<void()>& capi, const std::function<void()>& com, double seconds) {
  for (int i = 0; i < 100; ++i) {
    capi();
    com();
  }
  constexpr int batch = 50;
  auto time = [](const std::function<void()>& body) {
    const auto begin = Clock::now();
    for (int i = 0; i < batch; ++i) body();
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / batch;
  };
  std::vector<double> capiBatches, comBatches;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end || capiBatches.size() < 9) {
    capiBatches.push_back(time(capi));
    comBatches.push_back(time(com));
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return Medians{median(capiBatches), median(comBatches)};
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// One C session and one COM driver object on the same resource.
void compare(const char* label, const std::string& resource, const char* options) {
  ViSession vi = 0;
  check(ZrixOhmlane_InitWithOptions(const_cast<ViChar*>(resource.c_str()), VI_FALSE, VI_FALSE, options, &vi) ==
            VI_SUCCESS,
        "C init");
  zrix::ComPtr<IClassFactory> factory;
  check(DllGetClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, factory.putVoid()) == S_OK, "class factory");
  zrix::ComPtr<IZrixOhmlane> driver;
  check(factory->CreateInstance(nullptr, IID_IZrixOhmlane, driver.putVoid()) == S_OK, "driver object");
  zrix::Bstr name("CH1");
  zrix::Bstr bresource(resource.c_str());
  zrix::Bstr boptions(options);
  check(driver->Initialize(bresource.get(), 0, 0, boptions.get()) == S_OK, "COM init");
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  check(driver->get_Channels(channels.put()) == S_OK, "channels");
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
  check(channels->get_Item(name.get(), channel.put()) == S_OK, "CH1");

  double value = 0;
  const Medians m = measure(
      [&] {
        if (ZrixOhmlane_GetAttributeViReal64(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, &value) != VI_SUCCESS)
          throw std::runtime_error("C read");
      },
      [&] {
        if (channel->get_Output(&value) != S_OK) throw std::runtime_error("COM read");
      },
      2.0);
  std::printf("%-10s C API %8.2f us   COM channel %8.2f us   ratio %.3f\n", label, m.capi, m.com, m.capi / m.com);
  channel.reset();
  channels.reset();
  driver->Close();
  ZrixOhmlane_close(vi);
}

}  // namespace

int main() {
  try {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    compare("simulated", "TCPIP0::127.0.0.1::INSTR", "Simulate=true");
    emulator::Installation instruments({{"slot1_1", emulator::PqmCard("PQM-2104", 1)}}, {3});
    compare("HTTP card", instruments.httpResource(), "Cache=false");
    compare("TRP module", instruments.trpResource(), "");
    std::printf("target: 1.2 or below on the emulator\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capi_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
