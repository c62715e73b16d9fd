// Texts of the driver's own codes and warnings.
#include "errors/error_texts.h"

namespace error_tables {

namespace {

constexpr ErrorCodeText rows[] = {
#define OHMLANE_CODE(name, code, text) {code, text},
#define OHMLANE_TEXT(code, text) {code, text},
#include "errors/driver_codes.def"
#undef OHMLANE_CODE
#undef OHMLANE_TEXT
};

}  // namespace

std::span<const ErrorCodeText> driverMessageTexts() { return rows; }

}  // namespace error_tables
