#pragma once
// Byte strings written as hex for byte-exact tests: "B6 03 00 08" and back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ohmlane_test {

// "B6 03 00 08" -> bytes; spaces are ignored.
inline std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Bytes -> "B6 03 00 08".
inline std::string toHex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i == 0 ? "%02X" : " %02X", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace ohmlane_test
