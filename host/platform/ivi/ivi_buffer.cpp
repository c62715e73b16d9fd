/*
 * Works out the size that the whole text needs, then chooses between a size query, a full copy and
 * a cut copy.
 */
#include "platform/ivi/ivi_buffer.h"

#include <cstddef>
#include <cstring>
#include <limits>

namespace zrix::ivi {
namespace {

void copyTerminated(ViChar* buffer, std::string_view text, std::size_t count) {
  // An empty string_view may hold a null pointer, which memcpy must not be given.
  if (count > 0) {
    std::memcpy(buffer, text.data(), count);
  }
  buffer[count] = '\0';
}

}  // namespace

ViInt32 copyToBuffer(std::string_view text, ViChar* buffer, ViInt32 bufferSize) noexcept {
  constexpr auto kLargest = static_cast<std::size_t>(std::numeric_limits<ViInt32>::max());
  const std::size_t length = text.size();
  // Comparing before adding keeps length + 1 within ViInt32.
  const ViInt32 required = length >= kLargest ? std::numeric_limits<ViInt32>::max()
                                              : static_cast<ViInt32>(length + 1);
  if (bufferSize == 0 || buffer == nullptr) {
    return required;
  }
  // For "abc", size 4 copies everything and returns 0; size 3 writes "ab" and returns 4.
  if (bufferSize < 0 || static_cast<std::size_t>(bufferSize) > length) {
    copyTerminated(buffer, text, length);
    return 0;
  }
  copyTerminated(buffer, text, static_cast<std::size_t>(bufferSize) - 1);
  return required;
}

}  // namespace zrix::ivi
