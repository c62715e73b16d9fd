// The exported functions of the driver's own capabilities: odometers, the
// call log, channel names and the self-test.
#include <span>

#include "ZrixOhmlane/ZrixOhmlane.h"
#include "capi/ZrixOhmlane.h"
#include "capi/caller_buffer.h"
#include "capi/driver_call.h"

namespace capi {
namespace {

// Frees the member's array on every way out.
struct SafeArrayHolder {
  // Starts null, so a member that fails before it makes an array leaves nothing to destroy.
  SAFEARRAY* array = nullptr;
  ~SafeArrayHolder() {
    if (array != nullptr) {
      SafeArrayDestroy(array);
    }
  }
};

// The counts of a one-dimensional array of 32-bit counts, by the array
// rule; the generic error when the array cannot be read.
ViStatus copyCounts(SAFEARRAY* array, ViInt32 countBufferSize, ViInt32* count, ViInt32* countActualSize) {
  *countActualSize = 0;
  // No array counts as no odometers: the size stays 0 and the call succeeds.
  if (array == nullptr) {
    return VI_SUCCESS;
  }
  // The bound is read before the data is locked, so neither failure path leaves a lock behind.
  LONG upper = -1;
  void* data = nullptr;
  if (FAILED(SafeArrayGetUBound(array, 1, &upper)) || FAILED(SafeArrayAccessData(array, &data))) {
    return VI_ERROR_GENERIC;
  }
  // The upper bound is the last index, counted from 0: a bound of 2 means three counts, and -1
  // means an empty array.
  const std::size_t n = upper < 0 ? 0 : static_cast<std::size_t>(upper) + 1;
  CopyCountsToCaller(std::span<const ViInt32>(static_cast<const ViInt32*>(data), n), countBufferSize, count,
                     countActualSize);
  // The lock must go before the holder's destructor runs, because SafeArrayDestroy refuses a
  // locked array.
  SafeArrayUnaccessData(array);
  return VI_SUCCESS;
}

}  // namespace
}  // namespace capi

extern "C" {

ViStatus ZrixOhmlane_GetOdometers(ViSession Vi, ViAddr /*Reserved*/, ViConstString RelayList,
                                  ViInt32 CountBufferSize, ViInt32 Count[], ViInt32* CountActualSize) {
  // Tested before the driver object is fetched, so a call without a size pointer never reaches the
  // member.
  if (CountActualSize == nullptr) {
    return capi::ReportNullParameter(Vi, "Parameter CountActualSize is VI_NULL.");
  }
  return capi::CallDriver<IZrixOhmlane>(Vi, IID_IZrixOhmlane, [&](IZrixOhmlane& driver) {
    zrix::Bstr relays;
    // A null RelayList is passed on as a null BSTR; only exhausted memory ends the call here.
    if (!capi::ToBstr(RelayList, relays)) {
      return IVI_ERROR_OUT_OF_MEMORY;
    }
    capi::SafeArrayHolder counts;
    const HRESULT hr = driver.GetOdometers(relays.get(), &counts.array);
    // Converted straight after the member, before other COM work could replace the thread's error
    // description.
    const ViStatus status = capi::ConvertHResult(Vi, hr);
    if (FAILED(hr)) {
      return status;
    }
    // This test comes after the member's own result, so a failing member is reported ahead of a
    // null Count.
    if (Count == nullptr) {
      return VI_ERROR_GENERIC;
    }
    const ViStatus copied = capi::copyCounts(counts.array, CountBufferSize, Count, CountActualSize);
    // A nonzero success status of the member hides the copy status, and with it the size that a
    // short buffer would need.
    return capi::WithCopyStatus(status, copied);
  });
}

ViStatus ZrixOhmlane_OpenLogFile(ViSession Vi, ViConstString FileName, ViConstString AccessMode) {
  return capi::CallDriver<IZrixOhmlanePlatform>(Vi, IID_IZrixOhmlanePlatform, [&](IZrixOhmlanePlatform& platform) {
    zrix::Bstr fileName;
    zrix::Bstr accessMode;
    // The second text is converted only when the first succeeded; both BSTRs are freed when the
    // lambda ends.
    if (!capi::ToBstr(FileName, fileName) || !capi::ToBstr(AccessMode, accessMode)) {
      return IVI_ERROR_OUT_OF_MEMORY;
    }
    return capi::ConvertHResult(Vi, platform.OpenLogFile(fileName.get(), accessMode.get()));
  });
}

ViStatus ZrixOhmlane_CloseLogFile(ViSession Vi) {
  return capi::CallDriver<IZrixOhmlanePlatform>(
      Vi, IID_IZrixOhmlanePlatform, [&](IZrixOhmlanePlatform& platform) { return capi::ConvertHResult(Vi, platform.CloseLogFile()); });
}

ViStatus ZrixOhmlane_GetChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize, ViChar Name[]) {
  return capi::CallDriver<IZrixOhmlaneChannels>(Vi, IID_IZrixOhmlaneChannels, [&](IZrixOhmlaneChannels& channels) {
    zrix::Bstr name;
    const HRESULT hr = channels.get_Name(Index, name.put());
    const ViStatus status = capi::ConvertHResult(Vi, hr);
    // Name is left untouched when the member fails; the copy below runs for success codes only.
    if (FAILED(hr)) {
      return status;
    }
    return capi::WithCopyStatus(status, capi::CopyBstrToCallerBuffer(name.get(), Name, BufferSize));
  });
}

ViStatus ZrixOhmlane_SelfTestGetStatus(ViSession Vi, ViInt32* Status, ViInt32 BufferSize, ViChar Message[]) {
  // The message buffer has no such test here; it is left to the copy rule.
  if (Status == nullptr) {
    return capi::ReportNullParameter(Vi, "Parameter Status is VI_NULL.");
  }
  return capi::CallDriver<IZrixOhmlaneSelfTest>(Vi, IID_IZrixOhmlaneSelfTest, [&](IZrixOhmlaneSelfTest& selfTest) {
    // The member writes to a local LONG, so the caller's Status keeps its value when the member
    // fails.
    LONG status = 0;
    zrix::Bstr message;
    const HRESULT hr = selfTest.GetStatus(&status, message.put());
    const ViStatus converted = capi::ConvertHResult(Vi, hr);
    if (FAILED(hr)) {
      return converted;
    }
    *Status = status;
    // Status is already written at this point, so the caller has the number even when the message
    // was cut and the result is the size it needs.
    return capi::WithCopyStatus(converted, capi::CopyBstrToCallerBuffer(message.get(), Message, BufferSize));
  });
}

ViStatus ZrixOhmlane_SelfTestInitiate(ViSession Vi) {
  // Only starts the test; number and message are fetched with ZrixOhmlane_SelfTestGetStatus.
  return capi::CallDriver<IZrixOhmlaneSelfTest>(
      Vi, IID_IZrixOhmlaneSelfTest, [&](IZrixOhmlaneSelfTest& selfTest) { return capi::ConvertHResult(Vi, selfTest.Initiate()); });
}

}  // extern "C"
