// Feeds arbitrary descriptors to the descriptor parser: splitting, then
// normalising and separating the suffix of every item, as connect does. Only
// ResourceStringError may leave it; a normalised item is lower-case and any
// port it keeps is a number from 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "comm/resource_descriptor.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkPort(const std::string& host) {
  const size_t colon = host.find(':');
  if (colon == std::string::npos) {
    return;
  }
  const std::string port = host.substr(colon + 1);
  check(!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos);
  const long value = std::stol(port);
  check(value >= 1 && value <= 65535);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::deque<std::string> items = splitResourceList(input);
  check(!items.empty());
  for (const std::string& original : items) {
    std::string item = original;
    try {
      normalizeResourceString(item);
    } catch (const ResourceStringError&) {
      continue;
    }
    for (char c : item) {
      check(c < 'A' || c > 'Z');
    }
    const std::string normalised = item;
    const std::string suffix = splitSlotSuffix(item);
    check(normalised.compare(0, item.size(), item) == 0);
    check(normalised.size() >= item.size() + suffix.size());
    checkPort(normalised.substr(0, normalised.find("::")));
  }
  return 0;
}
