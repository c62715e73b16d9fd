#pragma once
// The board temperature of the instrument: one value that every module of
// the session must agree on, given in the unit the caller chose. The unit
// belongs to the driver object and is never sent to a module. Every
// operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException.
#include <cstdint>

#include "session/property_accessor.h"

// The units of the board temperature (ZrixOhmlaneTemperatureUnitsEnum).
namespace temperature_units {
inline constexpr int32_t celsius = 0;
inline constexpr int32_t fahrenheit = 1;
inline constexpr int32_t kelvin = 2;
}  // namespace temperature_units

class LibOhmlaneBoardTemperature {
 public:
  virtual ~LibOhmlaneBoardTemperature() = default;
  virtual int32_t get_BoardTemperature(double* temperature) = 0;
  virtual int32_t get_Units(int32_t* units) = 0;
  // Accepts every value; one outside the enumeration reads as Celsius.
  virtual int32_t put_Units(int32_t units) = 0;

  PropertyAccessor<LibOhmlaneBoardTemperature, double> BoardTemperature;
  PropertyAccessor<LibOhmlaneBoardTemperature, int32_t> Units;
};
