// The IIviDriverIdentity, IIviComponentIdentity and IIviDriverUtility
// members of the driver object. The driver's own texts come from the node
// at any time; the instrument's identity and the utility operations come
// from the instrument layer unless the node simulates.
#include "driver_object.h"
#include "inherent_entry.h"
#include "instrument/imp_ohmlane.h"

using namespace zrix_ohmlane;

namespace {

constexpr const char* kSimulatedFirmwareRevision = "0.0";

// SelfTest and ErrorQuery: two [in, out] values, tested in parameter order
// and kept as passed until the body has its answer.
template <typename Body>
HRESULT runTwoValues(ZrixOhmlane& driver, const CallContext& context, LONG* number, std::string_view numberName,
                     BSTR* text, std::string_view textName, Body&& body) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, kInherentAfterInit, {{number, numberName}, {text, textName}}, NoReset,
                  [&](std::optional<CMethodTrace>& record, CTraceFile* file, HRESULT* result) {
                    record.emplace(file, context.InterfaceName, context.MethodName, result,
                                   std::initializer_list<TraceParameter*>{TraceParameter::LongOut(numberName, number),
                                                                          TraceParameter::StringOut(textName, text)});
                  },
                  [&]() -> HRESULT {
                    int32_t code = 0;
                    std::string message;
                    const HRESULT result = body(&code, &message);
                    if (FAILED(result)) {
                      return result;
                    }
                    const HRESULT replaced = ReplaceText(text, message);
                    if (FAILED(replaced)) {
                      return replaced;
                    }
                    *number = code;
                    return result;
                  });
}

}  // namespace

// IIviComponentIdentity (also reached through IIviDriverIdentity)

HRESULT ZrixOhmlane::IIviComponentIdentity_get_Description(BSTR* val) {
  INHERENT_CONTEXT(IIviComponentIdentity, "get_Description");
  return RunInherentText(*this, context, kInherentBeforeInit, val, [&](std::string*) { return CDriver::get_Description(val); });
}

HRESULT ZrixOhmlane::IIviComponentIdentity_get_Revision(BSTR* val) {
  INHERENT_CONTEXT(IIviComponentIdentity, "get_Revision");
  return RunInherentText(*this, context, kInherentBeforeInit, val, [&](std::string*) { return CDriver::get_Revision(val); });
}

HRESULT ZrixOhmlane::IIviComponentIdentity_get_Vendor(BSTR* val) {
  INHERENT_CONTEXT(IIviComponentIdentity, "get_Vendor");
  return RunInherentText(*this, context, kInherentBeforeInit, val, [&](std::string*) { return CDriver::get_Vendor(val); });
}

// IIviDriverIdentity

HRESULT ZrixOhmlane::IIviDriverIdentity_get_InstrumentManufacturer(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_InstrumentManufacturer");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string* text) -> HRESULT {
    if (GetSimulate()) {
      *text = ClassData().vendor;
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Identity->get_InstrumentManufacturer(*text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_InstrumentModel(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_InstrumentModel");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string* text) -> HRESULT {
    if (GetSimulate()) {
      *text = GetInstrumentModel();
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Identity->get_InstrumentModel(*text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_InstrumentFirmwareRevision(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_InstrumentFirmwareRevision");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string* text) -> HRESULT {
    if (GetSimulate()) {
      *text = kSimulatedFirmwareRevision;
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Identity->get_InstrumentFirmwareRevision(*text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_Identifier(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_Identifier");
  return RunInherentText(*this, context, kInherentBeforeInit, val, [&](std::string*) { return CDriver::get_Identifier(val); });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_SupportedInstrumentModels(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_SupportedInstrumentModels");
  // The instrument layer knows the models with or without a session.
  return RunInherentText(*this, context, kInherentBeforeInit, val, [&](std::string* text) {
    return CallInstrument([&] { instrument_->Identity->get_SupportedInstrumentModels(*text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_SpecificationMajorVersion(LONG* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_SpecificationMajorVersion");
  return RunInherentLong(*this, context, kInherentBeforeInit, val, [&](LONG* version) -> HRESULT {
    if (GetSimulate()) {
      *version = 0;
      return S_OK;
    }
    return CallInstrument([&] { *version = instrument_->Identity->SpecificationMajorVersion.get(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_SpecificationMinorVersion(LONG* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_SpecificationMinorVersion");
  return RunInherentLong(*this, context, kInherentBeforeInit, val, [&](LONG* version) -> HRESULT {
    if (GetSimulate()) {
      *version = 0;
      return S_OK;
    }
    return CallInstrument([&] { *version = instrument_->Identity->SpecificationMinorVersion.get(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_GroupCapabilities(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverIdentity, "get_GroupCapabilities");
  return RunInherentText(*this, context, kInherentAfterInit, val,
                         [&](std::string*) { return CDriver::get_GroupCapabilities(val); });
}

// IIviDriverUtility

HRESULT ZrixOhmlane::IIviDriverUtility_Reset() {
  INHERENT_CONTEXT(IIviDriverUtility, "Reset");
  return RunInherent(*this, context, kInherentAfterInit, [&]() -> HRESULT {
    if (!GetSimulate()) {
      return CallInstrument([&] { instrument_->Utility->Reset(); });
    }
    NotifyReset();
    InvalidateCacheEntries();
    return S_OK;
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_ResetWithDefaults() {
  INHERENT_CONTEXT(IIviDriverUtility, "ResetWithDefaults");
  return RunInherent(*this, context, kInherentAfterInit, [&]() -> HRESULT {
    if (!GetSimulate()) {
      return CallInstrument([&] { instrument_->Utility->ResetWithDefaults(); });
    }
    NotifyReset();
    InvalidateCacheEntries();
    // The initial flags go back through this object's own setters, each a
    // member call of its own inside this one; their answer is not ours.
    ApplyInitialSettings();
    return S_OK;
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_Disable() {
  INHERENT_CONTEXT(IIviDriverUtility, "Disable");
  return RunInherent(*this, context, kInherentAfterInit, [&] {
    return GetSimulate() ? S_OK : CallInstrument([&] { instrument_->Utility->Disable(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_SelfTest(LONG* testResult, BSTR* testMessage) {
  INHERENT_CONTEXT(IIviDriverUtility, "SelfTest");
  return runTwoValues(*this, context, testResult, "TestResult", testMessage, "TestMessage",
                      [&](int32_t* result, std::string* message) -> HRESULT {
    if (GetSimulate()) {
      *message = "Selftest passed";
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Utility->SelfTest(result, message); });
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_ErrorQuery(LONG* errorCode, BSTR* errorMessage) {
  INHERENT_CONTEXT(IIviDriverUtility, "ErrorQuery");
  return runTwoValues(*this, context, errorCode, "ErrorCode", errorMessage, "ErrorMessage",
                      [&](int32_t* code, std::string* message) -> HRESULT {
    if (GetSimulate()) {
      *message = "No error.";
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Utility->ErrorQuery(code, message); });
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_LockObject() {
  INHERENT_CONTEXT(IIviDriverUtility, "LockObject");
  return RunInherent(*this, context, kInherentAfterInit, [&] {
    return GetSimulate() ? CDriver::LockObject() : CallInstrument([&] { instrument_->Utility->LockObject(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_UnlockObject() {
  INHERENT_CONTEXT(IIviDriverUtility, "UnlockObject");
  return RunInherent(*this, context, kInherentAfterInit, [&] {
    return GetSimulate() ? CDriver::UnlockObject() : CallInstrument([&] { instrument_->Utility->UnlockObject(); });
  });
}
