// Texts of the IVI codes (IVI class codes and IVI warnings included) and of
// the driver's own codes and warnings, from their rows.
#include "errors/error_texts.h"

namespace error_tables {

namespace {

#define OHMLANE_CODE(name, code, text) {code, text},
#define OHMLANE_TEXT(code, text) {code, text},
constexpr ErrorCodeText iviRows[] = {
#include "errors/ivi_codes.def"
};
constexpr ErrorCodeText driverRows[] = {
#include "errors/driver_codes.def"
};
#undef OHMLANE_CODE
#undef OHMLANE_TEXT

}  // namespace

std::span<const ErrorCodeText> iviMessageTexts() { return iviRows; }
std::span<const ErrorCodeText> driverMessageTexts() { return driverRows; }

}  // namespace error_tables
