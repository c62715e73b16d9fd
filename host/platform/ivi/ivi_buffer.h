#pragma once
// The IVI buffer rule, by which every text result reaches a caller's buffer:
// bufferSize counts bytes with the terminator; R = text length + 1.
// - bufferSize 0 or a null buffer: nothing is written, the result is R;
// - a negative bufferSize: the caller guarantees room, the whole text and
//   its terminator are written, the result is 0;
// - bufferSize >= R: the whole text is written, the result is 0;
// - otherwise the first bufferSize - 1 bytes and a terminator are written and
//   the result is R.
// R is capped at the largest ViInt32 for texts longer than any buffer.
#include <string_view>

#include "platform/com/api.h"
#include "platform/ivi/ivi_types.h"

namespace zrix::ivi {

ZRIX_COM_API ViInt32 copyToBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept;

}  // namespace zrix::ivi
