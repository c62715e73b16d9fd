#pragma once
// The named codes of the driver and IVI families, made from the same rows as
// their texts (errors/ivi_codes.def, errors/driver_codes.def): a code and
// its text are written once. The TRP library's status codes come from
// errors/trp_codes.def (comm/trp_status.h). A new family (the COM server's
// messages, the C API's status codes) gets its own .def file the same way.
#include <cstdint>

namespace error_codes {

constexpr int32_t code(uint32_t value) { return static_cast<int32_t>(value); }

#define OHMLANE_CODE(name, value, text) inline constexpr int32_t name = code(value);
#define OHMLANE_TEXT(value, text)
#include "errors/ivi_codes.def"
#include "errors/driver_codes.def"
#undef OHMLANE_CODE
#undef OHMLANE_TEXT

}  // namespace error_codes
