#pragma once
// The named codes of the driver and IVI families, made from the same rows as
// their texts (errors/ivi_codes.def, errors/driver_codes.def): a code and
// its text are written once. The TRP library's status codes come from
// errors/trp_codes.def (trp/trp_status.h). The COM server's messages
// (framework/messages.def) and the C API's statuses (capi/status_codes.def)
// have .def files of their own, made the same way.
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
