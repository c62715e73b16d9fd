#pragma once
// The shape of an exported function that calls one member of the session's
// driver object: fetch the object, query the interface, run the call, and
// let no exception out (memory exhaustion gives IVI_ERROR_OUT_OF_MEMORY).
#include "capi/com_session.h"
#include "capi/com_text.h"
#include "platform/ivi/ivi_guard.h"
#include "capi/status_codes.h"

namespace capi {

// `call(I&)` returns the function's status.
template <typename I, typename Call>
ViStatus CallDriver(ViSession vi, REFIID riid, Call&& call) noexcept {
  return zrix::ivi::guarded([&]() -> ViStatus {
    zrix::ComPtr<I> target;
    if (const ViStatus status = QueryDriver(vi, riid, target); status != VI_SUCCESS) {
      return status;
    }
    return call(*target.get());
  });
}

// The member's status when it is nonzero, else the status of the copy of
// its results (0, or the size a cut text needs).
inline ViStatus WithCopyStatus(ViStatus memberStatus, ViStatus copyStatus) {
  return memberStatus != VI_SUCCESS ? memberStatus : copyStatus;
}

// "Parameter <name> is VI_NULL." with IVI_ERROR_NULL_POINTER on the session.
ViStatus ReportNullParameter(ViSession vi, const char* text) noexcept;

}  // namespace capi
