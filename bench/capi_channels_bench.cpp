// The fixed cost of a C API channel attribute, and how it grows with the
// channels of a session. Sessions of 64, 640 and 6,336 channels (1, 10 and
// 99 emulated PQM cards of 64 channels each, opened over HTTP and then
// switched into simulation, so that no call reaches an instrument):
//  - ZrixOhmlane_GetAttributeViReal64 / SetAttributeViReal64 of the output
//    of the session's last channel, by its name;
//  - next to the COM member the C API ends in, IZrixOhmlaneChannel
//    get_Output / put_Output on that channel of a driver object of the same
//    library on the same resource, also simulating, with the channel taken
//    once (what a COM client does).
// All twelve run interleaved in one run. Prints the time per call, the ratio
// C API / COM member for each size (target: 2 or below) and the ratio of the
// largest session's C API cost to the smallest's (target: 1.2 or below).
// Option: --seconds=S for the whole measurement (default 3).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ZrixOhmlane.h"
#include "bench_support.h"
#include "capi/ZrixOhmlane.h"
#include "emulator/installation.h"
#include "platform/com/runtime.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

constexpr unsigned kChannelsPerCard = 64;
const int kCards[] = {1, 10, 99};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// One emulated installation with a C session and a COM driver object on it,
// both simulating after Initialize.
class SimulatedSession {
 public:
  explicit SimulatedSession(int cards) : instruments(makeCards(cards), {}) {
    const std::string resource = instruments.httpResource();
    check(ZrixOhmlane_InitWithOptions(const_cast<ViChar*>(resource.c_str()), VI_FALSE, VI_FALSE, "Cache=false",
                                      &vi) == VI_SUCCESS,
          "C init");
    check(ZrixOhmlane_SetAttributeViBoolean(vi, "", IVI_ATTR_SIMULATE, VI_TRUE) == VI_SUCCESS, "C simulate");
    check(ZrixOhmlane_GetAttributeViInt32(vi, "", ZRIXOHMLANE_ATTR_CHANNEL_COUNT, &count) == VI_SUCCESS, "C count");
    check(count == static_cast<ViInt32>(cards * kChannelsPerCard), "channel count");
    char name[64] = {};
    check(ZrixOhmlane_GetChannelName(vi, count, sizeof name, name) == VI_SUCCESS, "C channel name");
    last = name;

    zrix::ComPtr<IClassFactory> factory;
    check(DllGetClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, factory.putVoid()) == S_OK, "class factory");
    check(factory->CreateInstance(nullptr, IID_IZrixOhmlane, driver.putVoid()) == S_OK, "driver object");
    check(driver->Initialize(zrix::Bstr(resource.c_str()).get(), VARIANT_FALSE, VARIANT_FALSE,
                             zrix::Bstr("Cache=false").get()) == S_OK,
          "COM init");
    zrix::ComPtr<IIviDriverOperation> operation;
    check(driver->get_DriverOperation(operation.put()) == S_OK, "operation");
    check(operation->put_Simulate(VARIANT_TRUE) == S_OK, "COM simulate");
    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    check(driver->get_Channels(channels.put()) == S_OK, "channels");
    check(channels->get_Item(zrix::Bstr(last.c_str()).get(), channel.put()) == S_OK, "COM channel");
  }
  ~SimulatedSession() {
    channel.reset();
    driver->Close();
    driver.reset();
    ZrixOhmlane_close(vi);
  }
  SimulatedSession(const SimulatedSession&) = delete;
  SimulatedSession& operator=(const SimulatedSession&) = delete;

  void capiRead() {
    ViReal64 value = 0;
    check(ZrixOhmlane_GetAttributeViReal64(vi, last.c_str(), ZRIXOHMLANE_ATTR_OUTPUT, &value) == VI_SUCCESS,
          "C read");
  }
  void capiWrite() {
    check(ZrixOhmlane_SetAttributeViReal64(vi, last.c_str(), ZRIXOHMLANE_ATTR_OUTPUT, 470.0) == VI_SUCCESS,
          "C write");
  }
  void comRead() {
    double value = 0;
    check(channel->get_Output(&value) == S_OK, "COM read");
  }
  void comWrite() { check(channel->put_Output(470.0) == S_OK, "COM write"); }

  ViInt32 count = 0;

 private:
  static std::vector<std::pair<std::string, emulator::PqmCard>> makeCards(int cards) {
    std::vector<std::pair<std::string, emulator::PqmCard>> list;
    for (int k = 1; k <= cards; ++k) {
      list.emplace_back("slot" + std::to_string(k) + "_1", emulator::PqmCard("PQM-2104", kChannelsPerCard));
    }
    return list;
  }

  emulator::Installation instruments;
  ViSession vi = 0;
  std::string last;
  zrix::ComPtr<IZrixOhmlane> driver;
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
  }
  try {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::vector<std::unique_ptr<SimulatedSession>> sessions;
    std::vector<std::function<void()>> bodies;
    for (int cards : kCards) {
      sessions.push_back(std::make_unique<SimulatedSession>(cards));
      SimulatedSession* s = sessions.back().get();
      bodies.push_back([s] { s->capiRead(); });
      bodies.push_back([s] { s->comRead(); });
      bodies.push_back([s] { s->capiWrite(); });
      bodies.push_back([s] { s->comWrite(); });
    }
    const std::vector<double> m = bench::measureAll(bodies, seconds, 50, 100);
    for (size_t k = 0; k < sessions.size(); ++k) {
      const double* row = &m[4 * k];
      std::printf("%5d channels   read: C API %7.3f us  COM %7.3f us  ratio %5.2f   "
                  "write: C API %7.3f us  COM %7.3f us  ratio %5.2f\n",
                  sessions[k]->count, row[0], row[1], row[0] / row[1], row[2], row[3], row[2] / row[3]);
    }
    const size_t lastRow = 4 * (sessions.size() - 1);
    std::printf("C API %d channels / %d channels:   read %5.2f   write %5.2f\n", sessions.back()->count,
                sessions.front()->count, m[lastRow] / m[0], m[lastRow + 2] / m[2]);
    std::printf("targets: C API / COM 2 or below; largest / smallest session 1.2 or below\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capi_channels_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
