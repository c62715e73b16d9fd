/*
 * Implements the node's text exchanges with an instrument and the formatted services beside them.
 * The CNode methods fetch the session through GetIoSession on use, and IoWrite puts the command
 * prefix in front, so the queries built on it inherit both the prefix and the missing-session
 * error. The FormattedIoServices methods never look at a session: they end in one of the two
 * ioNotAvailable overloads, which report through the node's error reporter. Without a reporter the
 * result is a bare E_UNEXPECTED.
 */
#include "framework/formatted_io.h"

#include "framework/error_reporter.h"
#include "framework/model_family_table.h"
#include "framework/node.h"

namespace {

// Returns a reference, so the empty case needs a static string that outlives the call. Otherwise
// the reference points into the vector and holds only while that is unchanged.
const std::string& headOf(const std::vector<std::string>& texts) {
  static const std::string empty;
  return texts.empty() ? empty : texts.front();
}

}  // namespace

HRESULT CNode::IoWrite(std::string_view command) {
  IIoSession* session = GetIoSession();
  if (session == nullptr) {
    return ErrorWithDetail(kMessageUnrecoverableFailure, kIoNotAvailable);
  }
  // Only the first prefix is used, joined without a separator: prefix "A:" and command "B" are
  // sent as "A:B". With no prefixes the command goes out as given.
  return session->Write(headOf(commandPrefixes_) + std::string(command));
}

HRESULT CNode::IoQuery(std::string_view command, std::string* reply) {
  const HRESULT written = IoWrite(command);
  if (FAILED(written)) {
    return written;
  }
  // IoWrite has already failed if there was no session, so the pointer is not checked again. A
  // failed write returns earlier, because no reply would be coming.
  return GetIoSession()->Read(reply);
}

HRESULT CNode::IoQueryBool(std::string_view command, VARIANT_BOOL* value) {
  // Checked before anything is sent, so a null pointer does not leave an unread reply behind.
  if (value == nullptr) {
    return E_POINTER;
  }
  std::string reply;
  const HRESULT read = IoQuery(command, &reply);
  if (FAILED(read)) {
    return read;
  }
  // Bounds both the text to be matched and the text quoted in the error below: of a 1500-byte
  // reply the first 1024 bytes are kept.
  if (reply.size() > 1024) {
    reply.resize(1024);
  }
  const CEnumCommandConverter* converter = FindEnumCommandConverter("VARIANT_BOOL");
  const std::optional<int16_t> parsed = converter->ValueOf(reply, GetInstrumentModel());
  // An unknown reply leaves value unchanged. The detail quotes the reply and names the method from
  // the current call context; without a context the name is empty.
  if (!parsed) {
    const CallContext* context = GetCallContext();
    IErrorReporter* reporter = GetErrorReporter();
    const std::string detail = "Method " + (context ? context->QualifiedName : std::string()) +
                               " received unrecognized string '" + reply + "'.";
    return reporter ? reporter->UnexpectedResponse(detail) : E_UNEXPECTED;
  }
  *value = *parsed;
  return S_OK;
}

HRESULT CNode::IoClear() {
  IIoSession* session = GetIoSession();
  return session ? session->Clear() : ErrorWithDetail(kMessageUnrecoverableFailure, kIoNotAvailable);
}

HRESULT CNode::IoReadStatusByte(int32_t* status) {
  IIoSession* session = GetIoSession();
  return session ? session->ReadStatusByte(status) : ErrorWithDetail(kMessageUnrecoverableFailure, kIoNotAvailable);
}

// Wraps the failure recorded on the thread: its description is taken off the thread first and
// becomes the detail of the new I/O error, so the lower-level cause survives. Call it before
// anything else overwrites that error information. Without a reporter the old information is left
// where it is.
HRESULT CNode::ReportIoError() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->IoError(TakeThreadErrorDescription()) : E_UNEXPECTED;
}

// Works like ReportIoError but raises the timeout error, so callers can tell the two apart.
HRESULT CNode::ReportIoTimeout() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->IoTimeout(TakeThreadErrorDescription()) : E_UNEXPECTED;
}

// The services without a session form.

HRESULT FormattedIoServices::ioNotAvailable() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->ErrorWithDetail(kMessageUnrecoverableFailure, kIoNotAvailable, {}) : E_UNEXPECTED;
}

// Checks the type before reporting. VT_R8 gets the not-available error either way, while VT_BSTR
// gets it only with textToo and is E_INVALIDARG otherwise. The E_INVALIDARG paths bypass the
// reporter and so set no error information.
HRESULT FormattedIoServices::ioNotAvailable(VARTYPE elementType, bool textToo) {
  switch (elementType) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_UI1:
      return ioNotAvailable();
    case VT_BSTR:
      return textToo ? ioNotAvailable() : E_INVALIDARG;
    default:
      return E_INVALIDARG;
  }
}

namespace {

// The element type of an array VARIANT; VT_EMPTY (never accepted) for
// anything that is not an array.
VARTYPE elementTypeOf(const VARIANT& values) {
  // VT_ARRAY | VT_R8 is 0x2005 and masks down to 5, VT_R8. A plain VT_R8 or an array passed with
  // VT_BYREF gives VT_EMPTY, which the type check turns into E_INVALIDARG.
  return (values.vt & VT_ARRAY) != 0 && (values.vt & VT_BYREF) == 0 ? static_cast<VARTYPE>(values.vt & VT_TYPEMASK)
                                                                      : static_cast<VARTYPE>(VT_EMPTY);
}

}  // namespace

// The format and its arguments are not read here or in the other printf-style forms, so a wrong
// format goes unnoticed.
HRESULT FormattedIoServices::IoPrintf(const char*, ...) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoSendPrefix() { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoVPrintf(const char*, va_list) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoVSendPrefix() { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoPrintfQuery(const char*, ...) { return ioNotAvailable(); }

HRESULT FormattedIoServices::IoFlush() { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoAssertTrigger() { return ioNotAvailable(); }

// The output pointers of these reads are neither checked nor written; a caller's variable keeps
// its old value, so only the HRESULT tells the outcome.
HRESULT FormattedIoServices::IoReadReply(int32_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadReply(int16_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadReply(uint8_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadReply(double*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadReply(float*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadReply(std::string*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadReply(VARIANT*) { return ioNotAvailable(); }

HRESULT FormattedIoServices::IoWritef(const char*, ...) { return ioNotAvailable(); }

HRESULT FormattedIoServices::IoWriteValue(std::string_view, int32_t) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoWriteValue(std::string_view, int16_t) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoWriteValue(std::string_view, double) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoWriteValue(std::string_view, float) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoWriteValue(std::string_view, std::string_view) { return ioNotAvailable(); }

// Nothing is sent for the command either, so a failed query leaves no reply pending at the
// instrument.
HRESULT FormattedIoServices::IoQueryValue(std::string_view, int32_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoQueryValue(std::string_view, int16_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoQueryValue(std::string_view, double*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoQueryValue(std::string_view, float*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoQueryValue(std::string_view, std::string*) { return ioNotAvailable(); }
// The element type is known only at run time here, so unlike the typed overloads this form has to
// check it. Text elements are refused.
HRESULT FormattedIoServices::IoQueryValue(std::string_view, VARTYPE elementType, VARIANT*) {
  return ioNotAvailable(elementType, false);
}

HRESULT FormattedIoServices::IoWriteString(std::string_view) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoWriteNumber(int32_t) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoWriteNumber(double) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadString(std::string*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadNumber(int32_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadNumber(int16_t*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadNumber(double*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadNumber(float*) { return ioNotAvailable(); }
HRESULT FormattedIoServices::IoReadToEnd(std::string*) { return ioNotAvailable(); }

// The type comes from the VARIANT itself, so passing a single number instead of an array is
// E_INVALIDARG.
HRESULT FormattedIoServices::IoWriteBlock(std::string_view, const VARIANT& values) {
  return ioNotAvailable(elementTypeOf(values), false);
}
// A read has no values to take the type from, so the caller names it. Blocks are binary and refuse
// VT_BSTR.
HRESULT FormattedIoServices::IoReadBlock(VARTYPE elementType, VARIANT*) { return ioNotAvailable(elementType, false); }
HRESULT FormattedIoServices::IoQueryBlock(std::string_view, VARTYPE elementType, VARIANT*) {
  return ioNotAvailable(elementType, false);
}
// Lists are text on the wire, so VT_BSTR elements are accepted here and in the two list forms
// below, unlike in the blocks.
HRESULT FormattedIoServices::IoWriteList(std::string_view, const VARIANT& values) {
  return ioNotAvailable(elementTypeOf(values), true);
}
HRESULT FormattedIoServices::IoReadList(VARTYPE elementType, VARIANT*) { return ioNotAvailable(elementType, true); }
HRESULT FormattedIoServices::IoQueryList(std::string_view, VARTYPE elementType, VARIANT*) {
  return ioNotAvailable(elementType, true);
}
