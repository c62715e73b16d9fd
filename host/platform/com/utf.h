#pragma once
// Conversions between narrow text and UTF-16. Narrow text is UTF-8 on every
// thread (the one code page of the process). Invalid input never truncates
// or overreads: a malformed UTF-8 sequence or an unpaired surrogate becomes
// U+FFFD, and embedded NULs pass through both ways.
#include <string>
#include <string_view>

#include "platform/com/api.h"
#include "platform/com/types.h"

namespace zrix {

ZRIX_COM_API std::u16string utf8ToUtf16(std::string_view text);
ZRIX_COM_API std::string utf16ToUtf8(std::u16string_view text);

// A new BSTR of the converted text (null only when no memory).
ZRIX_COM_API BSTR bstrFromUtf8(std::string_view text);
// The BSTR's text, all of its counted characters (null reads as "").
ZRIX_COM_API std::string utf8FromBstr(BSTR text);

}  // namespace zrix
