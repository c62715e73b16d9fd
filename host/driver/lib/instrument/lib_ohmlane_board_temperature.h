#pragma once
// The board temperature of the instrument: one value that every module of
// the session must agree on, given in the unit the caller chose. The unit
// belongs to the driver object and is never sent to a module. Every
// operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException.
#include <cstdint>

#include "instrument/ohmlane_enumerations.h"
#include "session/property_accessor.h"

class LibOhmlaneBoardTemperature {
 public:
  virtual ~LibOhmlaneBoardTemperature() = default;
  virtual int32_t get_BoardTemperature(double* temperature) = 0;
  // The units: a ZrixOhmlaneTemperatureUnitsEnum value.
  virtual int32_t get_Units(int32_t* units) = 0;
  // Accepts every value; one outside the enumeration reads as Celsius.
  virtual int32_t put_Units(int32_t units) = 0;

  PropertyAccessor<LibOhmlaneBoardTemperature, double> BoardTemperature;
  PropertyAccessor<LibOhmlaneBoardTemperature, int32_t> Units;
};
