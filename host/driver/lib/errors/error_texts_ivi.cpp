// Texts of the IVI codes, the IVI class codes and the IVI warnings.
#include "errors/error_texts.h"

namespace error_tables {

namespace {

constexpr ErrorCodeText rows[] = {
#define OHMLANE_CODE(name, code, text) {code, text},
#define OHMLANE_TEXT(code, text) {code, text},
#include "errors/ivi_codes.def"
#undef OHMLANE_CODE
#undef OHMLANE_TEXT
};

}  // namespace

std::span<const ErrorCodeText> iviMessageTexts() { return rows; }

}  // namespace error_tables
