/*
 * Converts between GUIDs and NUL-terminated UTF-16 text for C callers, leaving the format itself
 * to guidText and parseGuid.
 */
#include "platform/com/guid.h"

extern "C" {

int StringFromGUID2(REFGUID g, LPOLESTR text, int capacity) {
  if (!text || capacity < 39) return 0;
  const std::u16string braced = zrix::guidText<char16_t>(g);
  for (std::size_t i = 0; i < braced.size(); ++i) text[i] = braced[i];
  text[38] = 0;
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out) {
  if (!out) return E_POINTER;
  if (!text) {
    *out = GUID_NULL;
    return S_OK;
  }
  // Stopping at 39 bounds the scan, and a text longer than 38 characters still fails the length
  // check in parseGuid.
  std::size_t n = 0;
  while (n < 39 && text[n] != 0) ++n;
  const auto parsed = zrix::parseGuid(std::u16string_view(text, n));
  if (!parsed) return CO_E_CLASSSTRING;
  *out = *parsed;
  return S_OK;
}

}  // extern "C"
