#pragma once
// What the type-library objects and their registration share inside the
// runtime.
#include <cstdint>
#include <string>

#include "platform/com/guid.h"

namespace zrix::typelib {

// A number as the registry's type-library keys write it: hexadecimal, lower case.
std::string hexNumber(unsigned n);
// "TypeLib\{libid}\M.m" below a classes root.
std::string versionKey(REFGUID libid, std::uint16_t major, std::uint16_t minor);

}  // namespace zrix::typelib
