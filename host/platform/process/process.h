#pragma once
// The process around the code: module paths, thread and process ids, time.
#include <cstdint>
#include <string>

#include "platform/com/api.h"

namespace zrix {

// The real path of the module (shared library or program) that holds the
// given code or data address; empty when it is not in any module. No
// length limit.
ZRIX_COM_API std::string modulePath(const void* address);
// The folder of modulePath, without a trailing "/".
ZRIX_COM_API std::string moduleDirectory(const void* address);

ZRIX_COM_API std::uint32_t currentThreadId();
ZRIX_COM_API std::uint32_t currentProcessId();

struct LocalTime {
  int year, month, day;  // month 1..12
  int hour, minute, second, millisecond;
};
ZRIX_COM_API LocalTime localTime();
// Nanoseconds of the steady clock (a counter at 1e9 per second).
ZRIX_COM_API std::uint64_t monotonicNanoseconds();

}  // namespace zrix
