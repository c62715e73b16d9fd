#pragma once
// The self-test of the instrument's path-based modules: start it on every
// module, read the folded status with the modules' messages, and read the
// modules' reports. The texts are JSON objects keyed by node id. Every
// operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException.
#include <cstdint>
#include <string>

#include "instrument/ohmlane_enumerations.h"
#include "session/property_accessor.h"

class LibOhmlaneSelfTest {
 public:
  virtual ~LibOhmlaneSelfTest() = default;
  virtual int32_t Initiate() = 0;
  // One status for the whole instrument (a ZrixOhmlaneSelfTestStatusEnum
  // value, 0 to 4) and the modules' messages.
  virtual int32_t GetStatus(int32_t* status, std::string* message) = 0;
  virtual int32_t get_Report(std::string* report) = 0;

  PropertyAccessor<LibOhmlaneSelfTest, std::string> Report;
};
