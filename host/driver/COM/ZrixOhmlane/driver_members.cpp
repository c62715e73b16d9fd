// The 25 instrument members of the driver object: each is its member entry
// (member_entry.h) with its simulated answer and its implementation member,
// which calls the instrument layer.
#include <algorithm>
#include <string>
#include <vector>

#include "driver_object.h"
#include "errors/internal_exception.h"
#include "instrument/imp_ohmlane.h"
#include "member_entry.h"

using namespace zrix_ohmlane;

namespace {

// A new BSTR for an out-value; E_OUTOFMEMORY leaves it unwritten.
HRESULT textOut(BSTR* val, const std::string& text) {
  // The copy is held in a local until it is known to exist. On success the caller owns it;
  // whatever *val held before is overwritten without being freed, so pass only an out-value here,
  // not an in-out text.
  BSTR copy = zrix::bstrFromUtf8(text);
  if (copy == nullptr) {
    return E_OUTOFMEMORY;
  }
  *val = copy;
  return S_OK;
}

// A text property of the instrument: "simulated" while simulating, else
// what read(text) gives; a warning answers `onWarning` with the warning's
// code.
template <typename Read>
HRESULT instrumentText(ZrixOhmlane& driver, BSTR* val, const char* onWarning, Read&& read) {
  // In simulation read is never called, so callers may use the instrument layer in it without a
  // test of their own.
  if (driver.GetSimulate()) {
    return textOut(val, "simulated");
  }
  // Reading into a local means that a text half filled before an exception is dropped and does not
  // reach the caller.
  std::string text;
  try {
    read(text);
  } catch (const Haldor::ZRIXException& exception) {
    const HRESULT result = driver.ReportException(exception);
    // A code that counts as success is a warning: the caller gets the substitute text together
    // with the warning's code. For the hardware revision that is "Unknown". If the substitute
    // cannot be allocated, the allocation failure takes precedence over the warning.
    if (SUCCEEDED(result)) {
      const HRESULT written = textOut(val, onWarning);
      return FAILED(written) ? written : result;
    }
    // A real failure leaves *val unwritten.
    return result;
  }
  return textOut(val, text);
}

// GetOdometers: one count per comma-separated relay name, 0 each while
// simulating; the array passed in is replaced, and freed.
HRESULT odometers(ZrixOhmlane& driver, BSTR relayList, SAFEARRAY** count) {
  const std::string relays = zrix::utf8FromBstr(relayList);
  std::vector<int32_t> counts;
  HRESULT result = S_OK;
  if (driver.GetSimulate()) {
    // An empty list needs its own test, since no commas plus one would give one count instead of
    // none.
    if (!relays.empty()) {
      // Names are counted by their separators: "K1,K2,K3" has two commas and gives three zeros.
      // The names themselves are not checked.
      counts.assign(std::count(relays.begin(), relays.end(), ',') + 1, 0);
    }
  } else {
    try {
      driver.Instrument()->GetOdometers(relays, counts);
    } catch (const Haldor::ZRIXException& exception) {
      result = driver.ReportException(exception);
      if (FAILED(result)) {
        // Returning before any array is made leaves the caller's array as it was passed.
        return result;
      }
      // A warning delivers the counts obtained so far.
      result = S_OK;
    }
  }
  // VT_I4 elements are four bytes wide, matching the int32_t counts copied below. With no counts
  // this makes an array of length zero, not a null pointer.
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(counts.size()));
  if (array == nullptr) {
    return driver.Error(kMessageOutOfMemory);
  }
  void* data = nullptr;
  const HRESULT locked = SafeArrayAccessData(array, &data);
  if (FAILED(locked)) {
    // The new array has not been handed over yet, so it must be freed here.
    SafeArrayDestroy(array);
    return locked;
  }
  std::copy(counts.begin(), counts.end(), static_cast<int32_t*>(data));
  // The access lock has to be given back before the array leaves this function, because a locked
  // array can be neither destroyed nor resized by its receiver.
  SafeArrayUnaccessData(array);
  // The old array goes only once its replacement is complete, so each failure above leaves the
  // caller with a valid one. A null *count is accepted and simply filled.
  if (*count != nullptr) {
    SafeArrayDestroy(*count);
  }
  *count = array;
  return result;
}

}  // namespace

// IZrixOhmlane

HRESULT ZrixOhmlane::GetOdometers(BSTR relayList, SAFEARRAY** count) {
  return Member<IZrixOhmlane, "GetOdometers">().Call([&] { return odometers(*this, relayList, count); },
                                                     In("RelayList", relayList), InOut("Count", count));
}

HRESULT ZrixOhmlane::get_BackplaneFailsafe(VARIANT_BOOL* val) {
  return Member<IZrixOhmlane, "get_BackplaneFailsafe">().Get(val, Fixed(VARIANT_FALSE), [&](bool* flag) {
    // ReadInstrument reads into a local and copies it out after the call has returned, so an
    // exception leaves the flag untouched.
    return ReadInstrument(instrument_, &LibOhmlane::get_BackplaneFailsafe, flag);
  });
}

HRESULT ZrixOhmlane::get_OverTemperature(LONG* val) {
  // The simulated answer is given as a lambda because it depends on the session's instrument: 102
  // for the TR3300 family, 0 for the others. A constant would be settled without looking at the
  // model.
  return Member<IZrixOhmlane, "get_OverTemperature">().Get(
      val, Fixed([&] { return InstrumentFamilyIs("TR3300") ? 102 : 0; }),
      [&](LONG* mask) { return ReadInstrument(instrument_, &LibOhmlane::get_OverTemperature, mask); });
}

// The driver object implements this interface itself, so what comes back is another interface of
// the same object with a reference added. The four getters below work alike.
HRESULT ZrixOhmlane::get_Platform(IZrixOhmlanePlatform** val) { return OwnInterface<IZrixOhmlane, "get_Platform">(val); }

HRESULT ZrixOhmlane::get_Trigger(IZrixOhmlaneTrigger** val) { return OwnInterface<IZrixOhmlane, "get_Trigger">(val); }

HRESULT ZrixOhmlane::get_Channels(IZrixOhmlaneChannels** val) { return OwnInterface<IZrixOhmlane, "get_Channels">(val); }

HRESULT ZrixOhmlane::get_Temperature(IZrixOhmlaneTemperature** val) {
  return OwnInterface<IZrixOhmlane, "get_Temperature">(val);
}

HRESULT ZrixOhmlane::get_SelfTest(IZrixOhmlaneSelfTest** val) { return OwnInterface<IZrixOhmlane, "get_SelfTest">(val); }

// IZrixOhmlanePlatform

HRESULT ZrixOhmlane::CloseLogFile() {
  return Member<IZrixOhmlanePlatform, "CloseLogFile">().Call([&] {
    return GetSimulate() ? S_OK : CallInstrument([&] { instrument_->Platform->CloseLogFile(); });
  });
}

HRESULT ZrixOhmlane::OpenLogFile(BSTR fileName, BSTR accessMode) {
  return Member<IZrixOhmlanePlatform, "OpenLogFile">().Call(
      [&] {
        // Both texts are converted inside the instrument call, so a simulated session ignores
        // them, opens no file and accepts any name or mode.
        return GetSimulate() ? S_OK : CallInstrument([&] {
          instrument_->Platform->OpenLogFile(zrix::utf8FromBstr(fileName), zrix::utf8FromBstr(accessMode));
        });
      },
      In("FileName", fileName), In("AccessMode", accessMode));
}

HRESULT ZrixOhmlane::get_SerialNumber(BSTR* val) {
  return Member<IZrixOhmlanePlatform, "get_SerialNumber">().Get(val, [&](BSTR* out) {
    return instrumentText(*this, out, "", [&](std::string& text) { instrument_->Platform->get_SerialNumber(text); });
  });
}

HRESULT ZrixOhmlane::get_InstrumentHardwareRevision(BSTR* val) {
  return Member<IZrixOhmlanePlatform, "get_InstrumentHardwareRevision">().Get(val, [&](BSTR* out) {
    // On a warning this property answers "Unknown" and still returns the warning's code, so a
    // caller that tests only for failure takes it as a normal text.
    return instrumentText(*this, out, "Unknown",
                          [&](std::string& text) { instrument_->Platform->get_InstrumentHardwareRevision(text); });
  });
}

// IZrixOhmlaneTrigger: stored while simulating; the instrument layer writes
// the out-value itself.

HRESULT ZrixOhmlane::get_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum* val) {
  return Member<IZrixOhmlaneTrigger, "get_BackplaneOutput">().Get(val, Stored(), [&](int32_t* line) {
    return CallInstrument([&] { instrument_->Trigger->get_BackplaneOutput(line); });
  });
}

HRESULT ZrixOhmlane::put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum val) {
  return Member<IZrixOhmlaneTrigger, "put_BackplaneOutput">().Put(val, Stored(), [&](int32_t line) {
    // No range check is made at this point; the number goes to the instrument layer as the entry
    // delivers it, and a refusal comes back as an exception that CallInstrument reports.
    return CallInstrument([&] { instrument_->Trigger->put_BackplaneOutput(line); });
  });
}

HRESULT ZrixOhmlane::get_OutputSource(ZrixOhmlaneOutputSourceEnum* val) {
  return Member<IZrixOhmlaneTrigger, "get_OutputSource">().Get(val, Stored(), [&](int32_t* source) {
    return CallInstrument([&] { instrument_->Trigger->get_OutputSource(source); });
  });
}

HRESULT ZrixOhmlane::put_OutputSource(ZrixOhmlaneOutputSourceEnum val) {
  return Member<IZrixOhmlaneTrigger, "put_OutputSource">().Put(val, Stored(), [&](int32_t source) {
    return CallInstrument([&] { instrument_->Trigger->put_OutputSource(source); });
  });
}

// IZrixOhmlaneTemperature

HRESULT ZrixOhmlane::get_BoardTemperature(double* val) {
  // The family rule is handed to the entry, so neither the fixed 0.0 nor the reading below tests
  // the model.
  return Member<IZrixOhmlaneTemperature, "get_BoardTemperature">(kRefusedOnTr3300).Get(val, Fixed(0.0), [&](double* out) {
    return ReadInstrument(instrument_->Temperature, &LibOhmlaneBoardTemperature::get_BoardTemperature, out);
  });
}

HRESULT ZrixOhmlane::get_Units(ZrixOhmlaneTemperatureUnitsEnum* val) {
  return Member<IZrixOhmlaneTemperature, "get_Units">().Get(val, Stored(), [&](int32_t* units) {
    // ReadInstrument deduces its value type from both the getter and the out pointer, so the two
    // must agree exactly; here both are int32_t. Unlike the board temperature, the units carry no
    // rule against the TR3300 family.
    return ReadInstrument(instrument_->Temperature, &LibOhmlaneBoardTemperature::get_Units, units);
  });
}

HRESULT ZrixOhmlane::put_Units(ZrixOhmlaneTemperatureUnitsEnum val) {
  return Member<IZrixOhmlaneTemperature, "put_Units">().Put(val, Stored(), [&](int32_t units) {
    return CallInstrument([&] { instrument_->Temperature->put_Units(units); });
  });
}

// IZrixOhmlaneSelfTest: refused on the TR3300 family.

HRESULT ZrixOhmlane::GetStatus(LONG* status, BSTR* message) {
  // A simulated call gives status 0 and "Selftest passed". On a real session both values are
  // collected in locals first, and the text is replaced before the number, so a failed replacement
  // leaves the status as passed too.
  return Member<IZrixOhmlaneSelfTest, "GetStatus">(kRefusedOnTr3300)
      .Call(
          [&] {
            // A warning of the instrument layer leaves both values as passed.
            return NumberAndText(status, message, "Selftest passed", true, [&](int32_t* code, std::string* text) {
              instrument_->SelfTest->GetStatus(code, text);
            });
          },
          InOut("Status", status), InOut("Message", message));
}

HRESULT ZrixOhmlane::Initiate() {
  return Member<IZrixOhmlaneSelfTest, "Initiate">(kRefusedOnTr3300).Call([&] {
    // Simulation starts nothing and keeps no note of the call; GetStatus gives its simulated
    // answer whether or not this ran.
    return GetSimulate() ? S_OK : CallInstrument([&] { instrument_->SelfTest->Initiate(); });
  });
}

HRESULT ZrixOhmlane::get_Report(BSTR* val) {
  return Member<IZrixOhmlaneSelfTest, "get_Report">(kRefusedOnTr3300).Get(val, [&](BSTR* out) {
    // This getter takes a pointer to the text, where those of Platform take a reference, hence the
    // address.
    return instrumentText(*this, out, "", [&](std::string& text) { instrument_->SelfTest->get_Report(&text); });
  });
}
