// The demo's COM section: the driver as a COM client uses it. The server
// libZrixOhmlane_64.so is registered (into a registry of the demo's own,
// so the user's stays untouched; `zrix-regsvr --user` does the same for
// real), created by its ProgID and initialised on the TRP modules; it shows
// the driver's inherent identity, the instrument's identity, a channel, an
// error query and the error information of a refused call.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ZrixOhmlane.h"
#include "demo/notes.h"
#include "ivi_inherent.h"
#include "platform/com/com.h"
#include "platform/com/runtime.h"

namespace demo {
namespace {

// The thread's error information after a failed call.
std::string errorText() {
  zrix::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return "(no error information)";
  zrix::Bstr text;
  info->GetDescription(text.put());
  return text.utf8();
}

std::string result(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return FAILED(hr) ? std::string(code) + " " + errorText() : std::string(code);
}

template <typename I>
void text(const char* label, I* object, HRESULT (I::*member)(BSTR*)) {
  zrix::Bstr value;
  const HRESULT hr = (object->*member)(value.put());
  std::printf("  %-38s %s\n", label, SUCCEEDED(hr) ? value.utf8().c_str() : result(hr).c_str());
}

// Registers the server in a registry below `root`, as zrix-regsvr would.
bool registerServer(const std::filesystem::path& root) {
  ::setenv("ZRIX_REGISTRY_ROOT", root.c_str(), 1);
  void* module = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
  if (module == nullptr) {
    std::printf("  cannot load %s: %s\n", ZRIX_OHMLANE_SERVER, ::dlerror());
    return false;
  }
  auto registerFunction = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
  const HRESULT hr = registerFunction ? registerFunction() : E_FAIL;
  if (FAILED(hr)) std::printf("  registration failed: %s\n", result(hr).c_str());
  return SUCCEEDED(hr);
}

}  // namespace

void showComClient(emulator::Installation& instruments) {
  std::printf("\nThe driver through COM (ProgID ZrixOhmlane.ZrixOhmlane):\n");
  std::string pattern = (std::filesystem::temp_directory_path() / "ohmlane-demo-registry-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr || !registerServer(pattern)) return;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    CLSID clsid{};
    zrix::ComPtr<IZrixOhmlane> driver;
    HRESULT hr = CLSIDFromProgID(u"ZrixOhmlane.ZrixOhmlane", &clsid);
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZrixOhmlane,
                            reinterpret_cast<void**>(driver.put()));
    }
    if (FAILED(hr)) {
      std::printf("  cannot create the driver: %s\n", result(hr).c_str());
    } else {
      zrix::ComPtr<IIviDriverIdentity> identity;
      driver->get_Identity(identity.put());
      // The driver's own identity answers before Initialize.
      text("Identifier", identity.get(), &IIviDriverIdentity::get_Identifier);
      text("Vendor", identity.get(), &IIviDriverIdentity::get_Vendor);
      text("Description", identity.get(), &IIviDriverIdentity::get_Description);
      text("Revision", identity.get(), &IIviDriverIdentity::get_Revision);
      text("Supported models", identity.get(), &IIviDriverIdentity::get_SupportedInstrumentModels);

      const std::string resource = instruments.trpResource();
      hr = driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_TRUE, zrix::Bstr("").get());
      std::printf("  %-38s %s\n", ("Initialize " + resource + ", reset").c_str(), result(hr).c_str());
      if (SUCCEEDED(hr)) {
        text("Instrument manufacturer", identity.get(), &IIviDriverIdentity::get_InstrumentManufacturer);
        text("Instrument model", identity.get(), &IIviDriverIdentity::get_InstrumentModel);
        text("Instrument firmware revision", identity.get(), &IIviDriverIdentity::get_InstrumentFirmwareRevision);

        zrix::ComPtr<IZrixOhmlaneChannels> channels;
        zrix::ComPtr<IZrixOhmlaneChannel> channel;
        LONG count = 0;
        driver->get_Channels(channels.put());
        channels->get_Count(&count);
        hr = channels->get_Item(zrix::Bstr("CH1").get(), channel.put());
        double output = 0;
        if (SUCCEEDED(hr)) hr = channel->put_Output(2200.0);
        if (SUCCEEDED(hr)) hr = channel->get_Output(&output);
        std::printf("  %-38s %s\n", ("CH1 of " + std::to_string(count) + " channels, Output := 2200").c_str(),
                    SUCCEEDED(hr) ? ohms(output).c_str() : result(hr).c_str());

        zrix::ComPtr<IIviDriverUtility> utility;
        driver->get_Utility(utility.put());
        LONG code = 0;
        zrix::Bstr message;
        hr = utility->ErrorQuery(&code, message.put());
        std::printf("  %-38s %s\n", "ErrorQuery",
                    SUCCEEDED(hr) ? (std::to_string(code) + ", " + message.utf8()).c_str() : result(hr).c_str());
        std::printf("  %-38s %s\n", "LockObject (not supported)", result(utility->LockObject()).c_str());
        std::printf("  %-38s %s\n", "Close", result(driver->Close()).c_str());
      }
    }
  }
  CoUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  ::unsetenv("ZRIX_REGISTRY_ROOT");
}

}  // namespace demo
