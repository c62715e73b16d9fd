// UTF-8 <-> UTF-16 conversion of outside text: never overreads, answers
// only well-formed text, and round-trips what it answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/utf.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool wellFormedUtf16(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string narrow(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = zrix::utf8ToUtf16(narrow);
  require(wellFormedUtf16(wide));
  require(wide.size() <= narrow.size());
  const std::string back = zrix::utf16ToUtf8(wide);
  require(zrix::utf8ToUtf16(back) == wide);  // well-formed text survives both ways

  // The same bytes read as UTF-16 units (lone surrogates included).
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2) units[i / 2] = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  const std::string utf8 = zrix::utf16ToUtf8(units);
  require(zrix::utf16ToUtf8(zrix::utf8ToUtf16(utf8)) == utf8);

  BSTR b = zrix::bstrFromUtf8(narrow);
  require(b != nullptr);
  require(SysStringLen(b) == wide.size());
  require(zrix::utf8FromBstr(b) == back);
  SysFreeString(b);
  return 0;
}
