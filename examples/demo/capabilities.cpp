// The sections of the mixed session beyond its channels: the session's own
// settings, the identity of driver and modules, module state and odometers,
// the modules' error queues, the self-test and the reset.
#include <vector>

#include "demo/notes.h"

namespace demo {

namespace {

std::string yesNo(bool value) { return value ? "true" : "false"; }

}  // namespace

// Each getter runs in its own lambda, so a ZRIXException turns into a note number on that one line
// and the remaining settings are still read. The closing print() then lists the texts behind the
// numbers.
void showSession(ImpOhmlane& driver, Notes& notes) {
  std::printf("\nSession settings:\n");
  zrixInherentCapabilityDriverOperation& session = *driver.DriverOperation;
  notes.line("resource descriptor", [&] { return session.IoResourceDescriptor.get(); });
  notes.line("reply cache", [&] { return yesNo(session.Cache.get()); });
  notes.line("simulate", [&] { return yesNo(session.Simulate.get()); });
  notes.line("range check", [&] { return yesNo(session.RangeCheck.get()); });
  notes.print();
}

void showIdentity(ImpOhmlane& driver, Notes& notes) {
  zrixInherentCapabilityIdentity& identity = *driver.Identity;
  std::printf("\nDriver:\n");
  notes.line("description", [&] { return identity.Description.get(); });
  // Both getters share one cell, so a failure of either replaces the whole value with a note
  // number.
  notes.line("identifier and revision",
             [&] { return identity.Identifier.get() + " " + identity.Revision.get(); });
  notes.line("vendor", [&] { return identity.Vendor.get(); });
  notes.line("supported models", [&] { return identity.SupportedInstrumentModels.get(); });
  std::printf("Modules (by node id once cards are present):\n");
  notes.line("manufacturer", [&] { return identity.InstrumentManufacturer.get(); });
  notes.line("model", [&] { return identity.InstrumentModel.get(); });
  notes.line("firmware revision", [&] { return identity.InstrumentFirmwareRevision.get(); });
  notes.line("serial numbers", [&] { return driver.Platform->SerialNumber.get(); });
  notes.line("hardware revision", [&] { return driver.Platform->InstrumentHardwareRevision.get(); });
  notes.print();
}

// Changes the emulated module in slot 5 before anything is read, and leaves the mask set on
// return, so later sections start from that state.
void showModuleState(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes) {
  // Give one module something to report.
  instruments.trp()->updateModule(5, [](emulator::TrpModuleState& m) { m.overTemperatureMask = 0x4; });
  std::printf("\nModule state and relay odometers:\n");
  notes.line("odometers of K1, K2 (per module)", [&] {
    std::vector<int32_t> counts;
    driver.GetOdometers("K1, K2", counts);
    std::string text;
    // Relies on two counts per module, in the order K1, K2: an odd index continues a pair and an
    // even one after 0 starts the next module. Counts 10, 20, 11, 21 become "10, 20 | 11, 21".
    for (size_t i = 0; i < counts.size(); ++i) text += (i ? (i % 2 ? ", " : " | ") : "") + std::to_string(counts[i]);
    return text;
  });
  notes.line("backplane failsafe", [&] { return yesNo(driver.BackplaneFailsafe.get()); });
  notes.line("board temperature", [&] {
    double celsius = 0;
    driver.Temperature->get_BoardTemperature(&celsius);
    return std::to_string(celsius);
  });
  notes.print();
  std::printf("The failsafe and over-temperature flags exist on TRP modules only, the temperature on cards\n"
              "only: a session that mixes them refuses both (see the sessions below).\n");
}

void showErrorsAndUtility(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes) {
  // Queues an error on one card so that the queries below have something to find. The unsigned
  // literal keeps the 64-bit code positive, at 2147774480.
  instruments.pqm()->editCard("slot2_1", [](emulator::PqmCard& c) {
    c.errorQueue.emplace_back(static_cast<int64_t>(0x80047010u),
                              std::vector<std::string>{"30000", "put_Output", "resistance"});
  });
  std::printf("\nThe modules' error queues, read in turn:\n");
  for (int i = 0; i < 3; ++i) {
    notes.line("error query", [&] {
      int32_t code = 0;
      std::string message;
      driver.Utility->ErrorQuery(&code, &message);
      char text[600];
      // The cast prints a negative code as its eight hex digits without a sign, and snprintf cuts
      // text beyond 599 characters.
      std::snprintf(text, sizeof text, "0x%08X %s", static_cast<unsigned>(code), message.c_str());
      return std::string(text);
    });
  }
  std::printf("Self-test of every module, then a reset:\n");
  notes.line("self-test", [&] {
    // Starts at -1 so that a result the call never wrote does not read as 0.
    int32_t result = -1;
    std::string message;
    driver.Utility->SelfTest(&result, &message);
    return std::to_string(result) + " " + message;
  });
  // The output is read after Reset() in the same cell, so the line shows the value the reset left
  // behind; if Reset() throws, the read is skipped and only a note number appears.
  notes.line("reset", [&] {
    driver.Utility->Reset();
    return std::string("done, resistance of CH1 now ") + ohms(driver.Channels->get_Item("CH1")->Output.get());
  });
  notes.print();
}

}  // namespace demo
