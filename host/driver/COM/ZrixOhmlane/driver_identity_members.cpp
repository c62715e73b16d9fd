// The IIviDriverIdentity, IIviComponentIdentity and IIviDriverUtility
// members of the driver object. The driver's own texts come from the node
// at any time; the instrument's identity and the utility operations come
// from the instrument layer unless the node simulates.
#include "driver_object.h"
#include "instrument/imp_ohmlane.h"
#include "member_entry.h"

using namespace zrix_ohmlane;

namespace {

// Stands in for the instrument's firmware text while simulating, when no instrument is asked.
constexpr const char* kSimulatedFirmwareRevision = "0.0";

using Capability = zrixInherentCapabilityIdentity;

// An identity text of the instrument: `simulated` while simulating,
// otherwise the instrument layer's.
HRESULT identityText(ZrixOhmlane& driver, std::string* text, const std::string& simulated,
                     int32_t (Capability::*read)(std::string&)) {
  // Decided before anything of the instrument layer is touched, so a simulating driver answers
  // even where no instrument is connected.
  if (driver.GetSimulate()) {
    *text = simulated;
    return S_OK;
  }
  // The caller picks the text by a pointer to the getter, which writes straight into *text; the
  // result is whatever CallInstrument makes of the call.
  return driver.CallInstrument([&] { (driver.Instrument()->Identity->*read)(*text); });
}

// A specification version: 0 while simulating, otherwise the instrument
// layer's.
HRESULT specificationVersion(ZrixOhmlane& driver, LONG* version,
                             PropertyAccessor<Capability, int32_t> Capability::*accessor) {
  // The callers admit this before Initialize, so the simulation setting alone, not an open
  // session, decides where the number comes from.
  if (driver.GetSimulate()) {
    *version = 0;
    return S_OK;
  }
  // The accessor is a pointer to a data member, not to a function: it first selects the property
  // object of Identity, whose get() then reads the value.
  return driver.CallInstrument([&] { *version = (driver.Instrument()->Identity->*accessor).get(); });
}

}  // namespace

// IIviComponentIdentity (also reached through IIviDriverIdentity)

HRESULT ZrixOhmlane::IIviComponentIdentity_get_Description(BSTR* val) {
  // The rule kBeforeInitialize lets a client read this without a session. The qualified call goes
  // to the base node's implementation, which fills the BSTR itself.
  return Member<IIviComponentIdentity, "get_Description">(kBeforeInitialize).Get(val, [&](BSTR* out) {
    return CDriver::get_Description(out);
  });
}

HRESULT ZrixOhmlane::IIviComponentIdentity_get_Revision(BSTR* val) {
  return Member<IIviComponentIdentity, "get_Revision">(kBeforeInitialize).Get(val, [&](BSTR* out) {
    return CDriver::get_Revision(out);
  });
}

HRESULT ZrixOhmlane::IIviComponentIdentity_get_Vendor(BSTR* val) {
  return Member<IIviComponentIdentity, "get_Vendor">(kBeforeInitialize).Get(val, [&](BSTR* out) {
    return CDriver::get_Vendor(out);
  });
}

// IIviDriverIdentity

HRESULT ZrixOhmlane::IIviDriverIdentity_get_InstrumentManufacturer(BSTR* val) {
  // This lambda fills a std::string rather than a BSTR, leaving the conversion to the member
  // entry. The simulated text is built on every call, even when the instrument's is then used.
  return Member<IIviDriverIdentity, "get_InstrumentManufacturer">().Get(val, [&](std::string* text) {
    return identityText(*this, text, ClassData().vendor, &Capability::get_InstrumentManufacturer);
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_InstrumentModel(BSTR* val) {
  return Member<IIviDriverIdentity, "get_InstrumentModel">().Get(val, [&](std::string* text) {
    // While simulating, the model is the one the node holds, the same source of truth as for the
    // model rules of a simulated session.
    return identityText(*this, text, GetInstrumentModel(), &Capability::get_InstrumentModel);
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_InstrumentFirmwareRevision(BSTR* val) {
  return Member<IIviDriverIdentity, "get_InstrumentFirmwareRevision">().Get(val, [&](std::string* text) {
    return identityText(*this, text, kSimulatedFirmwareRevision, &Capability::get_InstrumentFirmwareRevision);
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_Identifier(BSTR* val) {
  return Member<IIviDriverIdentity, "get_Identifier">(kBeforeInitialize).Get(val, [&](BSTR* out) {
    return CDriver::get_Identifier(out);
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_SupportedInstrumentModels(BSTR* val) {
  // The instrument layer knows the models with or without a session.
  return Member<IIviDriverIdentity, "get_SupportedInstrumentModels">(kBeforeInitialize).Get(val, [&](std::string* text) {
    // Goes to the instrument layer without asking GetSimulate(), unlike the other instrument
    // texts, so simulation does not change the list.
    return CallInstrument([&] { instrument_->Identity->get_SupportedInstrumentModels(*text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_SpecificationMajorVersion(LONG* val) {
  return Member<IIviDriverIdentity, "get_SpecificationMajorVersion">(kBeforeInitialize).Get(val, [&](LONG* version) {
    // Major and minor version share one helper and differ only in the accessor passed, so both
    // read 0 while simulating.
    return specificationVersion(*this, version, &Capability::SpecificationMajorVersion);
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_SpecificationMinorVersion(LONG* val) {
  return Member<IIviDriverIdentity, "get_SpecificationMinorVersion">(kBeforeInitialize).Get(val, [&](LONG* version) {
    return specificationVersion(*this, version, &Capability::SpecificationMinorVersion);
  });
}

HRESULT ZrixOhmlane::IIviDriverIdentity_get_GroupCapabilities(BSTR* val) {
  // The text comes from the node, as the description does, but this member does not carry
  // kBeforeInitialize.
  return Member<IIviDriverIdentity, "get_GroupCapabilities">().Get(val, [&](BSTR* out) {
    return CDriver::get_GroupCapabilities(out);
  });
}

// IIviDriverUtility

HRESULT ZrixOhmlane::IIviDriverUtility_Reset() {
  return Member<IIviDriverUtility, "Reset">().Call([&]() -> HRESULT {
    // With a real instrument the layer's call is the whole operation and its result the answer;
    // the node's own steps below belong to simulation.
    if (!GetSimulate()) {
      return CallInstrument([&] { instrument_->Utility->Reset(); });
    }
    NotifyReset();
    InvalidateCacheEntries();
    return S_OK;
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_ResetWithDefaults() {
  return Member<IIviDriverUtility, "ResetWithDefaults">().Call([&]() -> HRESULT {
    // The same split as in Reset: outside simulation, putting the defaults back is left entirely
    // to the instrument layer.
    if (!GetSimulate()) {
      return CallInstrument([&] { instrument_->Utility->ResetWithDefaults(); });
    }
    // These two come before the initial settings are applied, so that the reset cannot undo what
    // the setters then put in place.
    NotifyReset();
    InvalidateCacheEntries();
    // The initial flags go back through this object's own setters, each a
    // member call of its own inside this one; their answer is not ours.
    ApplyInitialSettings();
    // Success whatever the setters answered. They enter the session again on this same thread,
    // which works because its lock is recursive.
    return S_OK;
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_Disable() {
  return Member<IIviDriverUtility, "Disable">().Call([&] {
    // While simulating there is nothing to switch off, so the call succeeds without doing
    // anything.
    return GetSimulate() ? S_OK : CallInstrument([&] { instrument_->Utility->Disable(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_SelfTest(LONG* testResult, BSTR* testMessage) {
  return Member<IIviDriverUtility, "SelfTest">().Call(
      [&] {
        // NumberAndText receives both sources, the fixed simulated text and a call that fills
        // number and message from the instrument, so the two outputs are produced together.
        return NumberAndText(testResult, testMessage, "Selftest passed", false,
                             [&](int32_t* result, std::string* message) { instrument_->Utility->SelfTest(result, message); });
      },
      InOut("TestResult", testResult), InOut("TestMessage", testMessage));
}

HRESULT ZrixOhmlane::IIviDriverUtility_ErrorQuery(LONG* errorCode, BSTR* errorMessage) {
  return Member<IIviDriverUtility, "ErrorQuery">().Call(
      [&] {
        // Works as SelfTest does, with its own simulated text; the lambda hands over both pointers
        // in one call, so code and message belong to the same error.
        return NumberAndText(errorCode, errorMessage, "No error.", false,
                             [&](int32_t* code, std::string* message) { instrument_->Utility->ErrorQuery(code, message); });
      },
      InOut("ErrorCode", errorCode), InOut("ErrorMessage", errorMessage));
}

HRESULT ZrixOhmlane::IIviDriverUtility_LockObject() {
  return Member<IIviDriverUtility, "LockObject">().Call([&] {
    // While simulating, the node's own lock is taken, otherwise the instrument layer's.
    // UnlockObject chooses by the same test, so a pair meets the same lock as long as the
    // simulation setting stays unchanged between them.
    return GetSimulate() ? CDriver::LockObject() : CallInstrument([&] { instrument_->Utility->LockObject(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverUtility_UnlockObject() {
  return Member<IIviDriverUtility, "UnlockObject">().Call([&] {
    // Must keep mirroring the choice in LockObject, or the lock taken there would not be the one
    // given back here.
    return GetSimulate() ? CDriver::UnlockObject() : CallInstrument([&] { instrument_->Utility->UnlockObject(); });
  });
}
