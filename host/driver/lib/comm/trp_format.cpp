// The TRP format language and the byte order of its items.
#include <cstring>

#include "comm/trp_internal.h"

namespace trp_detail {

namespace {

bool isSizeDigit(char c) { return c >= '1' && c <= '9'; }

}  // namespace

// A null format leaves pos null, which next reports as an empty format. strnlen bounds the scan,
// so a longer text is cut at the limit.
FormatReader::FormatReader(const char* format)
    : pos(format), end(format == nullptr ? nullptr : format + ::strnlen(format, TRP_FORMAT_LIMIT)) {}

int FormatReader::next(FormatItem* item) {
  if (pos == nullptr) return 0;
  while (pos < end && *pos == ' ') ++pos;
  if (pos == end) return 0;
  if (*pos != '%') return TRP_E_BAD_FORMAT;
  ++pos;
  if (pos == end) return 0;
  item->array = false;
  if (*pos == 'a') {
    item->array = true;
    ++pos;
    if (pos == end) return 0;
  }
  // Any digit from 1 to 9 passes here; whether the size is usable is left to checkFormat. In "%84"
  // the size is 8 and the sub-size 4.
  if (!isSizeDigit(*pos)) return TRP_E_BAD_FORMAT;
  item->size = *pos++ - '0';
  item->subSize = 0;
  if (pos < end && isSizeDigit(*pos)) item->subSize = *pos++ - '0';
  return 1;
}

int checkFormat(const char* format) {
  FormatReader reader(format);
  FormatItem item;
  int items = 0;
  int rc;
  while ((rc = reader.next(&item)) > 0) {
    if (!validItemSize(item.size)) return TRP_E_BAD_SIZE;
    items += item.array ? 2 : 1;
  }
  return rc < 0 ? rc : items;
}

// Values go through memcpy, so the caller's pointer needs no alignment. A size other than 1, 2, 4
// or 8 writes nothing.
void toWire(uint8_t* wire, const void* value, int size, int subSize) {
  switch (size) {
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
      // On a little-endian host 0x1122334455667788 travels as 55 66 77 88 11 22 33 44 with
      // sub-size 4, and as 11 22 33 44 55 66 77 88 without it. Both ends must therefore use the
      // same sub-size.
      if (subSize == 4) {
        uint32_t words[2];
        std::memcpy(words, value, 8);
        writeBE32(wire, words[0]);
        writeBE32(wire + 4, words[1]);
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

void fromWire(void* value, const uint8_t* wire, int size, int subSize) {
  switch (size) {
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
      if (subSize == 4) {
        const uint32_t words[2] = {readBE32(wire), readBE32(wire + 4)};
        std::memcpy(value, words, 8);
      } else {
        // The high word is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        const uint64_t v = (uint64_t{readBE32(wire)} << 32) | readBE32(wire + 4);
        std::memcpy(value, &v, 8);
      }
      break;
    }
    default: break;
  }
}

}  // namespace trp_detail

// Unlike checkFormat, this neither checks sizes nor reports a fault: it returns the count up to
// the fault. "%4 %a1 x" gives 1 + 2 = 3 here and TRP_E_BAD_FORMAT there.
int trp_format_argument_count(const char* format) {
  trp_detail::FormatReader reader(format);
  trp_detail::FormatItem item;
  int count = 0;
  while (reader.next(&item) > 0) count += item.array ? 2 : 1;
  return count;
}
