// Demo of the driver: starts the module emulator in-process with two PQM
// cards over HTTP and two tr3300-5500 modules over TRP, each host on a fresh
// loopback address, and opens the instrument object three times:
//   - on both hosts at once: the channels (set and read back), the session's
//     settings, the identity of driver and modules, serial numbers and
//     hardware revisions, odometers and module state, the modules' error
//     queues, a self-test of every module and a reset;
//   - on the cards alone: the board temperature in each unit and the
//     self-test steps with their report;
//   - on the TRP modules alone: trigger routing and the failsafe and
//     over-temperature flags.
// A failed operation shows as "error [n]", with the driver's code and text
// listed under its section: some operations exist on one kind of module
// only, and the demo shows what the driver answers then.
#include <cstdio>
#include <exception>

#include "demo/notes.h"

int main() {
  try {
    std::printf("Starting the emulator: two PQM cards over HTTP, two tr3300-5500 modules over TRP...\n");
    emulator::PqmCard first("PQM-2104");
    emulator::PqmCard second("PQM-2104");
    first.serial = "PQM004417";
    second.serial = "PQM004418";
    second.temperature = first.temperature;  // one temperature for the whole instrument
    emulator::Installation instruments({{"slot1_1", first}, {"slot2_1", second}}, {3, 5});
    demo::Notes notes;
    {
      const std::string resource = instruments.resource();
      std::printf("Resource: %s\n\n", resource.c_str());
      ImpOhmlane driver;
      driver.Initialize(resource, false, false, "");
      demo::showChannels(driver, instruments, notes);
      demo::showSession(driver, notes);
      demo::showIdentity(driver, notes);
      demo::showModuleState(driver, instruments, notes);
      demo::showErrorsAndUtility(driver, instruments, notes);
      driver.Close();
    }
    {
      ImpOhmlane driver;
      driver.Initialize(instruments.httpResource(), false, false, "");
      demo::showCardsOnly(driver, notes);
      driver.Close();
    }
    {
      ImpOhmlane driver;
      driver.Initialize(instruments.trpResource(), false, false, "");
      demo::showTrpOnly(driver, instruments, notes);
      driver.Close();
    }
    std::printf("\nSessions closed.\n");
  } catch (const Haldor::ZRIXException& e) {
    std::fprintf(stderr, "driver error 0x%08X: %s\n", static_cast<unsigned>(e.code), e.message.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
