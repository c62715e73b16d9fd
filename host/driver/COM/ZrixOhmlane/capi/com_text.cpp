/*
 * Carries text between the caller's UTF-8 strings and BSTRs in both directions; running out of
 * memory on the way in becomes a false result.
 */
#include "capi/com_text.h"

#include <new>

#include "capi/caller_buffer.h"

namespace capi {

bool ToBstr(const char* text, zrix::Bstr& out) noexcept {
  // Emptied first, so no earlier text outlives a failure.
  out = zrix::Bstr();
  if (text == nullptr) {
    return true;
  }
  try {
    out = zrix::Bstr::attach(zrix::bstrFromUtf8(text));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return out.get() != nullptr;
}

std::string NarrowText(BSTR text) { return zrix::utf8FromBstr(text); }

ViInt32 CopyBstrToCallerBuffer(BSTR text, ViChar* buffer, ViInt32 bufferSize) {
  return CopyToCallerBuffer(NarrowText(text), buffer, bufferSize);
}

}  // namespace capi
