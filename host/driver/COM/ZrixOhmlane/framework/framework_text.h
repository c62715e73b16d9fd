#pragma once
// Text helpers of the driver framework. Narrow texts are UTF-8; blanks,
// letter case and number reading are ASCII-only, so byte positions found in
// a lower- or upper-cased copy are valid in the original text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Space, tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(char c);

// Removes blanks at the end, then at the start.
std::string TrimBlanks(std::string_view text);

std::string ToLowerAscii(std::string_view text);
std::string ToUpperAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Reads a number the way atol does (leading blanks, an optional sign, decimal
// digits up to the first other character, 0 without digits), clamped to the
// 32-bit range instead of wrapping.
int32_t ReadLongClamped(std::string_view text);

// "true", "VI_TRUE", "1" and "false", "VI_FALSE", "0" in any letter case;
// anything else is no boolean.
std::optional<bool> ReadOptionBoolean(std::string_view text);
