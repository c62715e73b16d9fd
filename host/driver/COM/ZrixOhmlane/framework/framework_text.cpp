/*
 * Supplies ASCII text handling for option strings and numbers. Most helpers hand their text to the
 * platform functions, while upper-casing, clamped number reading and boolean reading are worked
 * out here on top of them.
 */
#include "framework/framework_text.h"

#include <limits>

#include "platform/text.h"

bool IsBlank(char c) { return platform::isBlank(c); }

std::string TrimBlanks(std::string_view text) { return std::string(platform::trimBlanks(text)); }

std::string ToLowerAscii(std::string_view text) { return platform::toLowerAscii(text); }

std::string ToUpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return platform::equalsIgnoringCase(a, b); }

// Characters after the digits are ignored without an error, so "12abc" gives 12.
int32_t ReadLongClamped(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  constexpr int64_t kLimit = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Growth stops above 2147483648, so the product stays far below the 64-bit limit.
    // "99999999999" stops at 9999999999 and is clamped to 2147483647; "-2147483648" is still read
    // exactly, which is why the limit is one above the positive maximum.
    if (value <= kLimit) {
      value = value * 10 + (text[i] - '0');
    }
  }
  if (negative) {
    value = -value;
  }
  if (value > std::numeric_limits<int32_t>::max()) {
    return std::numeric_limits<int32_t>::max();
  }
  if (value < std::numeric_limits<int32_t>::min()) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

std::optional<bool> ReadOptionBoolean(std::string_view text) {
  if (EqualsNoCase(text, "true") || EqualsNoCase(text, "VI_TRUE") || text == "1") {
    return true;
  }
  if (EqualsNoCase(text, "false") || EqualsNoCase(text, "VI_FALSE") || text == "0") {
    return false;
  }
  return std::nullopt;
}
