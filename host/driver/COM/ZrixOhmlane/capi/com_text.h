#pragma once
// Text across the COM boundary: caller texts into BSTRs, member results
// into narrow text and the caller's buffers. Narrow text is UTF-8 on every
// thread, for the init functions' texts as for all others.
#include <string>

#include "capi/ZrixOhmlane.h"
#include "platform/com/com.h"

namespace capi {

// A BSTR of the caller's text; a null text gives a null BSTR. False when
// memory ran out (the BSTR is then null although the text was not).
bool ToBstr(const char* text, zrix::Bstr& out) noexcept;

// The narrow form of a member's text (a null BSTR is the empty text).
std::string NarrowText(BSTR text);

// The member's text copied by the buffer rule (0, or the size it needs).
ViInt32 CopyBstrToCallerBuffer(BSTR text, ViChar* buffer, ViInt32 bufferSize);

// VARIANT_TRUE for any nonzero ViBoolean, VARIANT_FALSE for 0, and back:
// VI_FALSE for VARIANT_FALSE, VI_TRUE for anything else.
constexpr VARIANT_BOOL ToVariantBool(ViBoolean value) { return value != 0 ? VARIANT_TRUE : VARIANT_FALSE; }
constexpr ViBoolean ToViBoolean(VARIANT_BOOL value) { return value != VARIANT_FALSE ? VI_TRUE : VI_FALSE; }

}  // namespace capi
