// The byte order of the items of the TRP format language.
#include <cstring>

#include "trp/trp_internal.h"

namespace trp_detail {

// memcpy lets value have any alignment. A width other than 1, 2, 4 or 8 writes nothing.
void toWire(uint8_t* wire, const void* value, int width, bool words) {
  switch (width) {
    case 1: std::memcpy(wire, value, 1); break;
    case 2: {
      uint16_t v;
      std::memcpy(&v, value, 2);
      writeBE16(wire, v);
      break;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, value, 4);
      writeBE32(wire, v);
      break;
    }
    case 8: {
      if (words) {
        // Each half is big-endian, but their order follows memory. On a little-endian host
        // 0x1122334455667788 goes out as 55 66 77 88 11 22 33 44, where the plain form sends 11 22
        // 33 44 55 66 77 88.
        uint32_t halves[2];
        std::memcpy(halves, value, 8);
        writeBE32(wire, halves[0]);
        writeBE32(wire + 4, halves[1]);
      } else {
        uint64_t v;
        std::memcpy(&v, value, 8);
        writeBE32(wire, static_cast<uint32_t>(v >> 32));
        writeBE32(wire + 4, static_cast<uint32_t>(v));
      }
      break;
    }
    default: break;
  }
}

// The exact inverse of toWire, so both ends must agree on width and words for a value to survive
// the trip.
void fromWire(void* value, const uint8_t* wire, int width, bool words) {
  switch (width) {
    case 1: std::memcpy(value, wire, 1); break;
    case 2: {
      const uint16_t v = readBE16(wire);
      std::memcpy(value, &v, 2);
      break;
    }
    case 4: {
      const uint32_t v = readBE32(wire);
      std::memcpy(value, &v, 4);
      break;
    }
    case 8: {
      if (words) {
        const uint32_t halves[2] = {readBE32(wire), readBE32(wire + 4)};
        std::memcpy(value, halves, 8);
      } else {
        const uint64_t v = (uint64_t{readBE32(wire)} << 32) | readBE32(wire + 4);
        std::memcpy(value, &v, 8);
      }
      break;
    }
    default: break;
  }
}

}  // namespace trp_detail

// "%4 %a1" gives 3: one pointer for the value, two for the array's count and buffer. A null format
// gives 0.
int trp_format_argument_count(const char* format) {
  trp_detail::FormatReader reader(format);
  trp_detail::FormatToken token{};
  int count = 0;
  while (reader.next(&token) > 0) count += token.array ? 2 : 1;
  return count;
}
