#pragma once
// The code-to-text rows behind the ErrorManager. The IVI and driver rows fill
// its two maps; the device and class tables are searched as they stand and
// each ends with the row kEndRowCode / kUndefinedErrorText.
#include <cstdint>
#include <span>

namespace error_tables {

struct ErrorCodeText {
  uint32_t code;
  const char* text;
};

inline constexpr uint32_t kEndRowCode = 0xFFFFFFFFu;
inline constexpr const char* kUndefinedErrorText = "(undefined error)";

// IVI codes, IVI class codes and IVI warnings.
std::span<const ErrorCodeText> iviMessageTexts();
// The driver's own codes and warnings.
std::span<const ErrorCodeText> driverMessageTexts();
// Codes that modules report in a reply status, and the TRP library's status
// codes; end row included.
std::span<const ErrorCodeText> deviceCodeTexts();
// Instrument class codes; end row included.
std::span<const ErrorCodeText> classCodeTexts();

}  // namespace error_tables
