/*
 * Cuts an option string in two steps that callers can chain: SplitDriverSetup separates the
 * driver-setup tail from the rest, and SplitOptionPairs turns such a text into name and value
 * entries. Both work on offsets in a single left-to-right pass and report nothing for text they
 * cannot match.
 */
#include "framework/option_pairs.h"

#include "framework/framework_text.h"

namespace {

bool isRunChar(char c) { return c != ',' && c != '='; }

}  // namespace

void SplitOptionPairs(std::string_view text, PairTable& table) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (!isRunChar(text[i])) {
      ++i;
      continue;
    }
    size_t nameEnd = i;
    while (nameEnd < n && isRunChar(text[nameEnd])) {
      ++nameEnd;
    }
    // Every start inside this run ends at the same place, so a failed match
    // skips the whole run: the search stays linear.
    if (nameEnd == n || text[nameEnd] != '=') {
      i = nameEnd;
      continue;
    }
    size_t valueEnd = nameEnd + 1;
    while (valueEnd < n && isRunChar(text[valueEnd])) {
      ++valueEnd;
    }
    // An empty value is no match. In "a=,b=c" the search resumes at the first "=", skips it and
    // the comma, and finds only b -> c.
    if (valueEnd == nameEnd + 1) {
      i = nameEnd;
      continue;
    }
    table.set(TrimBlanks(text.substr(i, nameEnd - i)), TrimBlanks(text.substr(nameEnd + 1, valueEnd - nameEnd - 1)));
    i = valueEnd;
  }
}

OptionStringParts SplitDriverSetup(std::string_view optionString) {
  static constexpr std::string_view kKey = "DRIVERSETUP";
  OptionStringParts parts;
  // Offsets found in the upper-case copy cut the original, so both must have the same length.
  // "Simulate=1,DriverSetup=Model=X" gives keyAt 11 and valueAt 23, hence "Simulate=1," and
  // "Model=X".
  const std::string upper = ToUpperAscii(optionString);
  size_t keyAt = upper.find("DRIVERSETUP=");
  size_t valueAt = std::string::npos;
  if (keyAt != std::string::npos) {
    valueAt = keyAt + kKey.size() + 1;
  } else {
    keyAt = upper.find("DRIVERSETUP ");
    if (keyAt != std::string::npos) {
      size_t i = keyAt + kKey.size() + 1;
      while (i < upper.size() && IsBlank(upper[i])) {
        ++i;
      }
      if (i == upper.size()) {
        valueAt = i;
      } else if (upper[i] == '=') {
        valueAt = i + 1;
      } else {
        keyAt = std::string::npos;
      }
    }
  }
  if (keyAt == std::string::npos) {
    parts.optionPart = std::string(optionString);
    return parts;
  }
  parts.hasDriverSetup = true;
  parts.optionPart = std::string(optionString.substr(0, keyAt));
  parts.driverSetup = std::string(optionString.substr(valueAt));
  return parts;
}
