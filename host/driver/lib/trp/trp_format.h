#pragma once
// TRP payload formats, read once: a format text such as "%4 %8" becomes the
// list of its items, which a send then uses for sizing and packing and a
// receive for unpacking, without reading the text again. The reading is
// constexpr, so a format known when the program is built is read by the
// compiler (trp_exchange::Command does so for every command of the
// instrument functions).
//
// The language: items separated by any number of spaces. "%n" is one value
// of n bytes, n a digit 1 to 9 of which only 1, 2, 4 and 8 are valid; a
// second digit 1 to 9 right after it is a sub-size, of which only the 4 of
// "%84" has an effect (the 8-byte value travels as two 32-bit words). "%an"
// is an array: a 32-bit count, then count values of n bytes. Only the first
// TRP_FORMAT_LIMIT characters are read, and a format that ends right after
// '%' or "%a" ends there without a fault. A null format has no items.
#include <cstdint>
#include <type_traits>

#include "trp/trp_status.h"

inline constexpr int TRP_FORMAT_LIMIT = 1024;  // characters of a format that are read
// Items a format can hold: each takes two characters at least ("%4%4").
inline constexpr int TRP_FORMAT_MAX_ITEMS = TRP_FORMAT_LIMIT / 2;

// One item of a format.
struct TrpFormatItem {
  uint8_t width;  // bytes of one value: 1, 2, 4 or 8
  bool array;     // "%an": a 32-bit count, then count values
  bool words;     // "%84": the 8-byte value as two 32-bit words, its first four bytes in memory first
};

// A format as the calls take it: its items up to the first fault, and that
// fault.
struct TrpFormat {
  const TrpFormatItem* items;
  int itemCount;
  int argumentCount;  // the pointers the items take: one per value, two per array (count, buffer)
  int fault;          // 0, or TRP_E_BAD_FORMAT or TRP_E_BAD_SIZE for the item after the last one

  // What a pack or unpack of every item gives: the argument count, or the
  // fault.
  constexpr int result() const { return fault != 0 ? fault : argumentCount; }
};

namespace trp_detail {

// One item as written: the array letter, the size digit and the sub-size
// digit (0 for none).
struct FormatToken {
  bool array;
  int size;
  int subSize;
};

// The reader of the language, one item at a time.
class FormatReader {
 public:
  constexpr explicit FormatReader(const char* format) : pos(format), end(format) {
    if (format == nullptr) return;
    while (end - format < TRP_FORMAT_LIMIT && *end != '\0') ++end;
  }

  // 1 with *token filled, 0 at the end, TRP_E_BAD_FORMAT for a malformed
  // character.
  constexpr int next(FormatToken* token) {
    if (pos == nullptr) return 0;
    while (pos < end && *pos == ' ') ++pos;
    if (pos == end) return 0;
    if (*pos != '%') return TRP_E_BAD_FORMAT;
    ++pos;
    if (pos == end) return 0;
    token->array = false;
    if (*pos == 'a') {
      token->array = true;
      ++pos;
      if (pos == end) return 0;
    }
    if (!isDigit(*pos)) return TRP_E_BAD_FORMAT;
    token->size = *pos++ - '0';
    token->subSize = 0;
    if (pos < end && isDigit(*pos)) token->subSize = *pos++ - '0';
    return 1;
  }

 private:
  static constexpr bool isDigit(char c) { return c >= '1' && c <= '9'; }

  const char* pos;
  const char* end;
};

}  // namespace trp_detail

// A format read into items: up to Capacity of them. The default holds any
// format; a smaller one serves formats known in advance, and a format with
// more items than it holds does not compile where it is read by the
// compiler (elsewhere it reads as TRP_E_INTERNAL).
template <int Capacity = TRP_FORMAT_MAX_ITEMS>
class TrpParsedFormat {
 public:
  constexpr explicit TrpParsedFormat(const char* format) {
    // At run time the items past the last one stay unwritten.
    if (std::is_constant_evaluated()) {
      for (TrpFormatItem& item : items) item = TrpFormatItem{0, false, false};
    }
    trp_detail::FormatReader reader(format);
    trp_detail::FormatToken token{};
    int rc;
    while ((rc = reader.next(&token)) > 0) {
      if (token.size != 1 && token.size != 2 && token.size != 4 && token.size != 8) {
        fault = TRP_E_BAD_SIZE;
        return;
      }
      if (itemCount == Capacity) {
        if (std::is_constant_evaluated()) throw "the format has more items than its parsed form holds";
        fault = TRP_E_INTERNAL;
        return;
      }
      items[itemCount++] = TrpFormatItem{static_cast<uint8_t>(token.size), token.array,
                                         token.size == 8 && token.subSize == 4};
      argumentCount += token.array ? 2 : 1;
    }
    fault = rc;
  }

  constexpr TrpFormat format() const { return TrpFormat{items, itemCount, argumentCount, fault}; }

 private:
  TrpFormatItem items[Capacity];
  int itemCount = 0;
  int argumentCount = 0;
  int fault = 0;
};
