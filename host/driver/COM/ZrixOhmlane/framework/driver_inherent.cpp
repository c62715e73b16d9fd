// The framework's defaults of the IVI inherent members. Instrument-facing
// ones work through the node's formatted-I/O session; while simulating they
// do not reach the instrument.
#include <cstdlib>

#include "framework/driver.h"
#include "framework/framework_text.h"
#include "framework/ivi_inherent.h"

namespace {

// What a formatted-I/O session answers for a resource it does not know.
constexpr HRESULT kUnknownResourceFromSession = MessageResult(kMessageUnknownResource);

}  // namespace

// Shared exit of the text getters. The output is nulled before the allocation, so the caller never
// sees an old pointer after E_OUTOFMEMORY; on success the caller owns the BSTR and must free it.
// Member and parameter only name the call in the null-pointer report.
HRESULT CDriver::returnText(BSTR* out, std::string_view member, std::string_view parameter, std::string_view text) {
  if (out == nullptr) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->NullPointer(member, parameter, "") : E_POINTER;
  }
  *out = nullptr;
  BSTR value = zrix::bstrFromUtf8(text);
  if (value == nullptr) {
    return E_OUTOFMEMORY;
  }
  *out = value;
  return S_OK;
}

// Writes VARIANT_TRUE, which is -1, and not the 1 a plain bool conversion would give, because COM
// clients may compare with that exact value.
HRESULT CDriver::returnFlag(VARIANT_BOOL* out, std::string_view member, bool flag) {
  if (out == nullptr) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->NullPointer(member, "val", "") : E_POINTER;
  }
  *out = flag ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Without a reporter the call still has to fail, hence the E_UNEXPECTED fallback.
HRESULT CDriver::notSupported(std::string_view member) {
  IErrorReporter* reporter = GetErrorReporter();
  return reporter ? reporter->MethodNotSupported(member, "") : E_UNEXPECTED;
}

namespace {

// One exchange with a time-out on the node's session.
HRESULT timedQuery(CNode& node, std::string_view command, int32_t timeout, std::string* reply) {
  // The time-out must be in place before the query starts. A node without a session skips this and
  // leaves the outcome to IoQuery.
  if (IIoSession* session = node.GetIoSession()) {
    session->SetTimeout(timeout);
  }
  return node.IoQuery(command, reply);
}

}  // namespace

HRESULT CDriver::get_Initialized(VARIANT_BOOL* val) { return returnFlag(val, "get_Initialized", initialized_); }

HRESULT CDriver::Disable() {
  if (simulate_) {
    return S_OK;
  }
  std::string reply;
  // *OPC? answers only once the reset has finished, so waiting for the reply is waiting for the
  // instrument. The text of the reply does not matter, and the time-out has to cover the whole
  // reset.
  return timedQuery(*this, "*RST;*OPC?", classData_.disableTimeout, &reply);
}

// Reads one entry of the instrument's error queue. Both outputs are set to null and 0 as soon as
// the pointers are checked, so a later failure leaves defined values. If both pointers are null,
// ErrorMessage is the one reported.
HRESULT CDriver::ErrorQuery(LONG* errorCode, BSTR* errorMessage) {
  IErrorReporter* reporter = GetErrorReporter();
  if (errorMessage == nullptr || errorCode == nullptr) {
    const char* parameter = errorMessage == nullptr ? "ErrorMessage" : "ErrorCode";
    return reporter ? reporter->NullPointer("ErrorQuery", parameter, "") : E_POINTER;
  }
  *errorMessage = nullptr;
  *errorCode = 0;
  if (simulate_) {
    return returnText(errorMessage, "ErrorQuery", "ErrorMessage", "No error.");
  }
  // The status flag is off for this one query and put back before the result is examined, so a
  // failed query does not change the caller's setting.
  const bool queryStatus = queryInstrumentStatus_;
  queryInstrumentStatus_ = false;
  std::string reply;
  HRESULT result = IoQuery(":SYST:ERR?", &reply);
  queryInstrumentStatus_ = queryStatus;
  if (FAILED(result)) {
    return result;
  }
  char* end = nullptr;
  const long code = std::strtol(reply.c_str(), &end, 10);
  // The reply must be a number directly followed by a comma. For -113,"Undefined header" strtol
  // stops at the comma with code -113; a reply with no digits, or with anything else after the
  // number, is an unexpected response.
  if (end == reply.c_str() || *end != ',') {
    return reporter ? reporter->UnexpectedResponse("") : E_UNEXPECTED;
  }
  std::string text = TrimBlanks(end + 1);
  // Strips every quote at both ends but none inside, so "Undefined header" in quotes becomes the
  // bare text. The trim before lets the quotes be found at the ends; the trim at the return
  // removes blanks that stood inside them.
  while (!text.empty() && text.front() == '"') {
    text.erase(0, 1);
  }
  while (!text.empty() && text.back() == '"') {
    text.pop_back();
  }
  *errorCode = static_cast<LONG>(code);
  return returnText(errorMessage, "ErrorQuery", "ErrorMessage", TrimBlanks(text));
}

HRESULT CDriver::LockObject() { return notSupported("LockObject"); }

// The notification and the invalidation run while simulating and after a failed query too: the
// instrument may have reset even though its answer was lost, so cached values can no longer be
// relied on. The caller still gets the query's result.
HRESULT CDriver::Reset() {
  HRESULT result = S_OK;
  if (!simulate_) {
    std::string reply;
    result = timedQuery(*this, "*RST;*OPC?", classData_.resetTimeout, &reply);
  }
  NotifyReset();
  InvalidateAllAttributes();
  return result;
}

// The initial flags are applied only after a successful reset; if the reset fails, the flags stay
// as they are.
HRESULT CDriver::ResetWithDefaults() {
  const HRESULT result = Reset();
  return FAILED(result) ? result : ApplyInitialSettings();
}

// The code decides the message: zero is a pass and any other value a failure. While simulating
// nothing is sent, the code stays 0 and the message is "Selftest passed".
HRESULT CDriver::SelfTest(LONG* testResult, BSTR* testMessage) {
  IErrorReporter* reporter = GetErrorReporter();
  if (testMessage == nullptr || testResult == nullptr) {
    const char* parameter = testMessage == nullptr ? "TestMessage" : "TestResult";
    return reporter ? reporter->NullPointer("SelfTest", parameter, "") : E_POINTER;
  }
  *testMessage = nullptr;
  *testResult = 0;
  if (!simulate_) {
    std::string reply;
    const HRESULT result = timedQuery(*this, "*TST?", classData_.selfTestTimeout, &reply);
    if (FAILED(result)) {
      return result;
    }
    *testResult = static_cast<LONG>(std::strtol(reply.c_str(), nullptr, 10));
  }
  return returnText(testMessage, "SelfTest", "TestMessage", *testResult ? "Selftest failed" : "Selftest passed");
}

HRESULT CDriver::UnlockObject() { return notSupported("UnlockObject"); }

HRESULT CDriver::get_Description(BSTR* val) {
  return returnText(val, "get_Description", "val", classData_.description + " [Compiled for 64-bit.]");
}

HRESULT CDriver::get_Revision(BSTR* val) { return returnText(val, "get_Revision", "val", classData_.revision); }
HRESULT CDriver::get_Vendor(BSTR* val) { return returnText(val, "get_Vendor", "val", classData_.vendor); }

HRESULT CDriver::get_GroupCapabilities(BSTR* val) {
  return returnText(val, "get_GroupCapabilities", "val", classData_.groupCapabilities);
}

HRESULT CDriver::get_Identifier(BSTR* val) { return returnText(val, "get_Identifier", "val", classData_.identifier); }

// While simulating there is no *IDN? answer to draw on, so the driver's own revision is shown with
// a prefix: "1.2" becomes "Sim1.2".
HRESULT CDriver::get_InstrumentFirmwareRevision(BSTR* val) {
  return returnText(val, "get_InstrumentFirmwareRevision", "val",
                    simulate_ ? "Sim" + classData_.revision : instrumentFirmwareRevision_);
}

HRESULT CDriver::get_InstrumentManufacturer(BSTR* val) {
  return returnText(val, "get_InstrumentManufacturer", "val", simulate_ ? classData_.vendor : instrumentManufacturer_);
}

// Needs no simulation case of its own, because LoadConfiguration puts in the class default when it
// starts simulating without a model.
HRESULT CDriver::get_InstrumentModel(BSTR* val) {
  return returnText(val, "get_InstrumentModel", "val", instrumentModel_);
}

HRESULT CDriver::get_SpecificationMajorVersion(LONG* val) {
  if (val == nullptr) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->NullPointer("get_SpecificationMajorVersion", "val", "") : E_POINTER;
  }
  *val = classData_.specificationMajorVersion;
  return S_OK;
}

HRESULT CDriver::get_SpecificationMinorVersion(LONG* val) {
  if (val == nullptr) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->NullPointer("get_SpecificationMinorVersion", "val", "") : E_POINTER;
  }
  *val = classData_.specificationMinorVersion;
  return S_OK;
}

HRESULT CDriver::get_SupportedInstrumentModels(BSTR* val) {
  return returnText(val, "get_SupportedInstrumentModels", "val", classData_.supportedInstrumentModels);
}

HRESULT CDriver::get_LogicalName(BSTR* val) { return returnText(val, "get_LogicalName", "val", logicalName_); }

HRESULT CDriver::get_IoResourceDescriptor(BSTR* val) {
  return returnText(val, "get_IoResourceDescriptor", "val", ioResourceDescriptor_);
}

HRESULT CDriver::get_Cache(VARIANT_BOOL* val) { return returnFlag(val, "get_Cache", cache_); }

HRESULT CDriver::put_Cache(VARIANT_BOOL val) {
  cache_ = val != 0;
  // Dropping the entries as caching ends keeps values from before this point from being served if
  // caching is turned on again later.
  if (!cache_) {
    InvalidateAllAttributes();
  }
  return S_OK;
}

HRESULT CDriver::get_InterchangeCheck(VARIANT_BOOL* val) {
  return returnFlag(val, "get_InterchangeCheck", interchangeCheck_);
}

// Turning the check off is accepted for every driver class; turning it on needs support in the
// class data. ProcessInitOption sets the same flag without this test, so an unsupported request in
// the option string can first be refused when ApplyInitialSettings replays it.
HRESULT CDriver::put_InterchangeCheck(VARIANT_BOOL val) {
  if (val != 0 && !classData_.interchangeCheckingSupported) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->EnumValueNotSupported("VARIANT_TRUE", "val", "put_InterchangeCheck", "")
                    : E_UNEXPECTED;
  }
  interchangeCheck_ = val != 0;
  return S_OK;
}

HRESULT CDriver::get_QueryInstrumentStatus(VARIANT_BOOL* val) {
  return returnFlag(val, "get_QueryInstrumentStatus", queryInstrumentStatus_);
}

HRESULT CDriver::put_QueryInstrumentStatus(VARIANT_BOOL val) {
  queryInstrumentStatus_ = val != 0;
  // Clearing the status on switching on keeps errors from earlier commands from being blamed on
  // the next one. The flag is already set by then and stays set if clearing fails.
  return queryInstrumentStatus_ && !simulate_ ? ClearStatus() : S_OK;
}

HRESULT CDriver::get_RangeCheck(VARIANT_BOOL* val) { return returnFlag(val, "get_RangeCheck", rangeCheck_); }

HRESULT CDriver::put_RangeCheck(VARIANT_BOOL val) {
  rangeCheck_ = val != 0;
  return S_OK;
}

HRESULT CDriver::get_RecordCoercions(VARIANT_BOOL* val) {
  return returnFlag(val, "get_RecordCoercions", recordCoercions_);
}

HRESULT CDriver::put_RecordCoercions(VARIANT_BOOL val) {
  recordCoercions_ = val != 0;
  return S_OK;
}

HRESULT CDriver::get_Simulate(VARIANT_BOOL* val) { return returnFlag(val, "get_Simulate", simulate_); }

// A node that was initialized simulating never opened its session in InitIO, so it cannot go over
// to the instrument. One initialized live may switch simulation on and off again.
HRESULT CDriver::put_Simulate(VARIANT_BOOL val) {
  if (val == 0 && initialSimulate_) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->SimulationStateCannotChange("") : E_UNEXPECTED;
  }
  simulate_ = val != 0;
  return S_OK;
}

HRESULT CDriver::get_DriverSetup(BSTR* val) { return returnText(val, "get_DriverSetup", "val", driverSetup_); }

HRESULT CDriver::InvalidateAllAttributes() {
  // Without a driver link nothing is invalidated, and the call still succeeds, so put_Cache and
  // Reset can call it without checking first.
  if (DriverLink() != nullptr) {
    InvalidateCacheEntries();
  }
  return S_OK;
}

HRESULT CDriver::ClearInterchangeWarnings() { return notSupported("ClearInterchangeWarnings"); }

HRESULT CDriver::GetNextInterchangeWarning(BSTR* pbstrWarning) {
  if (pbstrWarning == nullptr) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->NullPointer("GetNextInterchangeWarning", "pbstrWarning", "") : E_POINTER;
  }
  *pbstrWarning = nullptr;
  return notSupported("GetNextInterchangeWarning");
}

HRESULT CDriver::ResetInterchangeCheck() { return notSupported("ResetInterchangeCheck"); }

HRESULT CDriver::GetNextCoercionRecord(BSTR* val) {
  // The null check comes before the record is taken, since TakeOldest removes it and a bad pointer
  // would otherwise cost the caller a record. returnText does the reporting.
  if (val == nullptr) {
    return returnText(val, "GetNextCoercionRecord", "val", "");
  }
  std::string record;
  // An empty text means that no record is left or that recording is off. Records are not taken
  // while it is off.
  if (recordCoercions_ && coercionRecords_) {
    record = coercionRecords_->TakeOldest().value_or(std::string());
  }
  return returnText(val, "GetNextCoercionRecord", "val", record);
}

HRESULT CDriver::AttachToExistingCSession() { return notSupported("AttachToExistingCSession"); }

HRESULT CDriver::get_NativeCHandle(LONG* val) {
  IErrorReporter* reporter = GetErrorReporter();
  if (val == nullptr) {
    return reporter ? reporter->NullPointer("get_NativeCHandle", "val", "") : E_POINTER;
  }
  *val = 0;
  return reporter ? reporter->PropertyNotSupported("get_NativeCHandle", "") : E_UNEXPECTED;
}

// Splits the *IDN? reply into maker, model, serial number and firmware revision and passes them on
// with the raw text. While simulating it succeeds without touching the stored identity.
HRESULT CDriver::IdentifyInstrument() {
  if (simulate_) {
    return S_OK;
  }
  std::string reply;
  const HRESULT result = IoQuery("*IDN?", &reply);
  if (FAILED(result)) {
    return result;
  }
  std::string parts[4];
  size_t begin = 0;
  // The fourth part takes the rest, commas included: "A,B,C,D,E" gives "D,E" as the last. With
  // "A,B" the second pass sets begin to size + 1, which ends the loop before substr could throw
  // and leaves the last two parts empty.
  for (int i = 0; i < 4 && begin <= reply.size(); ++i) {
    size_t end = i == 3 ? std::string::npos : reply.find(',', begin);
    parts[i] = TrimBlanks(std::string_view(reply).substr(begin, end == std::string::npos ? end : end - begin));
    begin = end == std::string::npos ? reply.size() + 1 : end + 1;
  }
  SetInstrumentIdentity(reply, parts[0], parts[1], parts[2], parts[3]);
  return S_OK;
}

// Opens the descriptor that LoadConfiguration stored, so it must run after it. A missing session
// is a failure here, although ClearStatus and CloseIO accept it.
HRESULT CDriver::InitIO() {
  if (simulate_) {
    return S_OK;
  }
  IIoSession* session = GetIoSession();
  if (session == nullptr) {
    return ErrorWithDetail(kMessageUnrecoverableFailure, kIoNotAvailable);
  }
  const HRESULT result = session->Open(ioResourceDescriptor_);
  // This one code is turned into a report that names the descriptor, so the user can see which
  // resource was tried; other results pass through unchanged.
  if (result == kUnknownResourceFromSession) {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->UnknownResource("Resource descriptor = " + ioResourceDescriptor_ + ".") : result;
  }
  return result;
}

HRESULT CDriver::ClearStatus() {
  // A driver class without a formatted-I/O session keeps its own status
  // handling: nothing to clear here.
  if (simulate_ || GetIoSession() == nullptr) {
    return S_OK;
  }
  return IoWrite("*CLS");
}

HRESULT CDriver::CloseIO() {
  IIoSession* session = GetIoSession();
  return simulate_ || session == nullptr ? S_OK : session->Close();
}

// Replays the snapshot of copyInitialFlags through the put members and not by assignment, so their
// side effects happen too, such as clearing the instrument status. The first failure ends the
// loop, and flags put before it stay applied.
HRESULT CDriver::ApplyInitialSettings() {
  struct Put {
    HRESULT (IIviDriverOperation::*throughInterface)(VARIANT_BOOL);
    HRESULT (CDriver::*direct)(VARIANT_BOOL);
    bool flag;
  };
  // Simulate comes last, so the puts before it still act under the current simulation state. Its
  // own put cannot hit the refusal in put_Simulate, which needs a false value together with a true
  // initial flag.
  const Put puts[] = {
      {&IIviDriverOperation::put_Cache, &CDriver::put_Cache, initialCache_},
      {&IIviDriverOperation::put_InterchangeCheck, &CDriver::put_InterchangeCheck, initialInterchangeCheck_},
      {&IIviDriverOperation::put_QueryInstrumentStatus, &CDriver::put_QueryInstrumentStatus,
       initialQueryInstrumentStatus_},
      {&IIviDriverOperation::put_RangeCheck, &CDriver::put_RangeCheck, initialRangeCheck_},
      {&IIviDriverOperation::put_RecordCoercions, &CDriver::put_RecordCoercions, initialRecordCoercions_},
      {&IIviDriverOperation::put_Simulate, &CDriver::put_Simulate, initialSimulate_},
  };
  HRESULT result = S_OK;
  for (const Put& put : puts) {
    const VARIANT_BOOL value = put.flag ? VARIANT_TRUE : VARIANT_FALSE;
    // Through the object's own interface, asked for each call, so that each
    // put runs as the driver class's member.
    zrix::ComPtr<IIviDriverOperation> operation;
    if (SUCCEEDED(QueryInterface(IID_IIviDriverOperation, operation.putVoid())) && operation) {
      result = (operation.get()->*put.throughInterface)(value);
    } else {
      result = (this->*put.direct)(value);
    }
    if (FAILED(result)) {
      return result;
    }
  }
  return result;
}
