// Registry key names and key files from outside: every accepted segment
// escapes to one file name inside its folder, file names read back only
// in the spelling we write, and key files survive a rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/registry/key_name.h"
#include "platform/registry/value_file.h"

namespace reg = zrix::registry;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (const auto segments = reg::splitKeyPath(input)) {
    for (const auto& segment : *segments) {
      const std::string file = reg::escapeSegment(segment);
      require(!file.empty() && file.size() <= 255);
      require(file != "." && file != ".." && file.find('/') == std::string::npos && file.find('\0') == std::string::npos);
      const auto back = reg::unescapeSegment(file);
      require(back && *back == lower(segment));
    }
  }
  if (const auto segment = reg::unescapeSegment(input)) require(reg::escapeSegment(*segment) == input);

  const std::string field = reg::escapeField(input);
  require(field.find(' ') == std::string::npos && field.find('\n') == std::string::npos);
  require(reg::unescapeField(field) == input);

  const reg::KeyFile file = reg::parseKeyFile(input);
  const std::string text = reg::formatKeyFile(file);
  const reg::KeyFile again = reg::parseKeyFile(text);
  require(again.name == file.name && again.values.size() == file.values.size());
  for (std::size_t i = 0; i < file.values.size(); ++i) {
    require(again.values[i].name == file.values[i].name && again.values[i].value == file.values[i].value);
  }
  require(reg::formatKeyFile(again) == text);
  return 0;
}
