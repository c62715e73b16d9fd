// A driver session as a test program would write it: open the instrument
// object on a resource descriptor, find a channel by name, set and read its
// properties, and close. Every driver call either succeeds or throws
// Haldor::ZRIXException with the driver's code and text.
//
//   ohmlane_session [RESOURCE [OPTIONS]]
//
// Without arguments it starts an emulated PQM card on a loopback address and
// uses that. With a resource, for instance
//   ohmlane_session "TCPIP0::192.168.1.20::INSTR" "Cache=True, DriverSetup=LogFile=/tmp/ohmlane.log"
// it talks to the modules there.
#include <cstdio>
#include <memory>
#include <string>

#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"

int main(int argc, char** argv) {
  std::unique_ptr<emulator::Installation> emulated;
  std::string resource = argc > 1 ? argv[1] : "";
  const std::string options = argc > 2 ? argv[2] : "";
  if (resource.empty()) {
    emulated = std::make_unique<emulator::Installation>(
        std::vector<std::pair<std::string, emulator::PqmCard>>{{"slot1_1", emulator::PqmCard("PQM-2104")}},
        std::vector<int>{});
    resource = emulated->resource();
  }

  ImpOhmlane driver;  // contacts nothing yet
  try {
    driver.Initialize(resource, /*idQuery=*/false, /*reset=*/false, options);

    int32_t count = 0;
    driver.Channels->get_Count(&count);
    std::printf("%s: %d channels, the first is %s\n", resource.c_str(), count, driver.Channels->get_Name(1).c_str());

    // Channel names are matched without regard to case.
    LibOhmlaneChannel& ch1 = *driver.Channels->get_Item("ch1");
    ch1.put_Output(1500.25);       // ohm
    ch1.put_SwitchMode(1001);      // break-before-make
    ch1.put_BusConnection(true);
    ch1.put_SenseConnection(true);
    ch1.put_Enabled(true);

    double resistance = 0;
    bool enabled = false;
    int32_t mode = 0;
    bool bus = false;
    bool sense = false;
    ch1.get_Output(&resistance);
    ch1.get_Enabled(&enabled);
    ch1.get_SwitchMode(&mode);
    ch1.get_BusConnection(&bus);
    ch1.get_SenseConnection(&sense);
    std::printf("CH1: %.2f ohm, %s, switch mode %d, bus %s, sense %s\n", resistance, enabled ? "enabled" : "disabled",
                mode, bus ? "connected" : "open", sense ? "connected" : "open");

    // The accessors reach the same operations.
    ch1.Enabled.set(false);
    std::printf("CH1 after disabling: %s\n", ch1.Enabled.get() ? "enabled" : "disabled");

    driver.Close();
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  }
  return 0;
}
