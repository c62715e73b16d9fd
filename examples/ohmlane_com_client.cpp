// A COM client of the driver: create ZrixOhmlane by its ProgID through the
// registry, show its identity, initialise it on a resource, work on its
// channels, query the instrument errors, show the error information of a
// failed call, and close.
//
//   ohmlane_com_client [RESOURCE [OPTIONS]]
//
// The server must be registered first, for instance for this user:
//   zrix-regsvr --user /usr/local/lib/libZrixOhmlane_64.so
// Without arguments the client starts an emulated PQM card and an emulated
// tr3300-5500 module on loopback addresses and uses both.
#include <cstdio>
#include <memory>
#include <utility>
#include <string>

#include "ZrixOhmlane.h"
#include "emulator/installation.h"
#include "platform/com/com.h"
#include "platform/com/runtime.h"

namespace {

// Prints a failed call with the thread's error information.
HRESULT check(HRESULT hr, const char* what) {
  if (hr == S_OK) {
    return hr;
  }
  std::string text = "(no error information)";
  zrix::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    BSTR description = nullptr;
    info->GetDescription(&description);
    text = zrix::utf8FromBstr(description);
    SysFreeString(description);
  }
  std::printf("  %s: error 0x%08X: %s\n", what, static_cast<unsigned>(hr), text.c_str());
  return hr;
}

int run(const std::string& resource, const std::string& options) {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(u"ZrixOhmlane.ZrixOhmlane", &clsid))) {
    std::fprintf(stderr, "ZrixOhmlane.ZrixOhmlane is not registered (see zrix-regsvr)\n");
    return 1;
  }
  zrix::ComPtr<IZrixOhmlane> driver;
  if (FAILED(check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZrixOhmlane,
                                    reinterpret_cast<void**>(driver.put())),
                   "CoCreateInstance"))) {
    return 1;
  }
  if (FAILED(check(driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE,
                                      zrix::Bstr(options).get()),
                   "Initialize"))) {
    return 1;
  }
  zrix::ComPtr<IIviDriverIdentity> identity;
  driver->get_Identity(identity.put());
  // The driver's own identity (it answers before Initialize too).
  const std::pair<const char*, HRESULT (IIviDriverIdentity::*)(BSTR*)> texts[] = {
      {"Identifier", &IIviDriverIdentity::get_Identifier},
      {"Vendor", &IIviDriverIdentity::get_Vendor},
      {"Description", &IIviDriverIdentity::get_Description},
      {"Revision", &IIviDriverIdentity::get_Revision},
      {"Supported models", &IIviDriverIdentity::get_SupportedInstrumentModels},
      {"Instrument manufacturer", &IIviDriverIdentity::get_InstrumentManufacturer},
      {"Instrument firmware revision", &IIviDriverIdentity::get_InstrumentFirmwareRevision}};
  for (const auto& [label, member] : texts) {
    BSTR text = nullptr;
    if (check((identity.get()->*member)(&text), label) == S_OK) {
      std::printf("%s: %s\n", label, zrix::utf8FromBstr(text).c_str());
      SysFreeString(text);
    }
  }
  BSTR model = nullptr;
  if (check(identity->get_InstrumentModel(&model), "InstrumentModel") == S_OK) {
    std::printf("%s: models %s\n", resource.c_str(), zrix::utf8FromBstr(model).c_str());
    SysFreeString(model);
  }

  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  driver->get_Channels(channels.put());
  LONG count = 0;
  check(channels->get_Count(&count), "Channels.Count");
  std::printf("%ld channels\n", static_cast<long>(count));
  for (LONG i = 1; i <= count; ++i) {
    BSTR name = nullptr;
    if (check(channels->get_Name(i, &name), "Channels.Name") != S_OK) continue;
    zrix::ComPtr<IZrixOhmlaneChannel> channel;
    if (check(channels->get_Item(name, channel.put()), "Channels.Item") == S_OK) {
      const double wanted = 1000.0 * static_cast<double>(i) + 0.5;
      check(channel->put_Output(wanted), "put_Output");
      check(channel->put_Enabled(VARIANT_TRUE), "put_Enabled");
      double resistance = 0;
      VARIANT_BOOL enabled = VARIANT_FALSE;
      check(channel->get_Output(&resistance), "get_Output");
      check(channel->get_Enabled(&enabled), "get_Enabled");
      std::printf("%s: %.2f ohm, %s\n", zrix::utf8FromBstr(name).c_str(), resistance,
                  enabled ? "enabled" : "disabled");
      // Bus connections exist on PQM cards only: on a TRP module the call fails
      // and its error information says why.
      VARIANT_BOOL bus = VARIANT_FALSE;
      if (check(channel->get_BusConnection(&bus), "get_BusConnection") == S_OK) {
        std::printf("%s: bus %s\n", zrix::utf8FromBstr(name).c_str(), bus ? "connected" : "open");
      }
    }
    SysFreeString(name);
  }

  // A call that fails: no channel of this name.
  zrix::ComPtr<IZrixOhmlaneChannel> missing;
  check(channels->get_Item(zrix::Bstr("CH999").get(), missing.put()), "Channels.Item(\"CH999\")");

  // The next error of the session or of the instruments' error queues.
  zrix::ComPtr<IIviDriverUtility> utility;
  driver->get_Utility(utility.put());
  LONG code = 0;
  BSTR message = nullptr;
  if (check(utility->ErrorQuery(&code, &message), "ErrorQuery") == S_OK) {
    std::printf("ErrorQuery: %ld, %s\n", static_cast<long>(code), zrix::utf8FromBstr(message).c_str());
  }
  SysFreeString(message);

  check(driver->Close(), "Close");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<emulator::Installation> emulated;
  std::string resource = argc > 1 ? argv[1] : "";
  const std::string options = argc > 2 ? argv[2] : "";
  if (resource.empty()) {
    emulated = std::make_unique<emulator::Installation>(
        std::vector<std::pair<std::string, emulator::PqmCard>>{{"slot1_1", emulator::PqmCard("PQM-2104", 2)}},
        std::vector<int>{3});
    resource = emulated->resource();
  }
  CoInitializeEx(nullptr, 0);
  const int status = run(resource, options);
  CoUninitialize();
  return status;
}
