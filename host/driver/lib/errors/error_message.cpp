/*
 * Finds the text of an error code and fills in its arguments. formatMessage passes the result of
 * lookupText to substitute; lookupText tries the shared map first, then scans the device and class
 * tables, so the first source that knows a code decides its text. The map is the only state kept,
 * and it is not changed once built.
 */
#include "errors/error_message.h"

#include <array>
#include <map>
#include <span>
#include <string_view>

#include "errors/error_texts.h"

namespace error_tables {

namespace {

// The IVI rows and then the driver rows, built on first use; a code listed
// in both keeps its IVI text.
const std::map<int32_t, std::string_view>& messageMap() {
  static const std::map<int32_t, std::string_view> map = [] {
    std::map<int32_t, std::string_view> rows;
    for (auto table : {iviMessageTexts(), driverMessageTexts()}) {
      // emplace leaves an existing key alone, so the table order above decides which text a
      // duplicate code keeps.
      for (const ErrorCodeText& row : table) rows.emplace(static_cast<int32_t>(row.code), row.text);
    }
    return rows;
  }();
  return map;
}

// Searches a static table up to (not including) its end row.
const char* findInTable(std::span<const ErrorCodeText> rows, uint32_t code) {
  for (const ErrorCodeText& row : rows) {
    // Tested before the match, so looking up 0xFFFFFFFF (-1) gives null here, not the end row's
    // text.
    if (row.code == kEndRowCode) break;
    if (row.code == code) return row.text;
  }
  return nullptr;
}

std::string substitute(std::string_view format, const std::array<const std::string*, 5>& args) {
  std::string result;
  size_t reserve = format.size();
  for (const std::string* arg : args) reserve += arg->size();
  result.reserve(reserve);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char conversion = format[i + 1];
      if (conversion == 's') {
        // A sixth "%s" is dropped from the result; sequences such as "%d" and a lone final "%" are
        // copied unchanged.
        if (next < args.size()) result += *args[next];
        ++next;
        ++i;
        continue;
      }
      if (conversion == '%') {
        result += '%';
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

}  // namespace

std::string lookupText(int32_t code) {
  const auto& map = messageMap();
  if (auto it = map.find(code); it != map.end()) return std::string(it->second);
  const auto unsignedCode = static_cast<uint32_t>(code);
  if (const char* text = findInTable(deviceCodeTexts(), unsignedCode)) return text;
  if (const char* text = findInTable(classCodeTexts(), unsignedCode)) return text;
  return kUndefinedErrorText;
}

std::string formatMessage(int32_t code, const std::string& a1, const std::string& a2, const std::string& a3,
                          const std::string& a4, const std::string& a5) {
  return substitute(lookupText(code), {&a1, &a2, &a3, &a4, &a5});
}

}  // namespace error_tables
