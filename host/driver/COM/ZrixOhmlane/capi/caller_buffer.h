#pragma once
// Results copied into the caller's buffers and arrays.
#include <span>
#include <string_view>

#include "capi/ZrixOhmlane.h"

namespace capi {

// The IVI buffer rule: 0 when the whole text and its terminator were
// copied, otherwise the size the text needs (its length + 1). BufferSize 0
// or a null buffer writes nothing; a negative BufferSize means the caller
// guarantees the room and the whole text is copied.
ViInt32 CopyToCallerBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept;

// Copies the first k counts into `count`, k being all of them for a negative
// countBufferSize and at most countBufferSize otherwise; *countActualSize
// receives k (it is set to 0 first). `count` and `countActualSize` must not
// be null.
void CopyCountsToCaller(std::span<const ViInt32> counts, ViInt32 countBufferSize, ViInt32* count,
                        ViInt32* countActualSize) noexcept;

}  // namespace capi
