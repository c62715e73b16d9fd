#pragma once
// How registry key names become file names. A key path is split at "\";
// each segment compares without ASCII case and is stored lower-cased and
// percent-escaped (every byte outside [a-z0-9._{}-], and the whole of a
// segment "." or ".."), so no key name can name a file outside its hive.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/api.h"

namespace zrix::registry {

// Longest key-name segment in bytes, and deepest path, that we accept.
inline constexpr std::size_t kMaxSegment = 255;
inline constexpr std::size_t kMaxDepth = 64;
// Longest escaped segment: a file name must fit in 255 bytes.
inline constexpr std::size_t kMaxEscapedSegment = 255;

// The segments of a key path, or nothing when the path is not acceptable:
// an empty segment (leading, trailing or doubled "\"), a NUL, a segment
// longer than kMaxSegment or escaping longer than kMaxEscapedSegment, more
// than kMaxDepth segments. The empty path is the hive's root (no segments).
ZRIX_COM_API std::optional<std::vector<std::string>> splitKeyPath(std::string_view path);

// The file name of one segment (lower-cased and escaped).
ZRIX_COM_API std::string escapeSegment(std::string_view segment);
// The segment (lower-cased) an escaped file name stands for, or nothing
// when the name is not one escapeSegment can produce.
ZRIX_COM_API std::optional<std::string> unescapeSegment(std::string_view fileName);

// Escaping of names and data inside a value file: every byte outside
// 0x21..0x7E and "%" as %XX. unescapeField refuses malformed escapes.
ZRIX_COM_API std::string escapeField(std::string_view text);
ZRIX_COM_API std::optional<std::string> unescapeField(std::string_view text);

// ASCII-only case-insensitive comparison of names.
ZRIX_COM_API bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace zrix::registry
