#pragma once
// From COM results to IVI-C statuses, the texts of the statuses, and the
// error stored in a session.
#include <cstdint>
#include <string>
#include <string_view>

#include "capi/ZrixOhmlane.h"

namespace capi {

// The IVI-C status of a COM result: 0 for 0; the status of the message
// whose HRESULT it is (status_codes.def: the IVI-COM errors 0x80047000 + n
// to 0xBFFA0000 + n for the listed n, the three published driver codes and
// the five warnings); 0x80000000 for every other value, S_FALSE and every
// other success code included.
ViStatus MapHResult(std::int32_t hr) noexcept;

// The text of a status, or an empty view (with a null data pointer) for a
// status without one. Texts are zero-terminated; the placeholders %1 to %4
// stay as they are.
std::string_view GetStatusText(ViStatus status) noexcept;

// Stores the error on the session (the thread's error for handle 0) and
// returns `status`, whatever the session library answered.
ViStatus SetSessionError(ViSession vi, ViStatus status, const char* text) noexcept;

// Takes the calling thread's pending error description, leaving none behind;
// false when the thread carries none.
using TakeErrorDescription = bool (*)(std::string& description) noexcept;

// MapHResult, and for anything but 0 the thread's error description (when
// there is one) stored with the status on the session. A failure without a
// description leaves the session's previous error as it was.
ViStatus ConvertHResult(ViSession vi, std::int32_t hr, TakeErrorDescription takeDescription) noexcept;

}  // namespace capi
