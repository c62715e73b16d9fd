#pragma once
// The IVI utility operations of a driver session, as the COM layer calls
// them. Every operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException.
#include <cstdint>
#include <string>

class zrixInherentCapabilityUtility {
 public:
  virtual ~zrixInherentCapabilityUtility() = default;
  // A reset of the instrument in this driver.
  virtual int32_t Disable() = 0;
  // The next queued error: the driver's own first, then the modules'.
  virtual int32_t ErrorQuery(int32_t* code, std::string* message) = 0;
  // Not supported: always fails.
  virtual int32_t LockObject() = 0;
  virtual int32_t Reset() = 0;
  // The session's options back to their defaults, then a reset.
  virtual int32_t ResetWithDefaults() = 0;
  virtual int32_t SelfTest(int32_t* result, std::string* message) = 0;
  // Not supported: always fails.
  virtual int32_t UnlockObject() = 0;
};
