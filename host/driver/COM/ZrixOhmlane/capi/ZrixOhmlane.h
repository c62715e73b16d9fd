/* ZrixOhmlane IVI-C driver: types, status codes, attribute ids, attribute
 * values and the exported functions. Plain C; usable from C and C++. */
#ifndef ZRIXOHMLANE_H
#define ZRIXOHMLANE_H

#include "ivi_types.h"

/* ---- Driver status codes (besides the IVI-C codes of ivi_types.h) ---- */
#define ZRIXOHMLANE_ERROR_IO_GENERAL (IVI_ERROR_BASE + 0x4214)
/* The offsets run on from 0x4214 to 0x4216 above IVI_ERROR_BASE, and a new driver code needs an
   offset of its own, because callers tell the errors apart by this number alone. */
#define ZRIXOHMLANE_ERROR_IO_TIMEOUT (IVI_ERROR_BASE + 0x4215)
#define ZRIXOHMLANE_ERROR_MODEL_NOT_SUPPORTED (IVI_ERROR_BASE + 0x4216)

/* ---- Attributes ----
 * ZRIXOHMLANE_ATTRIBUTES(X) lists every attribute as
 *   X(id, name, value type, access, per channel, session)
 * value type: IVI_VAL_TYPE_VIINT32, _VIREAL64, _VIBOOLEAN or _VISTRING;
 * access:     ZRIXOHMLANE_ACCESS_READ or ZRIXOHMLANE_ACCESS_READ_WRITE;
 * per channel: 1 when the attribute is read or written on the channels named
 *             by the RepCapIdentifier, 0 when RepCapIdentifier is ignored;
 * session:    ZRIXOHMLANE_SESSION_REQUIRED, ZRIXOHMLANE_SESSION_OPTIONAL
 *             (also answered for handle 0, by a driver object made for the
 *             call) or ZRIXOHMLANE_SESSION_NONE (a constant of the driver).
 * Expand it to build a table of your own, for example
 *   #define ROW(id, name, type, access, channel, session) {id, #name, type},
 *   static const struct { ViInt32 id; const char* name; int type; } rows[] = {
 *       ZRIXOHMLANE_ATTRIBUTES(ROW)};
 */
#define ZRIXOHMLANE_ACCESS_READ 1
/* FirstMismatch compares a row's access with this value for equality, not as a bit mask, and
   expects a setter in the binding exactly when they match. Changing a row between read and
   read-write therefore means changing its binding too. */
#define ZRIXOHMLANE_ACCESS_READ_WRITE 3

#define ZRIXOHMLANE_SESSION_REQUIRED 0
/* temporaryFor tests the row for this value, and AttributeTarget then creates an uninitialised
   driver object when the handle is 0. With any other handle the session's own object is used, even
   for these attributes. The temporary object is released when the call ends. */
#define ZRIXOHMLANE_SESSION_OPTIONAL 1
/* FirstMismatch accepts this value only with a binding whose source is kConstant, which Constant
   builds around a text getter. Only IVI_ATTR_SPECIFIC_DRIVER_PREFIX uses it. */
#define ZRIXOHMLANE_SESSION_NONE 2

/* Written by hand, so it has to change with every row added to or removed from the list. Row order
   matters as well: FirstMismatch compares bindings and rows by position, not by searching for the
   id. */
#define ZRIXOHMLANE_ATTRIBUTE_COUNT 37

/* clang-format off */
#define ZRIXOHMLANE_ATTRIBUTES(X) \
  X(1050514, IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050302, IVI_ATTR_SPECIFIC_DRIVER_PREFIX, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_NONE) \
  X(1050513, IVI_ATTR_SPECIFIC_DRIVER_VENDOR, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050551, IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050515, IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050516, IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050002, IVI_ATTR_RANGE_CHECK, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050003, IVI_ATTR_QUERY_INSTRUMENT_STATUS, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050004, IVI_ATTR_CACHE, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050005, IVI_ATTR_SIMULATE, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050006, IVI_ATTR_RECORD_COERCIONS, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050021, IVI_ATTR_INTERCHANGE_CHECK, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050305, IVI_ATTR_LOGICAL_NAME, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050304, IVI_ATTR_IO_RESOURCE_DESCRIPTOR, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050007, IVI_ATTR_DRIVER_SETUP, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050401, IVI_ATTR_GROUP_CAPABILITIES, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050327, IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_OPTIONAL) \
  X(1050510, IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050511, IVI_ATTR_INSTRUMENT_MANUFACTURER, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1050512, IVI_ATTR_INSTRUMENT_MODEL, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150002, ZRIXOHMLANE_ATTR_BACKPLANE_FAILSAFE, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150007, ZRIXOHMLANE_ATTR_OVER_TEMPERATURE, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150010, ZRIXOHMLANE_ATTR_SERIAL_NUMBER, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150014, ZRIXOHMLANE_ATTR_INSTRUMENT_HARDWARE_REVISION, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150008, ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150009, ZRIXOHMLANE_ATTR_OUTPUT_SOURCE, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150003, ZRIXOHMLANE_ATTR_ENABLED, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150004, ZRIXOHMLANE_ATTR_OUTPUT, IVI_VAL_TYPE_VIREAL64, ZRIXOHMLANE_ACCESS_READ_WRITE, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150005, ZRIXOHMLANE_ATTR_OVER_VOLTAGE, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150006, ZRIXOHMLANE_ATTR_OVER_CURRENT, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150011, ZRIXOHMLANE_ATTR_SWITCH_MODE, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ_WRITE, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150001, ZRIXOHMLANE_ATTR_CHANNEL_COUNT, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150012, ZRIXOHMLANE_ATTR_BUS_CONNECTION, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150013, ZRIXOHMLANE_ATTR_SENSE_CONNECTION, IVI_VAL_TYPE_VIBOOLEAN, ZRIXOHMLANE_ACCESS_READ_WRITE, 1, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150015, ZRIXOHMLANE_ATTR_BOARD_TEMPERATURE, IVI_VAL_TYPE_VIREAL64, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150016, ZRIXOHMLANE_ATTR_TEMPERATURE_UNITS, IVI_VAL_TYPE_VIINT32, ZRIXOHMLANE_ACCESS_READ_WRITE, 0, ZRIXOHMLANE_SESSION_REQUIRED) \
  X(1150017, ZRIXOHMLANE_ATTR_SELF_TEST_REPORT, IVI_VAL_TYPE_VISTRING, ZRIXOHMLANE_ACCESS_READ, 0, ZRIXOHMLANE_SESSION_REQUIRED)
/* clang-format on */

/* The attribute ids by name: IVI_ATTR_CACHE, ZRIXOHMLANE_ATTR_OUTPUT, ... */
#define ZRIXOHMLANE_ATTRIBUTE_ID_(id, name, type, access, channel, session) name = id,
/* Each row turns into one enumerator, so the row of IVI_ATTR_CACHE gives "IVI_ATTR_CACHE =
   1050004,". The ids are explicit, so moving a row does not change its value. A macro already
   defined under one of these names would be expanded inside the row and break the enumeration. */
enum { ZRIXOHMLANE_ATTRIBUTES(ZRIXOHMLANE_ATTRIBUTE_ID_) };
#undef ZRIXOHMLANE_ATTRIBUTE_ID_

/* ---- Attribute values ---- */
/* ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT: the backplane trigger line asserted. */
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_NONE 0
/* Line n has the code 1000 + n, so BPL5 is 1005, while 0 is kept for no line. Integer attributes
   bound with Property or ChannelProperty are converted by a plain static_cast in ToCom and
   FromCom, so such codes must equal the numbers of the COM property. */
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL0 1000
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL1 1001
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL2 1002
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL3 1003
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL4 1004
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL5 1005
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL6 1006
#define ZRIXOHMLANE_VAL_BACKPLANE_TRIGGER_BPL7 1007
/* ZRIXOHMLANE_ATTR_OUTPUT_SOURCE: the condition that drives that line. */
#define ZRIXOHMLANE_VAL_OUTPUT_SOURCE_NONE 0
/* The same numbers recur in other groups: 1000 is over-voltage here, BPL0 for the trigger line and
   NONE for the switch mode. A value means something only together with its attribute. */
#define ZRIXOHMLANE_VAL_OUTPUT_SOURCE_OVER_VOLTAGE 1000
#define ZRIXOHMLANE_VAL_OUTPUT_SOURCE_OVER_CURRENT 1001
#define ZRIXOHMLANE_VAL_OUTPUT_SOURCE_OVER_TEMPERATURE 1002
#define ZRIXOHMLANE_VAL_OUTPUT_SOURCE_BACKPLANE_FAILSAFE 1003
/* A code of its own, not a mask of the sources above. Sources cannot be combined with OR: 1001 |
   1002 is 1003, which already means BACKPLANE_FAILSAFE. */
#define ZRIXOHMLANE_VAL_OUTPUT_SOURCE_ANY 1004
/* ZRIXOHMLANE_ATTR_SWITCH_MODE */
#define ZRIXOHMLANE_VAL_SWITCH_MODE_NONE 1000
/* Here NONE is 1000, so 0 is not one of the listed modes, unlike in the two groups above. */
#define ZRIXOHMLANE_VAL_SWITCH_MODE_BREAK_BEFORE_MAKE 1001
#define ZRIXOHMLANE_VAL_SWITCH_MODE_MAKE_BEFORE_BREAK 1002
/* ZRIXOHMLANE_ATTR_TEMPERATURE_UNITS */
#define ZRIXOHMLANE_VAL_TEMPERATURE_UNITS_CELSIUS 0
/* Zero is a real choice here, Celsius, and does not mean that no unit is set. */
#define ZRIXOHMLANE_VAL_TEMPERATURE_UNITS_FAHRENHEIT 1
#define ZRIXOHMLANE_VAL_TEMPERATURE_UNITS_KELVIN 2
/* The Status of ZrixOhmlane_SelfTestGetStatus */
#define ZRIXOHMLANE_VAL_SELF_TEST_STATUS_SUCCESS 0
/* The numbers are not ordered by severity, since WARNING (4) is above FAILED (1). Compare for
   equality, not with less or greater. */
#define ZRIXOHMLANE_VAL_SELF_TEST_STATUS_FAILED 1
#define ZRIXOHMLANE_VAL_SELF_TEST_STATUS_RUNNING 2
/* Distinct from RUNNING, so a loop that waits only while the status is RUNNING also ends when no
   test was ever started. */
#define ZRIXOHMLANE_VAL_SELF_TEST_STATUS_NOT_STARTED 3
#define ZRIXOHMLANE_VAL_SELF_TEST_STATUS_WARNING 4
#define ZRIXOHMLANE_VAL_SELF_TEST_STATUS_ERROR 5

/* ---- Functions ----
 * Every function returns a status: 0 on success, a warning (positive, or
 * for text results the buffer size a cut text needs) or an error
 * (negative). Text results follow the IVI buffer rule; the buffers of
 * self_test, error_query, error_message and revision_query hold 256 bytes. */
#if defined(__GNUC__)
#define ZRIXOHMLANE_API __attribute__((visibility("default")))
#else
#define ZRIXOHMLANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Vi receives the handle that the other functions take as their first argument. Handle 0 stands
   for no session. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_init(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset, ViSession* Vi);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_InitWithOptions(ViRsrc ResourceName, ViBoolean IdQuery, ViBoolean Reset,
                                                     ViConstString OptionString, ViSession* Vi);
/* The handle must not be used again after this call. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_close(ViSession Vi);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_reset(ViSession Vi);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_ResetWithDefaults(ViSession Vi);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_Disable(ViSession Vi);
/* The test's outcome is in TestResult, apart from the returned status, so a caller checks both. An
   array parameter is only a pointer in C, so the 256 is not enforced and a shorter buffer would be
   overrun. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_self_test(ViSession Vi, ViInt16* TestResult, ViChar TestMessage[256]);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_error_query(ViSession Vi, ViInt32* ErrorCode, ViChar ErrorMessage[256]);
/* ErrorCode is an input here, the status to be put into words, while error_query and GetError
   return a code through a pointer. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_error_message(ViSession Vi, ViStatus ErrorCode, ViChar ErrorMessage[256]);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_revision_query(ViSession Vi, ViChar DriverRev[256], ViChar InstrRev[256]);
/* Reports the error kept for the session, such as the one SetSessionError stores for a null value
   pointer. For handle 0 the error belongs to the calling thread, so it has to be fetched on the
   thread whose call failed. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetError(ViSession Vi, ViStatus* ErrorCode, ViInt32 BufferSize,
                                              ViChar Description[]);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_ClearError(ViSession Vi);
/* Each successful lock needs a matching UnlockSession from the same thread, or other threads stay
   shut out of the session. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_LockSession(ViSession Vi, ViBoolean* CallerHasLock);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_UnlockSession(ViSession Vi, ViBoolean* CallerHasLock);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_ClearInterchangeWarnings(ViSession Vi);
/* One record comes out per call, so a caller repeats the call until the text is empty. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetNextCoercionRecord(ViSession Vi, ViInt32 BufferSize, ViChar CoercionRecord[]);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetNextInterchangeWarning(ViSession Vi, ViInt32 BufferSize,
                                                               ViChar InterchangeWarning[]);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_InvalidateAllAttributes(ViSession Vi);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_ResetInterchangeCheck(ViSession Vi);

/* For a channel attribute ReadChannel returns the value of the first selected channel only, though
   SelectChannels must succeed for the whole selector first. A null AttributeValue normally gives
   IVI_ERROR_NULL_POINTER before the property is touched; a getter bound with NullValue::kAfterCall
   runs first and then gives VI_ERROR_GENERIC. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier,
                                                         ViInt32 AttributeID, ViInt32* AttributeValue);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier,
                                                          ViInt32 AttributeID, ViReal64* AttributeValue);
/* COM's true is -1, so FromCom goes through ToViBoolean to hand back 1 instead of casting. If the
   property call fails, AttributeValue is left as it was. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier,
                                                           ViInt32 AttributeID, ViBoolean* AttributeValue);
/* No row has the session value type and AttributeAccess has no alternative for it, so there is no
   attribute binding for this function to reach. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetAttributeViSession(ViSession Vi, ViConstString RepCapIdentifier,
                                                           ViInt32 AttributeID, ViSession* AttributeValue);
/* ReadText fetches the whole text before copying it. By the IVI buffer rule, a text of 20
   characters with BufferSize 16 gives 15 characters and a terminator, and the call returns 21, the
   size needed. A positive result is therefore not a failure. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier,
                                                          ViInt32 AttributeID, ViInt32 BufferSize,
                                                          ViChar AttributeValue[]);
/* WriteChannels looks up all selected channels before writing, then stops at the first nonzero
   status, warnings included. If the second of three channels returns a warning, the third is not
   written and the first keeps its new value; nothing is rolled back. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier,
                                                         ViInt32 AttributeID, ViInt32 AttributeValue);
/* ZRIXOHMLANE_ATTR_OUTPUT is the only writable row of this type; the other one, BOARD_TEMPERATURE,
   is read-only. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier,
                                                          ViInt32 AttributeID, ViReal64 AttributeValue);
/* Any nonzero value counts as true, so 2 is written as VARIANT_TRUE and reads back from a true
   property as 1, not 2. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier,
                                                           ViInt32 AttributeID, ViBoolean AttributeValue);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SetAttributeViSession(ViSession Vi, ViConstString RepCapIdentifier,
                                                           ViInt32 AttributeID, ViSession AttributeValue);
/* Every text row is read-only and TextAccessor has no setter. A writable text attribute would need
   one there, and the static_assert in Property and the function Writable would have to follow. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier,
                                                          ViInt32 AttributeID, ViConstString AttributeValue);

/* Reserved is not read; pass 0. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetOdometers(ViSession Vi, ViAddr Reserved, ViConstString RelayList,
                                                  ViInt32 CountBufferSize, ViInt32 Count[],
                                                  ViInt32* CountActualSize);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_OpenLogFile(ViSession Vi, ViConstString FileName, ViConstString AccessMode);
/* Takes no file name: the session handle alone identifies the log to close. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_CloseLogFile(ViSession Vi);
ZRIXOHMLANE_API ViStatus ZrixOhmlane_GetChannelName(ViSession Vi, ViInt32 Index, ViInt32 BufferSize, ViChar Name[]);
/* The progress code is in Status, not in the return value. A return of 4, for instance, is no
   WARNING code, since positive returns are warnings of the call or the size a cut Message needs. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SelfTestGetStatus(ViSession Vi, ViInt32* Status, ViInt32 BufferSize,
                                                       ViChar Message[]);
/* Gives no test result itself; the outcome is read with SelfTestGetStatus, whereas self_test hands
   back result and message in one call. */
ZRIXOHMLANE_API ViStatus ZrixOhmlane_SelfTestInitiate(ViSession Vi);

#ifdef __cplusplus
}
#endif

#endif /* ZRIXOHMLANE_H */
