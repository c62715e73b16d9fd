/*
 * Converts between UTF-8 and UTF-16, for standard strings and for BSTRs. Both directions go
 * through single code points: decodeOne reads one from UTF-8 and appendUtf8 writes one, while
 * surrogate pairs are split and joined in the conversion loops. Bad input is replaced as it is
 * met, so a conversion runs to the end of the text. The BSTR functions take a shorter path for
 * pure ASCII and use the general decoding for the rest.
 */
#include "platform/com/utf.h"

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/bstr_block.h"

namespace zrix {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i past it, or past the
// longest malformed prefix (at least one byte) answering U+FFFD. Overlong
// forms, surrogates and values above U+10FFFF are malformed.
char32_t decodeOne(std::string_view text, std::size_t& i) {
  // char may be signed, and bytes from 0x80 up would then be negative and fail the range tests
  // below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; they end in
  // the last branch, as stray continuation bytes do.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
    // The narrowed second byte rejects bad values before they are built: after E0 and F0 it
    // excludes overlong forms, after ED the surrogates, after F4 anything above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return kReplacement;
    const unsigned char b = byte(i);
    // The offending byte is not consumed, so it starts the next sequence: E2 41 gives U+FFFD and
    // then "A".
    if (k == 0 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return kReplacement;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

// Does not check for surrogates; utf16ToUtf8 has replaced them before it calls.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = decodeOne(text, i);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits give D83D, the lower ten DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // Reached by a high surrogate without a low one after it, also at the end of the text, and
      // by a low one on its own.
      cp = kReplacement;
    }
    appendUtf8(out, cp);
  }
  return out;
}

namespace {

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Straight into the BSTR: ASCII is widened in one pass; other text is
// measured first, then decoded into the block.
BSTR bstrFromUtf8(std::string_view text) {
  if (isAscii(text)) {
    // Keeps the length within 32 bits, so the cast below cannot truncate it.
    if (text.size() > 0x7FFFFFF0u) return nullptr;
    BSTR out = detail::allocateBstr(static_cast<std::uint32_t>(text.size()));
    if (!out) return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
    return out;
  }
  std::size_t units = 0;
  // Measuring and writing must both use decodeOne, or the count would not match the units stored
  // in the block.
  for (std::size_t i = 0; i < text.size();) units += decodeOne(text, i) >= 0x10000 ? 2 : 1;
  if (units > 0x7FFFFFF0u) return nullptr;
  BSTR out = detail::allocateBstr(static_cast<std::uint32_t>(units));
  if (!out) return nullptr;
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = decodeOne(text, i);
    if (cp >= 0x10000) {
      out[at++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[at++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[at++] = static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf8FromBstr(BSTR text) {
  if (!text) return {};
  const std::u16string_view view(text, SysStringLen(text));
  std::string out(view.size(), '\0');
  for (std::size_t i = 0; i < view.size(); ++i) {
    // The first non-ASCII unit drops the partial result and converts the whole text again.
    if (view[i] >= 0x80) return utf16ToUtf8(view);
    out[i] = static_cast<char>(view[i]);
  }
  return out;
}

}  // namespace zrix
