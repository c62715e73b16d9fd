// Opening and closing a driver session: the configuration and option
// string, the method trace, the instrument layer, the identity, the tree of
// repeated-capability nodes and the optional reset; Close undoes it.
#include <new>

#include "framework/driver.h"
#include "framework/ivi_inherent.h"

namespace {

constexpr uint32_t kCannotOpenFile = 4;  // "Cannot open file."

// The session's failure path after the instrument layer was opened: the
// tree built so far and the trace go, so nothing keeps the driver alive.
void undoOpenedSession(CDriver& driver) {
  driver.CloseChildren();
  driver.ReleaseChildren();
  driver.CloseIO();
}

}  // namespace

HRESULT CDriver::StartTrace() {
  zrix::Bstr identifier;
  const HRESULT read = get_Identifier(identifier.put());
  if (FAILED(read)) {
    return read;
  }
  const HRESULT started = trace_->Start(identifier.utf8(), CATID_ZrixOhmlaneTraceListeners, classData_.vendor);
  IErrorReporter* reporter = GetErrorReporter();
  std::string text;
  // A file that cannot be opened fails with the system's code, and says
  // which file and why.
  if (FAILED(started) && !trace_->OpenFault().empty() && reporter != nullptr &&
      SUCCEEDED(reporter->FormatMessageText(kCannotOpenFile, {}, &text))) {
    return reporter->ReportError(started, text + "\r\n" + trace_->OpenFault());
  }
  return started;
}

HRESULT CDriver::Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR optionString) {
  try {
    if (resourceName == nullptr) {
      return ReportInvalidValue("Initialize", "ResourceName", int32_t{0});
    }
    IErrorReporter* reporter = GetErrorReporter();
    if (reporter == nullptr) {
      return E_UNEXPECTED;
    }
    if (initialized_) {
      return reporter->AlreadyInitialized("");
    }
    idQueryRequested_ = idQuery != VARIANT_FALSE;
    resetRequested_ = reset != VARIANT_FALSE;
    HRESULT result = LoadConfiguration(zrix::utf8FromBstr(resourceName), zrix::utf8FromBstr(optionString));
    if (FAILED(result)) {
      return result;
    }
    if (interchangeCheck_ && !classData_.interchangeCheckingSupported) {
      return reporter->UnknownOptionValue("True", "Interchange checking is not supported by the driver.");
    }
    result = StartTrace();
    if (FAILED(result)) {
      trace_->CloseAfterRecord();
      return result;
    }
    result = InitIO();
    if (FAILED(result)) {
      // The resource name opened nothing; when it was meant as a logical
      // name, the store that would have held it is why.
      if (!storeFault_.empty()) {
        AppendThreadErrorDetail(result, "The IVI configuration store could not be loaded: " + storeFault_);
      }
      // A trace this Initialize opened ends with it, after its record.
      trace_->CloseAfterRecord();
      return result;
    }
    initialized_ = true;
    if (GetQueryInstrumentStatus()) {
      result = ClearStatus();
    }
    if (SUCCEEDED(result)) {
      result = IdentifyInstrument();
    }
    if (SUCCEEDED(result) && idQueryRequested_ && !InstrumentModelIsSupported()) {
      result = reporter->IdQueryFailed("Unrecognized model: " + GetInstrumentModel() + ".");
    }
    if (SUCCEEDED(result)) {
      result = BuildNodeTree(this, nullptr);
    }
    if (SUCCEEDED(result)) {
      result = OnInitialized();
    }
    if (SUCCEEDED(result)) {
      result = NotifyInitialized();
    }
    if (SUCCEEDED(result) && resetRequested_) {
      zrix::ComPtr<IIviDriverUtility> utility;
      result = QueryInterface(IID_IIviDriverUtility, utility.putVoid());
      if (SUCCEEDED(result)) {
        result = utility->Reset();
      }
      if (FAILED(result)) {
        result = reporter->ResetFailed("");
      }
    }
    if (FAILED(result)) {
      undoOpenedSession(*this);
      initialized_ = false;
      trace_->CloseAfterRecord();
    }
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDriver::Close() {
  try {
    if (!initialized_) {
      IErrorReporter* reporter = GetErrorReporter();
      return reporter ? reporter->NotInitialized("") : E_UNEXPECTED;
    }
    trace_->ClosePending = true;
    CloseIO();
    ClearCache();
    initialized_ = false;
    HRESULT result = CloseChildren();
    if (FAILED(result)) {
      return result;
    }
    result = OnClose();
    if (FAILED(result)) {
      return result;
    }
    return ReleaseChildren();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
