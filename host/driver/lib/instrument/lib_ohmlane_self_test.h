#pragma once
// The self-test of the instrument's path-based modules: start it on every
// module, read the folded status with the modules' messages, and read the
// modules' reports. The texts are JSON objects keyed by node id. Every
// operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException.
#include <cstdint>
#include <string>

#include "session/property_accessor.h"

// The self-test states (ZrixOhmlaneSelfTestStatusEnum).
namespace self_test_status {
inline constexpr int32_t success = 0;
inline constexpr int32_t failed = 1;
inline constexpr int32_t running = 2;
inline constexpr int32_t notStarted = 3;
inline constexpr int32_t warning = 4;
inline constexpr int32_t error = 5;
}  // namespace self_test_status

class LibOhmlaneSelfTest {
 public:
  virtual ~LibOhmlaneSelfTest() = default;
  virtual int32_t Initiate() = 0;
  // One status for the whole instrument (0 to 4) and the modules' messages.
  virtual int32_t GetStatus(int32_t* status, std::string* message) = 0;
  virtual int32_t get_Report(std::string* report) = 0;

  PropertyAccessor<LibOhmlaneSelfTest, std::string> Report;
};
