/*
 * Reads the board temperature of the session's modules and returns it in the unit the caller has
 * chosen. The modules report Celsius; convert is applied only when the value is handed out, so
 * changing the unit needs no new reading of its own. Getters and setter run their work inside an
 * OperationFrame on the session core.
 */
#include "instrument/imp_ohmlane_board_temperature.h"

#include <string>

#include "instrument/imp_ohmlane_state.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"
#include "session/operation_frame.h"

namespace {

constexpr OperationTraits property(const char* logName, const char* feature) {
  return OperationTraits{logName, FrameVariant::property, feature, true};
}

const OperationTraits kGetBoardTemperature =
    property("ImpOhmlaneBoardTemperature::get_BoardTemperature", "BoardTemperature");
const OperationTraits kGetUnits = property("ImpOhmlaneBoardTemperature::get_Units", "Units");
const OperationTraits kPutUnits = property("ImpOhmlaneBoardTemperature::put_Units", "Units");

// The module entry below each "common/" prefix: degrees Celsius.
const char* const kTemperaturePath = "temperature";

}  // namespace

ImpOhmlaneBoardTemperature::ImpOhmlaneBoardTemperature(ImpZrixInherent* sessionCore) : core(sessionCore) {
  BoardTemperature.bind(this, &LibOhmlaneBoardTemperature::get_BoardTemperature);
  Units.bind(this, &LibOhmlaneBoardTemperature::get_Units, &LibOhmlaneBoardTemperature::put_Units);
}

// For example, 25.0 gives 77.0 in Fahrenheit (45.0 + 32.0) and 298.15 in Kelvin; any other unit
// value returns Celsius unchanged.
double ImpOhmlaneBoardTemperature::convert(double celsius, int32_t units) {
  // Two separately rounded operations: a fused multiply-add would give a
  // different last bit (the build keeps contraction off).
  switch (units) {
    case ZrixOhmlaneTemperatureUnitsFahrenheit: {
      const double scaled = celsius * 1.8;
      return scaled + 32.0;
    }
    case ZrixOhmlaneTemperatureUnitsKelvin:
      return celsius + 273.15;
    default:
      return celsius;
  }
}

int32_t ImpOhmlaneBoardTemperature::get_BoardTemperature(double* temperature) {
  OperationFrame(*core, kGetBoardTemperature).run([&] {
    auto& entries = static_cast<ImpOhmlaneState&>(core->getState()).nodeEntries;
    double celsius = 0.0;
    for (const auto& entry : entries) {
      // A single TRP entry fails the whole call, even after earlier entries were read, and leaves
      // the caller's output untouched.
      if (entry.kind == NODE_KIND_TRP)
        throw InternalException(error_codes::propertyNotSupported,
                                core->getErrorManager().getMessage(error_codes::propertyNotSupported, "BoardTemperature"));
      // Every path-based entry reads the whole group again.
      core->ReadConsistentReal(group, kTemperaturePath, celsius);
    }
    // A null pointer skips only the store; the readings above are still made.
    if (temperature != nullptr) *temperature = convert(celsius, units);
  });
  return 0;
}

int32_t ImpOhmlaneBoardTemperature::get_Units(int32_t* value) {
  OperationFrame(*core, kGetUnits).run([&] {
    if (value != nullptr) *value = units;
  });
  return 0;
}

int32_t ImpOhmlaneBoardTemperature::put_Units(int32_t value) {
  // The value is stored without a range check; convert treats an unknown one as Celsius.
  OperationFrame(*core, kPutUnits).param("val", std::to_string(value)).run([&] { units = value; });
  return 0;
}
