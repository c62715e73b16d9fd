#pragma once
// The platform interface of the instrument object: the serial numbers and
// hardware revisions of the session's modules, and the call log opened and
// closed on request. Every operation returns the status 0 and leaves a
// failure as Haldor::ZRIXException. The accessors are empty here; the
// implementation's constructor binds them to the object itself.
#include <cstdint>
#include <string>

#include "session/property_accessor.h"

class LibOhmlanePlatform {
 public:
  virtual ~LibOhmlanePlatform() = default;
  virtual int32_t CloseLogFile() = 0;
  virtual int32_t OpenLogFile(std::string fileName, std::string accessMode) = 0;
  virtual int32_t get_SerialNumber(std::string& text) = 0;
  virtual int32_t get_InstrumentHardwareRevision(std::string& text) = 0;

  TextAccessor<LibOhmlanePlatform> SerialNumber;
  TextAccessor<LibOhmlanePlatform> InstrumentHardwareRevision;
};
