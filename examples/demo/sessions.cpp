// The sessions on one transport alone: what only cards offer (temperature,
// the self-test steps) and what only TRP modules offer (trigger routing, the
// failsafe and over-temperature flags).
#include "demo/notes.h"

namespace demo {

namespace {

// Any value other than 1 or 2, 0 included, counts as degC.
const char* unitName(int32_t units) {
  switch (units) {
    case 1: return "degF";
    case 2: return "K";
    default: return "degC";
  }
}

// The range check guards the table index, so its upper bound must follow the number of names. The
// -1 that showCardsOnly starts from gives "?".
const char* selfTestStatusName(int32_t status) {
  static const char* const names[] = {"success", "failed", "running", "not started", "warning", "error"};
  return status >= 0 && status <= 5 ? names[status] : "?";
}

}  // namespace

void showCardsOnly(ImpOhmlane& driver, Notes& notes) {
  std::printf("\nSession on the cards alone:\n");
  LibOhmlaneBoardTemperature& temperature = *driver.Temperature;
  for (int32_t units : {0, 1, 2}) {
    char label[64];
    std::snprintf(label, sizeof label, "board temperature (%s)", unitName(units));
    // The unit is set and the temperature read in one cell, so a refused unit yields a note number
    // instead of a reading under the wrong label.
    notes.line(label, [&] {
      temperature.Units.set(units);
      char text[32];
      std::snprintf(text, sizeof text, "%.2f", temperature.BoardTemperature.get());
      return std::string(text);
    });
  }
  // The loop ends on unit 2, so this returns the setting to degC.
  temperature.Units.set(0);
  ImpOhmlaneSelfTest& selfTest = *driver.SelfTest;
  // Initiate() comes first because the status and report lines below read from the same self-test
  // object.
  notes.line("self-test started", [&] {
    selfTest.Initiate();
    return std::string("yes");
  });
  notes.line("self-test status", [&] {
    int32_t status = -1;
    std::string message;
    selfTest.GetStatus(&status, &message);
    return std::string(selfTestStatusName(status)) + " " + message;
  });
  notes.line("self-test report", [&] { return selfTest.Report.get(); });
  notes.print();
}

void showTrpOnly(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes) {
  std::printf("\nSession on the TRP modules alone:\n");
  LibOhmlaneTrigger& trigger = *driver.Trigger;
  notes.line("backplane output (set BPL3)", [&] {
    trigger.BackplaneOutput.set(ZrixOhmlaneBackplaneTriggerBPL3);
    // Subtracting the BPL0 constant turns the enumerator into a line number, which needs
    // consecutive enumerators.
    return "BPL" + std::to_string(trigger.BackplaneOutput.get() - ZrixOhmlaneBackplaneTriggerBPL0);
  });
  notes.line("output source (set over-current)", [&] {
    trigger.OutputSource.set(ZrixOhmlaneOutputSourceOverCurrent);
    return std::string(trigger.OutputSource.get() == ZrixOhmlaneOutputSourceOverCurrent ? "over-current" : "?");
  });
  // Must precede the read below; only the module in slot 3 is changed.
  instruments.trp()->updateModule(3, [](emulator::TrpModuleState& m) { m.failsafe = true; });
  notes.line("backplane failsafe (asserted on one)", [&] { return std::string(driver.BackplaneFailsafe.get() ? "true" : "false"); });
  notes.line("over-temperature mask", [&] {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(driver.OverTemperature.get()));
    return std::string(text);
  });
  // Temperature belongs to the cards, so a refusal thrown here shows as a note number, which
  // print() then explains.
  notes.line("board temperature", [&] { return std::to_string(driver.Temperature->BoardTemperature.get()); });
  notes.print();
}

}  // namespace demo
