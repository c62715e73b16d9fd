#include "formatted_io.h"

#include "model_family_table.h"
#include "node.h"

namespace {

const std::string& headOf(const std::vector<std::string>& texts) {
  static const std::string empty;
  return texts.empty() ? empty : texts.front();
}

}  // namespace

HRESULT CNode::IoWrite(std::string_view command) {
  IIoSession* session = GetIoSession();
  if (session == nullptr) {
    return ErrorWithDetail(2, kIoNotAvailable);
  }
  return session->Write(headOf(commandPrefixes_) + std::string(command));
}

HRESULT CNode::IoQuery(std::string_view command, std::string* reply) {
  const HRESULT written = IoWrite(command);
  if (FAILED(written)) {
    return written;
  }
  return GetIoSession()->Read(reply);
}

HRESULT CNode::IoQueryBool(std::string_view command, VARIANT_BOOL* value) {
  if (value == nullptr) {
    return E_POINTER;
  }
  std::string reply;
  const HRESULT read = IoQuery(command, &reply);
  if (FAILED(read)) {
    return read;
  }
  if (reply.size() > 1024) {
    reply.resize(1024);
  }
  const CEnumCommandConverter* converter = FindEnumCommandConverter("VARIANT_BOOL");
  const std::optional<int16_t> parsed = converter->ValueOf(reply, GetInstrumentModel());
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
  return session ? session->Clear() : ErrorWithDetail(2, kIoNotAvailable);
}

HRESULT CNode::IoReadStatusByte(int32_t* status) {
  IIoSession* session = GetIoSession();
  return session ? session->ReadStatusByte(status) : ErrorWithDetail(2, kIoNotAvailable);
}

HRESULT CNode::ReportIoError() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->IoError(TakeThreadErrorDescription()) : E_UNEXPECTED;
}

HRESULT CNode::ReportIoTimeout() {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->IoTimeout(TakeThreadErrorDescription()) : E_UNEXPECTED;
}
