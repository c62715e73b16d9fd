#pragma once
// Inside libzrix_com: a BSTR block of `length` characters whose contents
// the caller writes (only the terminating NUL is set); null when no memory
// or too long.
#include <cstdint>

#include "platform/com/types.h"

namespace zrix::detail {
BSTR allocateBstr(std::uint32_t length);
}  // namespace zrix::detail
