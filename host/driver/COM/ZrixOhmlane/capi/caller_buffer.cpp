/*
 * Fills caller-owned memory within the size the caller states, for texts through the shared IVI
 * buffer routine and for counts by a bounded copy.
 */
#include "capi/caller_buffer.h"

#include <algorithm>
#include <cstddef>

#include "platform/ivi/ivi_buffer.h"

namespace capi {

ViInt32 CopyToCallerBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept {
  return zrix::ivi::copyToBuffer(text, buffer, bufferSize);
}

void CopyCountsToCaller(std::span<const ViInt32> counts, ViInt32 countBufferSize, ViInt32* count,
                        ViInt32* countActualSize) noexcept {
  *countActualSize = 0;
  std::size_t k = counts.size();
  if (countBufferSize >= 0) {
    // With 5 counts, a size of 3 copies 3, 8 copies 5 and 0 copies none.
    k = std::min(k, static_cast<std::size_t>(countBufferSize));
  }
  std::copy_n(counts.begin(), k, count);
  *countActualSize = static_cast<ViInt32>(k);
}

}  // namespace capi
