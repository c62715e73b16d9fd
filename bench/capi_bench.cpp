// ZrixOhmlane_GetAttributeViReal64 of CH1's output through the C API next to
// the same property read through the COM channel interface of a driver
// object of the same library (IZrixOhmlaneChannel::get_Output on a channel
// taken once), in simulation and on emulated hosts (a PQM card over HTTP
// and a TRP module, without the reply cache). On the emulated hosts both
// also run next to the end-to-end bare baseline of the same exchange: the
// TRP command written by hand on a socket with TCP_NODELAY, one request at a
// time, or the same request bytes sent by a libcurl easy handle on a kept
// connection; and the same three for ZrixOhmlane_SetAttributeViReal64 and
// put_Output. The bodies run in alternating batches; prints the time per
// call and the ratios (targets: C API / COM 1.2 or below on the emulator,
// C API / bare 1.1 or below).
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZrixOhmlane.h"
#include "bench_support.h"
#include "capi/ZrixOhmlane.h"
#include "emulator/installation.h"
#include "platform/com/runtime.h"
#include "raw_trp.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// The bare read and write of CH1's output on the same instrument; empty in
// simulation.
struct Bare {
  std::function<void()> read;
  std::function<void(double)> write;
};

void row(const char* label, const char* what, const std::vector<double>& m) {
  std::printf("%-10s %-5s C API %8.2f us   COM channel %8.2f us", label, what, m[0], m[1]);
  if (m.size() > 2) {
    std::printf("   bare %8.2f us   C API/COM %.3f   C API/bare %.3f   COM/bare %.3f\n", m[2], m[0] / m[1],
                m[0] / m[2], m[1] / m[2]);
  } else {
    std::printf("   ratio %.3f\n", m[0] / m[1]);
  }
}

// One C session and one COM driver object on the same resource.
void compare(const char* label, const std::string& resource, const char* options, const Bare& bare) {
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
  std::vector<std::function<void()>> reads = {
      [&] {
        if (ZrixOhmlane_GetAttributeViReal64(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, &value) != VI_SUCCESS)
          throw std::runtime_error("C read");
      },
      [&] {
        if (channel->get_Output(&value) != S_OK) throw std::runtime_error("COM read");
      }};
  if (bare.read) reads.push_back(bare.read);
  row(label, "read", bench::measureAll(reads, 2.0, 50, 100));

  if (bare.write) {
    double next = 100.0;
    const std::vector<double> m = bench::measureAll(
        {[&] {
           if (ZrixOhmlane_SetAttributeViReal64(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, next += 0.5) != VI_SUCCESS)
             throw std::runtime_error("C write");
         },
         [&] {
           if (channel->put_Output(next += 0.5) != S_OK) throw std::runtime_error("COM write");
         },
         [&] { bare.write(next += 0.5); }},
        2.0, 50, 100);
    row(label, "write", m);
  }
  channel.reset();
  channels.reset();
  driver->Close();
  ZrixOhmlane_close(vi);
}

}  // namespace

int main() {
  try {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    compare("simulated", "TCPIP0::127.0.0.1::INSTR", "Simulate=true", Bare{});
    emulator::Installation instruments({{"slot1_1", emulator::PqmCard("PQM-2104", 1)}}, {3});
    {
      bench::BareCurl curl({instruments.pqm()->hostPort() + "/card/slot1_1/ohmlane/channels/"});
      compare("HTTP card", instruments.httpResource(), "Cache=false",
              Bare{[&] { bench::decodeZelm(curl.get("CH1/resistance", false).front()).asReal(); },
                   [&](double ohms) { curl.put("CH1/resistance", zelm::Object(ohms), false); }});
    }
    {
      bench::RawTrp raw(instruments.trp()->address());
      compare("TRP module", instruments.trpResource(), "",
              Bare{[&] { bench::RawTrp::outputOf(raw.exchange(3, bench::RawTrp::getOutput())); },
                   [&](double ohms) { raw.exchange(3, bench::RawTrp::putOutput(ohms)); }});
    }
    std::printf("targets: C API / COM 1.2 or below on the emulator, C API / bare 1.1 or below\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capi_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
