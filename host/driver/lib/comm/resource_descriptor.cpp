#include "comm/resource_descriptor.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/text.h"

namespace {

constexpr std::string_view kPrefix = "tcpip";
constexpr std::string_view kInstrSuffix = "::instr";
constexpr std::string_view kInstMarker = "::inst";
constexpr std::string_view kSlotMarker = "::slot";
constexpr std::string_view kSeparator = "::";
constexpr uint32_t kMaxPort = 65535;

using platform::isBlank;
using platform::toLowerAscii;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void fail() { throw ResourceStringError(kInvalidResourceStringText); }


// Reads a decimal int the way std::stoi does (leading white space, an
// optional sign, digits up to the first non-digit); nullopt when there are no
// digits or the number is outside the int range.
std::optional<int> readInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || !isDigit(text[i])) {
    return std::nullopt;
  }
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int>::min())
                                 : static_cast<int64_t>(std::numeric_limits<int>::max());
  int64_t value = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) {
      return std::nullopt;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// Removes a leading "tcpip", its board number and the "::" after them. Only
// a prefix is taken: a host name that merely contains "tcpip" stays whole.
void removeBoardPrefix(std::string& item) {
  size_t start = 0;
  while (start < item.size() && isBlank(item[start])) {
    ++start;
  }
  if (item.compare(start, kPrefix.size(), kPrefix) != 0) {
    return;
  }
  size_t end = start + kPrefix.size();
  while (end < item.size() && isDigit(item[end])) {
    ++end;
  }
  if (item.compare(end, kSeparator.size(), kSeparator) == 0) {
    item.erase(0, end + kSeparator.size());
    return;
  }
  if (item.find(kSeparator, start) == std::string::npos) {
    fail();  // "TCPIP0" with nothing after it names no host
  }
  // Otherwise the host itself begins with "tcpip" (such as tcpip-gw::inst2).
}

// A port after the host must be a number from 1 to 65535.
void checkPort(const std::string& item) {
  const std::string_view host = std::string_view(item).substr(0, item.find(kSeparator));
  const size_t colon = host.find(':');
  if (colon == std::string_view::npos) {
    return;
  }
  const std::string_view port = host.substr(colon + 1);
  if (port.empty() || port.size() > 5) {
    fail();
  }
  uint32_t value = 0;
  for (char c : port) {
    if (!isDigit(c)) {
      fail();
    }
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > kMaxPort) {
    fail();
  }
}

}  // namespace

std::deque<std::string> splitResourceList(std::string descriptor) {
  size_t end = descriptor.size();
  while (end > 0 && isBlank(descriptor[end - 1])) {
    --end;
  }
  descriptor.resize(end);
  const auto items = [&](char separator) {
    std::vector<std::string> pieces = platform::splitAt(descriptor, separator);
    return std::deque<std::string>(std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  };
  if (descriptor.find('|') != std::string::npos) {
    return items('|');
  }
  if (descriptor.find(',') != std::string::npos && toLowerAscii(descriptor).find(kSlotMarker) == std::string::npos) {
    return items(',');
  }
  return {descriptor};
}

void normalizeResourceString(std::string& item) {
  item = toLowerAscii(item);
  removeBoardPrefix(item);
  if (const size_t instr = item.rfind(kInstrSuffix); instr != std::string::npos) {
    item.erase(instr, kInstrSuffix.size());
  }
  if (const size_t inst = item.find(kInstMarker); inst != std::string::npos) {
    const std::optional<int> instance = readInt(std::string_view(item).substr(inst + kInstMarker.size()));
    if (!instance) {
      fail();
    }
    if (*instance == 0) {
      item.resize(inst);
    }
  }
  checkPort(item);
}

std::string splitSlotSuffix(std::string& item) {
  std::string suffix;
  if (const size_t inst = item.find(kInstMarker); inst != std::string::npos) {
    suffix = item.substr(inst + kInstMarker.size());
    item.resize(inst);
  } else if (const size_t slot = item.rfind(kSlotMarker); slot != std::string::npos) {
    suffix = item.substr(slot + kSeparator.size());
    item.resize(slot);
  }
  return suffix;
}
