#pragma once
// Hand-made CDR for the tests: little-endian data after a CDR_LE header,
// with alignment counted from after the header. Used for received samples
// that our own writers refuse to produce (values over their bounds).
#include <cstdint>
#include <string>
#include <vector>

namespace ohmlane_test {

struct WireBuilder {
  std::vector<std::uint8_t> bytes{0x00, 0x01, 0x00, 0x00};

  std::size_t pos() const { return bytes.size() - 4; }
  WireBuilder& align(std::size_t n) {
    while (pos() % n != 0) bytes.push_back(0);
    return *this;
  }
  WireBuilder& u32(std::uint32_t v) {
    align(4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  WireBuilder& octets(std::size_t n, std::uint8_t v = 0) {
    bytes.insert(bytes.end(), n, v);
    return *this;
  }
  WireBuilder& str(const std::string& s) {
    u32(static_cast<std::uint32_t>(s.size() + 1));
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return *this;
  }
  // A sequence of n elements of `size` octets each, all zero.
  WireBuilder& zeros(std::uint32_t n, std::size_t size) {
    u32(n);
    if (n != 0) align(size);
    return octets(static_cast<std::size_t>(n) * size);
  }
};

}  // namespace ohmlane_test
