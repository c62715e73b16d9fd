// ohmlane_hello.cpp: create the driver by its ProgID, set and read one channel.
//   ohmlane_hello [RESOURCE [OPTIONS]]    (no arguments: a simulated tr3300-5500)
#include <cstdio>
#include <string>

#include "ZrixOhmlane.h"           // the driver's interfaces (and platform/com/com.h)
#include "platform/com/runtime.h"  // CoInitializeEx, CLSIDFromProgID, CoCreateInstance

// True for a failed call, printed with the text of its error information.
static bool failed(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return false;
  zrix::ComPtr<IErrorInfo> info;
  zrix::Bstr text;
  if (GetErrorInfo(0, info.put()) == S_OK) info->GetDescription(text.put());
  std::fprintf(stderr, "%s failed: 0x%08X %s\n", what, static_cast<unsigned>(hr), text.utf8().c_str());
  return true;
}

int main(int argc, char** argv) {
  const std::string resource = argc > 1 ? argv[1] : "TCPIP0::192.168.1.20::INSTR";
  const std::string options = argc > 2 ? argv[2] : argc > 1 ? "" : "Simulate=true";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  CLSID clsid{};
  zrix::ComPtr<IZrixOhmlane> driver;
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
  zrix::Bstr name;
  double ohms = 0;
  bool ok = !failed(CLSIDFromProgID(u"ZrixOhmlane.ZrixOhmlane", &clsid), "CLSIDFromProgID") &&
            !failed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZrixOhmlane, driver.putVoid()),
                    "CoCreateInstance") &&
            !failed(driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE,
                                       zrix::Bstr(options).get()),
                    "Initialize");
  if (ok) {
    ok = !failed(driver->get_Channels(channels.put()), "Channels") &&
         !failed(channels->get_Name(1, name.put()), "Channels.Name(1)") &&
         !failed(channels->get_Item(name.get(), channel.put()), "Channels.Item") &&
         !failed(channel->put_Output(1500.25), "put_Output") && !failed(channel->get_Output(&ohms), "get_Output");
    if (ok) std::printf("%s on %s: %.2f ohm\n", name.utf8().c_str(), resource.c_str(), ohms);
    ok = !failed(driver->Close(), "Close") && ok;
  }
  channel.reset();
  channels.reset();
  driver.reset();
  CoUninitialize();
  return ok ? 0 : 1;
}
