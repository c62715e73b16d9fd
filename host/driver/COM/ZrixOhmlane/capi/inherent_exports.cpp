// The exported functions of the IVI inherent capabilities: sessions, the
// utility and operation members, and the revision query.
#include "capi/ZrixOhmlane.h"
#include "capi/driver_call.h"

namespace capi {

// Returns IVI_ERROR_NULL_POINTER even when the text could not be stored, since SetSessionError
// drops the library's own result.
ViStatus ReportNullParameter(ViSession vi, const char* text) noexcept {
  return SetSessionError(vi, IVI_ERROR_NULL_POINTER, text);
}

namespace {

// Must match the array size that self_test and error_query declare for their message parameter, as
// the caller passes no size there.
constexpr ViInt32 kFixedBuffer = 256;

// For members without arguments: the member pointer is applied to the interface that CallDriver
// fetched, and its HRESULT becomes the status.
template <typename I, typename Member>
ViStatus callMember(ViSession vi, REFIID riid, Member member) noexcept {
  return CallDriver<I>(vi, riid, [&](I& target) { return ConvertHResult(vi, (target.*member)()); });
}

// A member with one text result, copied by the buffer rule.
template <typename I, typename Member>
ViStatus callTextMember(ViSession vi, REFIID riid, Member member, ViInt32 bufferSize, ViChar* buffer) noexcept {
  return CallDriver<I>(vi, riid, [&](I& target) {
    zrix::Bstr text;
    // The BSTR belongs to the local holder, which frees it on each return path.
    const HRESULT hr = (target.*member)(text.put());
    const ViStatus status = ConvertHResult(vi, hr);
    // A failed member leaves the caller's buffer as it was.
    if (FAILED(hr)) {
      return status;
    }
    return WithCopyStatus(status, CopyBstrToCallerBuffer(text.get(), buffer, bufferSize));
  });
}

// self_test and error_query: a number in and out, and a message out.
template <typename Value, typename Member>
ViStatus callNumberAndMessage(ViSession vi, Member member, Value* value, ViChar* message) noexcept {
  // The value pointer must not be null: it is read before the member runs, so both callers test it
  // first.
  return CallDriver<IIviDriverUtility>(vi, IID_IIviDriverUtility, [&](IIviDriverUtility& utility) {
    // The member reads this number as well as writing it, so the caller's variable has to be set
    // beforehand. The local LONG bridges the width: self_test has a 16-bit value, error_query a
    // 32-bit one.
    LONG number = *value;
    zrix::Bstr text;
    const HRESULT hr = (utility.*member)(&number, text.put());
    const ViStatus status = ConvertHResult(vi, hr);
    // On failure neither the caller's number nor the message is written.
    if (FAILED(hr)) {
      return status;
    }
    *value = static_cast<Value>(number);
    // The number has been stored by now, so it is valid even when the status reports a cut
    // message.
    return WithCopyStatus(status, CopyBstrToCallerBuffer(text.get(), message, kFixedBuffer));
  });
}

}  // namespace
}  // namespace capi

using capi::callMember;
using capi::callTextMember;

extern "C" {

// Shares CreateSession with InitWithOptions and differs only in its fixed option text.
ViStatus ZrixOhmlane_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset, ViSession* Vi) {
  return capi::CreateSession(ResourceName, IdQuery, Reset, "", Vi);
}

ViStatus ZrixOhmlane_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                     ViConstString OptionString, ViSession* Vi) {
  return capi::CreateSession(ResourceName, IdQuery, Reset, OptionString, Vi);
}

// Does not go through CallDriver, because the session itself has to be disposed of even when the
// driver's Close fails.
ViStatus ZrixOhmlane_close(ViSession Vi) { return capi::CloseSession(Vi); }

ViStatus ZrixOhmlane_reset(ViSession Vi) {
  // The member is named by pointer and the interface by its IID; the two must belong together, as
  // the object returned for the IID is cast to the type named here.
  return callMember<IIviDriverUtility>(Vi, IID_IIviDriverUtility, &IIviDriverUtility::Reset);
}

ViStatus ZrixOhmlane_ResetWithDefaults(ViSession Vi) {
  return callMember<IIviDriverUtility>(Vi, IID_IIviDriverUtility, &IIviDriverUtility::ResetWithDefaults);
}

ViStatus ZrixOhmlane_Disable(ViSession Vi) {
  return callMember<IIviDriverUtility>(Vi, IID_IIviDriverUtility, &IIviDriverUtility::Disable);
}

ViStatus ZrixOhmlane_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[256]) {
  if (TestResult == nullptr) {
    return capi::ReportNullParameter(Vi, "Parameter TestResult is VI_NULL.");
  }
  // The template takes its value type from TestResult, here ViInt16.
  return capi::callNumberAndMessage(Vi, &IIviDriverUtility::SelfTest, TestResult, TestMessage);
}

ViStatus ZrixOhmlane_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[256]) {
  if (ErrorCode == nullptr) {
    return capi::ReportNullParameter(Vi, "Parameter ErrorCode is VI_NULL.");
  }
  // Same path as the self-test, but with a 32-bit value.
  return capi::callNumberAndMessage(Vi, &IIviDriverUtility::ErrorQuery, ErrorCode, ErrorMessage);
}

ViStatus ZrixOhmlane_revision_query(ViSession Vi, ViChar DriverRev[256], ViChar InstrRev[256]) {
  // Both revisions come from one fetched object, so the session is looked up only once.
  return capi::CallDriver<IIviDriverIdentity>(Vi, IID_IIviDriverIdentity, [&](IIviDriverIdentity& identity) {
    zrix::Bstr driverRevision;
    HRESULT hr = identity.get_Revision(driverRevision.put());
    ViStatus status = capi::ConvertHResult(Vi, hr);
    // Stops before the firmware is asked for, which leaves both buffers untouched.
    if (FAILED(hr)) {
      return status;
    }
    // The driver revision's own copy status is not reported.
    capi::CopyBstrToCallerBuffer(driverRevision.get(), DriverRev, 256);
    zrix::Bstr firmware;
    // From here hr and status describe the firmware query alone; a nonzero success status of the
    // first member is not kept.
    hr = identity.get_InstrumentFirmwareRevision(firmware.put());
    status = capi::ConvertHResult(Vi, hr);
    // DriverRev is already filled when this fails, so an error result can come with a valid driver
    // revision.
    if (FAILED(hr)) {
      return status;
    }
    // A cut firmware revision is reported with the size it needs.
    return capi::WithCopyStatus(status, capi::CopyBstrToCallerBuffer(firmware.get(), InstrRev, 256));
  });
}

ViStatus ZrixOhmlane_ClearInterchangeWarnings(ViSession Vi) {
  return callMember<IIviDriverOperation>(Vi, IID_IIviDriverOperation, &IIviDriverOperation::ClearInterchangeWarnings);
}

ViStatus ZrixOhmlane_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize, ViChar CoercionRecord[]) {
  // The size is passed before the buffer, in the order of the exported signature.
  return callTextMember<IIviDriverOperation>(Vi, IID_IIviDriverOperation, &IIviDriverOperation::GetNextCoercionRecord,
                                             BufferSize, CoercionRecord);
}

ViStatus ZrixOhmlane_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize, ViChar InterchangeWarning[]) {
  return callTextMember<IIviDriverOperation>(Vi, IID_IIviDriverOperation,
                                             &IIviDriverOperation::GetNextInterchangeWarning, BufferSize,
                                             InterchangeWarning);
}

ViStatus ZrixOhmlane_InvalidateAllAttributes(ViSession Vi) {
  return callMember<IIviDriverOperation>(Vi, IID_IIviDriverOperation, &IIviDriverOperation::InvalidateAllAttributes);
}

ViStatus ZrixOhmlane_ResetInterchangeCheck(ViSession Vi) {
  return callMember<IIviDriverOperation>(Vi, IID_IIviDriverOperation, &IIviDriverOperation::ResetInterchangeCheck);
}

}  // extern "C"
