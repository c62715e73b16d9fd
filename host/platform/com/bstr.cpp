/*
 * Allocates, measures and frees length-prefixed UTF-16 strings. A BSTR points at the first
 * character, four bytes into its malloc block, so the allocators step forward over the prefix, and
 * SysFreeString and the length readers step back by the same amount. The Sys functions that copy
 * text go through allocateBytes, while allocateBstr leaves the characters for its caller to fill.
 */
#include "platform/com/bstr.h"

#include "platform/com/bstr_block.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Block layout: uint32 byte length, the bytes, then two zero bytes (the
// terminating NUL character, and a complete one for odd byte counts).
constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// The margin of 16 keeps prefix, bytes and terminator together from wrapping even a 32-bit size_t.
constexpr std::uint32_t kMaxBytes = std::numeric_limits<std::uint32_t>::max() - 16;

BSTR allocateBytes(const void* data, std::uint32_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // An odd count gets three zero bytes: for 3 bytes the block is 4 + 3 + 3 = 10, the first zero
  // completing the second character and the other two forming the NUL.
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + 2 + (bytes & 1)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  char* text = block + kPrefix;
  if (data) {
    std::memcpy(text, data, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  std::memset(text + bytes, 0, 2 + (bytes & 1));
  return reinterpret_cast<BSTR>(text);
}

std::uint32_t bytesOf(BSTR text) {
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const char*>(text) - kPrefix, kPrefix);
  return bytes;
}

std::size_t lengthOf(LPCOLESTR text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

namespace zrix::detail {

BSTR allocateBstr(std::uint32_t length) {
  // Checked before doubling, so length * 2 cannot wrap the 32-bit count.
  if (length > kMaxBytes / 2) return nullptr;
  const std::uint32_t bytes = length * 2;
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  auto* text = reinterpret_cast<BSTR>(block + kPrefix);
  text[length] = 0;
  return text;
}

}  // namespace zrix::detail

extern "C" {

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  const std::size_t n = lengthOf(text);
  if (n > kMaxBytes / 2) return nullptr;
  return allocateBytes(text, static_cast<std::uint32_t>(n * 2));
}

BSTR SysAllocStringLen(LPCOLESTR text, std::uint32_t length) {
  if (length > kMaxBytes / 2) return nullptr;
  return allocateBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* data, std::uint32_t bytes) {
  return allocateBytes(data, bytes);
}

int SysReAllocString(BSTR* target, LPCOLESTR text) {
  if (!target) return 0;
  // The copy is made before the old string is freed, so text may point into *target. Null text
  // succeeds and leaves *target null.
  BSTR fresh = SysAllocString(text);
  if (!fresh && text) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

int SysReAllocStringLen(BSTR* target, LPCOLESTR text, std::uint32_t length) {
  if (!target) return 0;
  BSTR fresh = SysAllocStringLen(text, length);
  if (!fresh) return 0;
  SysFreeString(*target);
  *target = fresh;
  return 1;
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

std::uint32_t SysStringLen(BSTR text) { return text ? bytesOf(text) / 2 : 0; }

std::uint32_t SysStringByteLen(BSTR text) { return text ? bytesOf(text) : 0; }

}  // extern "C"
