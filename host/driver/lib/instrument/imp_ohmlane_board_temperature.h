#pragma once
// The board temperature capability of the instrument object. Only
// path-based modules offer the temperature; it is read below each module's
// "common/" prefix, in degrees Celsius, and every module must report the
// same value. The unit survives Close and a later Initialize.
#include <cstdint>

#include "instrument/lib_ohmlane_board_temperature.h"

class ImpZrixInherent;

class ImpOhmlaneBoardTemperature : public LibOhmlaneBoardTemperature {
 public:
  explicit ImpOhmlaneBoardTemperature(ImpZrixInherent* core);
  ~ImpOhmlaneBoardTemperature() override = default;
  ImpOhmlaneBoardTemperature(const ImpOhmlaneBoardTemperature&) = delete;
  ImpOhmlaneBoardTemperature& operator=(const ImpOhmlaneBoardTemperature&) = delete;

  int32_t get_BoardTemperature(double* temperature) override;
  int32_t get_Units(int32_t* units) override;
  int32_t put_Units(int32_t units) override;

  // A Celsius value in the given unit, each operation rounded on its own.
  static double convert(double celsius, int32_t units);

  // The common address group (one prefix per path-based node, node +
  // "common/"); set by the instrument object whenever a session opens.
  int32_t group = -1;

 private:
  ImpZrixInherent* core;
  int32_t units = ZrixOhmlaneTemperatureUnitsCelsius;
};
