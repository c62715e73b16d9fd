// VariantChangeType: the conversions between numbers, booleans, texts and
// interfaces.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/utf.h"
#include "platform/com/variant.h"

namespace {

// A source value reduced to one of a few kinds.
struct Value {
  // Only the field that matches kind carries the value; the others must not be read.
  enum Kind { Empty, Signed, Unsigned, Real, Boolean, Text, Interface } kind = Empty;
  std::int64_t s = 0;
  std::uint64_t u = 0;
  double r = 0;
  bool b = false;
  std::u16string text;
  IUnknown* unknown = nullptr;  // borrowed
};

bool isBlank(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Folds only A to Z, so 'T' (84) matches 't' (116) after adding 32; other characters must be
// identical.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns a window into the caller's characters, valid only while those live. A text of blanks
// alone comes out empty.
std::u16string_view trimmed(std::u16string_view t) {
  while (!t.empty() && isBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && isBlank(t.back())) t.remove_suffix(1);
  return t;
}

// A number in the C locale, blanks around it allowed; false when the text
// is not entirely a number.
bool parseNumber(std::u16string_view text, double& out) {
  text = trimmed(text);
  if (text.empty()) return false;
  std::string narrow;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool allowed = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
    if (!allowed) return false;  // no hex, inf or nan forms
    narrow.push_back(static_cast<char>(c));
  }
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(narrow.c_str(), &end);
  // The character filter is not enough: "1-2" and "1e" pass it, but strtod stops early on both, so
  // they are refused here.
  if (end != narrow.c_str() + narrow.size()) return false;
  // A magnitude too large for a double arrives as infinity, as with "1e400"; numeric turns that
  // into DISP_E_OVERFLOW.
  out = v;
  return true;
}

// A whole number written without fraction or exponent, kept exact (a
// double would round 64-bit values).
bool parseInteger(std::u16string_view text, Value& out) {
  // For example, "9007199254740993" (2^53 + 1) stays exact here, where a double would end in 992.
  // On false, out is untouched and numeric goes on to parseNumber.
  text = trimmed(text);
  std::string narrow;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool sign = i == 0 && (c == '+' || c == '-');
    if (!sign && (c < '0' || c > '9')) return false;
    narrow.push_back(static_cast<char>(c));
  }
  if (narrow.empty() || narrow == "+" || narrow == "-") return false;
  char* end = nullptr;
  errno = 0;
  // The sign picks the kind: negatives become Signed and the rest Unsigned, so values up to
  // 18446744073709551615 can be read.
  if (narrow[0] == '-') {
    const long long n = std::strtoll(narrow.c_str(), &end, 10);
    if (errno == ERANGE) return false;  // left to the floating-point reading
    out.kind = Value::Signed;
    out.s = n;
  } else {
    const unsigned long long n = std::strtoull(narrow.c_str(), &end, 10);
    if (errno == ERANGE) return false;
    out.kind = Value::Unsigned;
    out.u = n;
  }
  return true;
}

// First half of a conversion: folds the VARIANT types into the few kinds. Nulls and arrays would
// be a mismatch here, but VariantChangeType settles those before it calls this.
HRESULT read(const VARIANT& v, Value& out) {
  switch (v.vt) {
    case VT_EMPTY: out.kind = Value::Empty; return S_OK;
    case VT_I1: out.kind = Value::Signed; out.s = v.cVal; return S_OK;
    case VT_I2: out.kind = Value::Signed; out.s = v.iVal; return S_OK;
    case VT_I4: case VT_INT: out.kind = Value::Signed; out.s = v.lVal; return S_OK;
    case VT_I8: out.kind = Value::Signed; out.s = v.llVal; return S_OK;
    case VT_UI1: out.kind = Value::Unsigned; out.u = v.bVal; return S_OK;
    case VT_UI2: out.kind = Value::Unsigned; out.u = v.uiVal; return S_OK;
    case VT_UI4: case VT_UINT: out.kind = Value::Unsigned; out.u = v.ulVal; return S_OK;
    case VT_UI8: out.kind = Value::Unsigned; out.u = v.ullVal; return S_OK;
    case VT_R4: out.kind = Value::Real; out.r = static_cast<double>(v.fltVal); return S_OK;
    case VT_R8: case VT_DATE: out.kind = Value::Real; out.r = v.dblVal; return S_OK;
    case VT_BOOL: out.kind = Value::Boolean; out.b = v.boolVal != 0; return S_OK;
    case VT_BSTR:
      out.kind = Value::Text;
      // The explicit length keeps zeros inside the text; a null BSTR reads as an empty text.
      out.text.assign(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      return S_OK;
    case VT_UNKNOWN: case VT_DISPATCH:
      out.kind = Value::Interface;
      out.unknown = v.punkVal;
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The value as a number: texts are parsed, booleans are -1 and 0.
HRESULT numeric(const Value& v, Value& out) {
  switch (v.kind) {
    case Value::Empty: out.kind = Value::Signed; out.s = 0; return S_OK;
    case Value::Signed: case Value::Unsigned: case Value::Real: out = v; return S_OK;
    case Value::Boolean: out.kind = Value::Signed; out.s = v.b ? -1 : 0; return S_OK;
    case Value::Text: {
      // These two spellings must match whole, without blanks around them; the plain words true and
      // false are known only to toBoolean.
      if (equalsIgnoringCase(v.text, u"#TRUE#")) { out.kind = Value::Signed; out.s = -1; return S_OK; }
      if (equalsIgnoringCase(v.text, u"#FALSE#")) { out.kind = Value::Signed; out.s = 0; return S_OK; }
      if (parseInteger(v.text, out)) return S_OK;
      double d;
      if (!parseNumber(v.text, d)) return DISP_E_TYPEMISMATCH;
      if (!std::isfinite(d)) return DISP_E_OVERFLOW;
      out.kind = Value::Real;
      out.r = d;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

template <typename T>
HRESULT toInteger(const Value& number, T& out) {
  using L = std::numeric_limits<T>;
  switch (number.kind) {
    case Value::Signed:
      if constexpr (L::is_signed) {
        if (number.s < static_cast<std::int64_t>(L::min()) || number.s > static_cast<std::int64_t>(L::max()))
          return DISP_E_OVERFLOW;
      } else {
        // The sign test must come first: cast to unsigned, -1 would be 18446744073709551615 and
        // pass as a 64-bit value.
        if (number.s < 0 || static_cast<std::uint64_t>(number.s) > static_cast<std::uint64_t>(L::max()))
          return DISP_E_OVERFLOW;
      }
      out = static_cast<T>(number.s);
      return S_OK;
    case Value::Unsigned:
      if (number.u > static_cast<std::uint64_t>(L::max())) return DISP_E_OVERFLOW;
      out = static_cast<T>(number.u);
      return S_OK;
    case Value::Real: {
      if (!std::isfinite(number.r)) return DISP_E_OVERFLOW;
      // Rounding comes before the range test: for a signed 8-bit target 127.4 becomes 127 and
      // fits, while 127.5 becomes 128 and overflows. 2.5 gives 2, 3.5 gives 4.
      const double rounded = std::nearbyint(number.r);  // half to even
      // Bounds as doubles: min is exact; max + 1 is a power of two, exact too.
      const double low = static_cast<double>(L::min());
      // Halving first keeps the sum within T: for signed 64-bit it is 2^62 * 2 = 2^63. The test is
      // >= against this bound because max itself, as a double, would round up to 2^63 and let that
      // value through to an undefined cast.
      const double high = static_cast<double>(L::max() / 2 + 1) * 2.0;
      if (rounded < low || rounded >= high) return DISP_E_OVERFLOW;
      out = static_cast<T>(rounded);
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

double toDouble(const Value& number) {
  switch (number.kind) {
    case Value::Signed: return static_cast<double>(number.s);
    case Value::Unsigned: return static_cast<double>(number.u);
    default: return number.r;
  }
}

std::u16string ascii(const std::string& s) { return {s.begin(), s.end()}; }

// Takes the value as read, not through numeric, so a text stays unchanged, blanks included, and a
// boolean can be spelled as a word.
HRESULT toText(const Value& v, std::uint16_t flags, std::u16string& out) {
  char buffer[64];
  switch (v.kind) {
    case Value::Empty: out.clear(); return S_OK;
    case Value::Text: out = v.text; return S_OK;
    case Value::Signed: out = ascii(std::to_string(v.s)); return S_OK;
    case Value::Unsigned: out = ascii(std::to_string(v.u)); return S_OK;
    case Value::Real:
      // Fifteen significant digits without trailing zeros: 2.0 gives "2". A VT_R4 of 0.1 was
      // widened by read, so its rounding shows: "0.100000001490116".
      std::snprintf(buffer, sizeof buffer, "%.15g", v.r);
      out = ascii(buffer);
      return S_OK;
    case Value::Boolean:
      if (flags & VARIANT_ALPHABOOL) {
        out = v.b ? u"True" : u"False";
      } else {
        out = v.b ? u"-1" : u"0";
      }
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Words are tried before numbers: " True " is true by its word, "0.5" is true as a nonzero number,
// and "yes" ends as the type mismatch of numeric.
HRESULT toBoolean(const Value& v, bool& out) {
  if (v.kind == Value::Boolean) { out = v.b; return S_OK; }
  if (v.kind == Value::Text) {
    const std::u16string_view t = trimmed(v.text);
    if (equalsIgnoringCase(t, u"true")) { out = true; return S_OK; }
    if (equalsIgnoringCase(t, u"false")) { out = false; return S_OK; }
  }
  Value number;
  const HRESULT hr = numeric(v, number);
  if (FAILED(hr)) return hr;
  out = number.kind == Value::Real ? number.r != 0.0
        : number.kind == Value::Signed ? number.s != 0 : number.u != 0;
  return S_OK;
}

template <typename T>
HRESULT integerInto(const Value& v, T& field) {
  Value number;
  HRESULT hr = numeric(v, number);
  if (FAILED(hr)) return hr;
  // True is -1 in a signed field but the largest value in an unsigned one, 255 for VT_UI1; passing
  // -1 to toInteger would report an overflow instead.
  if (v.kind == Value::Boolean && !std::numeric_limits<T>::is_signed) {
    field = v.b ? std::numeric_limits<T>::max() : T{0};  // all bits of VARIANT_TRUE
    return S_OK;
  }
  return toInteger(number, field);
}

// Second half of a conversion: builds a new VARIANT that owns its string or reference. After a
// failure out already has the requested vt but no valid value, so the caller must drop it.
HRESULT convert(const Value& v, std::uint16_t flags, VARTYPE vt, VARIANT& out) {
  VariantInit(&out);
  out.vt = vt;
  switch (vt) {
    case VT_EMPTY: return S_OK;
    case VT_I1: return integerInto(v, out.cVal);
    case VT_UI1: return integerInto(v, out.bVal);
    case VT_I2: return integerInto(v, out.iVal);
    case VT_UI2: return integerInto(v, out.uiVal);
    case VT_I4: case VT_INT: return integerInto(v, out.lVal);
    case VT_UI4: case VT_UINT: return integerInto(v, out.ulVal);
    case VT_I8: return integerInto(v, out.llVal);
    case VT_UI8: return integerInto(v, out.ullVal);
    case VT_R4: case VT_R8: case VT_DATE: {
      Value number;
      const HRESULT hr = numeric(v, number);
      if (FAILED(hr)) return hr;
      const double d = toDouble(number);
      if (vt == VT_R4) {
        // Tested while still a double, since narrowing an out-of-range value is undefined: 1e39
        // overflows. Infinity fails too, but a NaN compares false and passes through.
        if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(d);
      } else {
        out.dblVal = d;
      }
      return S_OK;
    }
    case VT_BOOL: {
      bool b;
      const HRESULT hr = toBoolean(v, b);
      if (FAILED(hr)) return hr;
      out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    case VT_BSTR: {
      std::u16string text;
      const HRESULT hr = toText(v, flags, text);
      if (FAILED(hr)) return hr;
      out.bstrVal = SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
      return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    case VT_UNKNOWN: case VT_DISPATCH: {
      if (v.kind != Value::Interface) return DISP_E_TYPEMISMATCH;
      if (!v.unknown) {
        out.punkVal = nullptr;
        return S_OK;
      }
      // The reference that QueryInterface hands out belongs to the result; the borrowed pointer
      // keeps its own count. Each failure code is reported as a type mismatch.
      const HRESULT hr = v.unknown->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch,
                                                   reinterpret_cast<void**>(&out.punkVal));
      return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

}  // namespace

// Copies the source, reads the copy into a Value and converts that into a separate result. So dest
// and source may be the same VARIANT, and a failed conversion leaves dest as it was.
extern "C" HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, std::uint16_t flags,
                                     VARTYPE vt) {
  if (!dest || !source) return E_INVALIDARG;
  VARIANT direct;
  VariantInit(&direct);
  HRESULT hr = VariantCopyInd(&direct, source);
  if (FAILED(hr)) return hr;
  if (direct.vt == vt) {
    hr = VariantCopy(dest, &direct);
  } else if (direct.vt == VT_NULL || vt == VT_NULL || ((direct.vt | vt) & VT_ARRAY)) {
    // Once null or an array is involved, the only change allowed is empty to null. Null to null,
    // or an array to its own type, was already handled as a plain copy.
    hr = vt == VT_NULL && direct.vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
    if (SUCCEEDED(hr)) {
      VariantClear(dest);
      dest->vt = VT_NULL;
    }
  } else {
    Value value;
    VARIANT result;
    hr = read(direct, value);
    if (SUCCEEDED(hr)) hr = convert(value, flags, vt, result);
    if (SUCCEEDED(hr)) {
      // The old content is freed first, then the bitwise assignment moves any string or reference
      // to dest; result must not be cleared after that.
      VariantClear(dest);
      *dest = result;
    }
  }
  // Must come after convert, because an interface in value is borrowed from direct.
  VariantClear(&direct);
  return hr;
}
