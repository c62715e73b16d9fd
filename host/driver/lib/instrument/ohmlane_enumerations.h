// The enumerations of the driver's properties (backplane trigger line,
// output source, switch mode, temperature units, self-test status) and its
// published error codes, as C++ types made from the rows of
// ohmlane_enumerations.def. The instrument layer passes these values
// through; the COM server's public header ZrixOhmlane.h declares its
// interfaces with these types and is installed with this header and its
// rows beside it (<prefix>/include/ZrixOhmlane/instrument/).
//
// A guard, not #pragma once: the header is reached through two include
// roots (the instrument layer's and the public header's).
#ifndef ZRIX_OHMLANE_ENUMERATIONS_H
#define ZRIX_OHMLANE_ENUMERATIONS_H

#include <cstdint>

#define OHMLANE_ENUM_BEGIN(name, help, helpContext) enum name : std::int32_t {
#define OHMLANE_ENUM_VALUE(name, value, cName) name = value,
#define OHMLANE_ENUM_CODE(name, value) name = static_cast<std::int32_t>(value),
#define OHMLANE_ENUM_END(name) };
#include "ohmlane_enumerations.def"
#undef OHMLANE_ENUM_BEGIN
#undef OHMLANE_ENUM_VALUE
#undef OHMLANE_ENUM_CODE
#undef OHMLANE_ENUM_END

#endif  // ZRIX_OHMLANE_ENUMERATIONS_H
