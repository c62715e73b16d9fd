// The exported functions that need no driver object: the status texts and
// the forwarders to the session library.
#include "capi/ZrixOhmlane.h"
#include "capi/caller_buffer.h"
#include "platform/ivi/ivi_session.h"
#include "capi/status_codes.h"

extern "C" {

ViStatus ZrixOhmlane_error_message(ViSession /*Vi*/, ViStatus ErrorCode, ViChar ErrorMessage[256]) {
  return capi::CopyToCallerBuffer(capi::GetStatusText(ErrorCode), ErrorMessage, 256);
}

// The session library takes the buffer size before the code.
ViStatus ZrixOhmlane_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize, ViChar Description[]) {
  return IviSession_GetError(Vi, BufferSize, ErrorCode, Description);
}

ViStatus ZrixOhmlane_ClearError(ViSession Vi) { return IviSession_ClearError(Vi); }

ViStatus ZrixOhmlane_LockSession(ViSession Vi, ViBoolean* CallerHasLock) {
  return IviSession_Lock(Vi, CallerHasLock);
}

ViStatus ZrixOhmlane_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock) {
  return IviSession_Unlock(Vi, CallerHasLock);
}

}  // extern "C"
