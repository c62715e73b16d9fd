/* The IVI-C session library: session handles with a data slot, a
 * re-entrant lock and the last error of each session. Plain C; every
 * function returns a status (0 on success) and never throws.
 *
 * Handles are nonzero 32-bit values, issued in turn, so a disposed handle
 * comes back only after four billion others. An unknown or disposed handle,
 * and handle 0 where a session is needed, give
 * IVI_ERROR_INVALID_SESSION_HANDLE.
 *
 * Errors are kept per session; the error of handle 0 is kept per thread,
 * so a failed init reports its error to the thread that called it. */
#ifndef ZRIX_IVI_SESSION_H
#define ZRIX_IVI_SESSION_H

#include "ivi_types.h"

#if defined(__GNUC__)
#define ZRIX_IVI_API __attribute__((visibility("default")))
#else
#define ZRIX_IVI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a session with an empty data slot and no error. */
ZRIX_IVI_API ViStatus IviSession_New(ViSession* vi);
/* Destroys the session. A lock held on it, by any thread, goes with it;
 * threads waiting for the lock return IVI_ERROR_INVALID_SESSION_HANDLE. */
ZRIX_IVI_API ViStatus IviSession_Dispose(ViSession vi);

ZRIX_IVI_API ViStatus IviSession_SetDataPtr(ViSession vi, void* data);
ZRIX_IVI_API ViStatus IviSession_GetDataPtr(ViSession vi, void** data);

/* The session's lock, re-entrant for the thread that holds it; every Lock
 * needs its Unlock. With a flag: Lock does nothing when *callerHasLock is
 * already true and sets it true; Unlock does nothing when it is false and
 * sets it false. A null flag locks and unlocks plainly. Unlock by a thread
 * that does not hold the lock changes nothing and returns
 * IVI_ERROR_CANNOT_RECOVER. */
ZRIX_IVI_API ViStatus IviSession_Lock(ViSession vi, ViBoolean* callerHasLock);
ZRIX_IVI_API ViStatus IviSession_Unlock(ViSession vi, ViBoolean* callerHasLock);

/* The data slot, read under the session's lock: waits, as IviSession_Lock
 * does, while another thread holds the lock, and leaves the lock as it
 * found it. The same as IviSession_Lock, IviSession_GetDataPtr and
 * IviSession_Unlock in turn, in one call. */
ZRIX_IVI_API ViStatus IviSession_GetDataPtrLocked(ViSession vi, void** data);

/* Replaces the stored error (a null description is the empty text). With
 * handle 0 the calling thread's error is replaced. */
ZRIX_IVI_API ViStatus IviSession_SetError(ViSession vi, ViStatus code, ViConstString description);
/* Reads the stored error: the code into *code (0 when there is none) and the
 * description into the buffer by the IVI buffer rule (bufferSize bytes with
 * the terminator; a negative size means the caller guarantees the room).
 * Returns 0 when the whole text was copied, and then clears the error;
 * otherwise (a size query with bufferSize 0 or a null buffer, or a cut
 * text) returns the size it needs and keeps the error for the next read.
 * A null code pointer gives IVI_ERROR_NULL_POINTER. */
ZRIX_IVI_API ViStatus IviSession_GetError(ViSession vi, ViInt32 bufferSize, ViStatus* code,
                                          ViChar description[]);
ZRIX_IVI_API ViStatus IviSession_ClearError(ViSession vi);

#ifdef __cplusplus
}
#endif

#endif /* ZRIX_IVI_SESSION_H */
