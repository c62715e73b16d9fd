#pragma once
// GUIDs (class, interface, library and category ids) and their braced text
// form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/api.h"
#include "platform/com/types.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
};
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace zrix {

namespace detail {
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace detail

// Parses the braced form (digits in either case); the braces are required.
// Works on narrow and UTF-16 text.
template <typename Char>
constexpr std::optional<GUID> parseGuid(std::basic_string_view<Char> text) {
  if (text.size() != 38 || text[0] != Char('{') || text[37] != Char('}')) return std::nullopt;
  std::uint8_t bytes[16]{};
  int count = 0;
  for (std::size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != Char('-')) return std::nullopt;
      ++i;
      continue;
    }
    const auto a = text[i], b = text[i + 1];
    if (a > 0x7F || b > 0x7F) return std::nullopt;
    const int hi = detail::hexDigit(static_cast<char>(a));
    const int lo = detail::hexDigit(static_cast<char>(b));
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[count++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  GUID g{};
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
            (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}

// A GUID from a braced literal, checked at compile time when used in a
// constant expression: inline constexpr IID IID_IFoo = zrix::guid("{...}");
consteval GUID guid(const char* text) {
  std::string_view view(text);
  const auto g = parseGuid(view);
  if (!g) throw "malformed GUID literal";
  return *g;
}

// Upper-case braced text, 38 characters.
template <typename Char = char>
std::basic_string<Char> guidText(REFGUID g) {
  constexpr char digits[] = "0123456789ABCDEF";
  std::uint8_t bytes[16] = {
      static_cast<std::uint8_t>(g.Data1 >> 24), static_cast<std::uint8_t>(g.Data1 >> 16),
      static_cast<std::uint8_t>(g.Data1 >> 8),  static_cast<std::uint8_t>(g.Data1),
      static_cast<std::uint8_t>(g.Data2 >> 8),  static_cast<std::uint8_t>(g.Data2),
      static_cast<std::uint8_t>(g.Data3 >> 8),  static_cast<std::uint8_t>(g.Data3)};
  for (int i = 0; i < 8; ++i) bytes[8 + i] = g.Data4[i];
  std::basic_string<Char> text;
  text.reserve(38);
  text.push_back(Char('{'));
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back(Char('-'));
    text.push_back(Char(digits[bytes[i] >> 4]));
    text.push_back(Char(digits[bytes[i] & 15]));
  }
  text.push_back(Char('}'));
  return text;
}

}  // namespace zrix

// Writes the braced text and its NUL into text (at least 39 characters);
// answers the number of characters written including the NUL, 0 when the
// buffer is too small.
extern "C" ZRIX_COM_API int StringFromGUID2(REFGUID g, LPOLESTR text, int capacity);
// Parses the braced text; CO_E_CLASSSTRING when it is not one.
extern "C" ZRIX_COM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
inline HRESULT IIDFromString(LPCOLESTR text, IID* out) { return CLSIDFromString(text, out); }
