// The 25 instrument members of the driver object: each takes the session
// lock and runs the member entry, then its simulated answer or its
// implementation member, which calls the instrument layer.
#include <algorithm>
#include <vector>

#include "driver_object.h"
#include "instrument/imp_ohmlane.h"
#include "member_entry.h"
#include "errors/internal_exception.h"

using zrix_ohmlane::MemberRules;
using zrix_ohmlane::NoReset;
using zrix_ohmlane::RunEntry;
using zrix_ohmlane::SimulatedGet;
using zrix_ohmlane::SimulatedPut;

#define MEMBER_CONTEXT(interface, method) static const CallContext context(IID_##interface, #interface, method)

namespace {

constexpr MemberRules kAfterInit{};
constexpr MemberRules kBeforeInit{true, nullptr};
constexpr MemberRules kNotOnTr3300{false, "TR3300"};

VARIANT_BOOL boolean(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A new BSTR for an out-value; E_OUTOFMEMORY leaves it unwritten.
HRESULT textOut(BSTR* val, const std::string& text) {
  BSTR copy = zrix::bstrFromUtf8(text);
  if (copy == nullptr) {
    return E_OUTOFMEMORY;
  }
  *val = copy;
  return S_OK;
}

}  // namespace

template <typename I>
HRESULT ZrixOhmlane::SubObject(const CallContext& context, I** val) {
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kBeforeInit, {{val, "val"}}, [&] { *val = nullptr; },
                  MEMBER_TRACE(TraceParameter::UnknownOut("val", reinterpret_cast<IUnknown**>(val))),
                  [&] { return QueryInterface(I::interfaceId, reinterpret_cast<void**>(val)); });
}

// IZrixOhmlane

HRESULT ZrixOhmlane::GetOdometers(BSTR relayList, SAFEARRAY** count) {
  MEMBER_CONTEXT(IZrixOhmlane, "GetOdometers");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{count, "Count"}}, NoReset,
                  MEMBER_TRACE(TraceParameter::StringIn("RelayList", relayList), TraceParameter::ArrayOut("Count", count)),
                  [&]() -> HRESULT {
    const std::string relays = zrix::utf8FromBstr(relayList);
    std::vector<int32_t> counts;
    HRESULT result = S_OK;
    if (GetSimulate()) {
      if (!relays.empty()) {
        counts.assign(std::count(relays.begin(), relays.end(), ',') + 1, 0);
      }
    } else {
      try {
        instrument_->GetOdometers(relays, counts);
      } catch (const Haldor::ZRIXException& exception) {
        result = ReportException(exception);
        if (FAILED(result)) {
          return result;
        }
        // A warning delivers the counts obtained so far.
        result = S_OK;
      }
    }
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(counts.size()));
    if (array == nullptr) {
      return Error(kMessageOutOfMemory);
    }
    void* data = nullptr;
    const HRESULT locked = SafeArrayAccessData(array, &data);
    if (FAILED(locked)) {
      SafeArrayDestroy(array);
      return locked;
    }
    std::copy(counts.begin(), counts.end(), static_cast<int32_t*>(data));
    SafeArrayUnaccessData(array);
    // The array passed in is replaced, and freed.
    if (*count != nullptr) {
      SafeArrayDestroy(*count);
    }
    *count = array;
    return result;
  });
}

HRESULT ZrixOhmlane::get_BackplaneFailsafe(VARIANT_BOOL* val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_BackplaneFailsafe");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = VARIANT_FALSE; },
                  MEMBER_TRACE(TraceParameter::BoolOut("val", val)), [&]() -> HRESULT {
    if (GetSimulate()) {
      return S_OK;
    }
    return CallInstrument([&] {
      bool flag = false;
      instrument_->get_BackplaneFailsafe(&flag);
      *val = boolean(flag);
    });
  });
}

HRESULT ZrixOhmlane::get_OverTemperature(LONG* val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_OverTemperature");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = 0; }, MEMBER_TRACE(TraceParameter::LongOut("val", val)),
                  [&]() -> HRESULT {
    if (GetSimulate()) {
      *val = InstrumentFamilyIs("TR3300") ? 102 : 0;
      return S_OK;
    }
    return CallInstrument([&] {
      int32_t mask = 0;
      instrument_->get_OverTemperature(&mask);
      *val = mask;
    });
  });
}

HRESULT ZrixOhmlane::get_Platform(IZrixOhmlanePlatform** val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_Platform");
  return SubObject(context, val);
}

HRESULT ZrixOhmlane::get_Trigger(IZrixOhmlaneTrigger** val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_Trigger");
  return SubObject(context, val);
}

HRESULT ZrixOhmlane::get_Channels(IZrixOhmlaneChannels** val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_Channels");
  return SubObject(context, val);
}

HRESULT ZrixOhmlane::get_Temperature(IZrixOhmlaneTemperature** val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_Temperature");
  return SubObject(context, val);
}

HRESULT ZrixOhmlane::get_SelfTest(IZrixOhmlaneSelfTest** val) {
  MEMBER_CONTEXT(IZrixOhmlane, "get_SelfTest");
  return SubObject(context, val);
}

// IZrixOhmlanePlatform

HRESULT ZrixOhmlane::CloseLogFile() {
  MEMBER_CONTEXT(IZrixOhmlanePlatform, "CloseLogFile");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {}, NoReset, MEMBER_TRACE(), [&]() -> HRESULT {
    if (GetSimulate()) {
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Platform->CloseLogFile(); });
  });
}

HRESULT ZrixOhmlane::OpenLogFile(BSTR fileName, BSTR accessMode) {
  MEMBER_CONTEXT(IZrixOhmlanePlatform, "OpenLogFile");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {}, NoReset,
                  MEMBER_TRACE(TraceParameter::StringIn("FileName", fileName), TraceParameter::StringIn("AccessMode", accessMode)),
                  [&]() -> HRESULT {
    if (GetSimulate()) {
      return S_OK;
    }
    return CallInstrument([&] {
      instrument_->Platform->OpenLogFile(zrix::utf8FromBstr(fileName), zrix::utf8FromBstr(accessMode));
    });
  });
}

namespace {

// A text property read from the instrument; a warning answers `onWarning`
// with the warning's code.
template <typename Read>
HRESULT readText(ZrixOhmlane& driver, BSTR* val, const char* onWarning, Read&& read) {
  std::string text;
  try {
    read(text);
  } catch (const Haldor::ZRIXException& exception) {
    const HRESULT result = driver.ReportException(exception);
    if (SUCCEEDED(result)) {
      textOut(val, onWarning);
    }
    return result;
  }
  return textOut(val, text);
}

}  // namespace

HRESULT ZrixOhmlane::get_SerialNumber(BSTR* val) {
  MEMBER_CONTEXT(IZrixOhmlanePlatform, "get_SerialNumber");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = nullptr; }, MEMBER_TRACE(TraceParameter::StringOut("val", val)),
                  [&]() -> HRESULT {
    if (GetSimulate()) {
      return textOut(val, "simulated");
    }
    return readText(*this, val, "", [&](std::string& text) { instrument_->Platform->get_SerialNumber(text); });
  });
}

HRESULT ZrixOhmlane::get_InstrumentHardwareRevision(BSTR* val) {
  MEMBER_CONTEXT(IZrixOhmlanePlatform, "get_InstrumentHardwareRevision");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kAfterInit, {{val, "val"}}, [&] { *val = nullptr; }, MEMBER_TRACE(TraceParameter::StringOut("val", val)),
                  [&]() -> HRESULT {
    if (GetSimulate()) {
      return textOut(val, "simulated");
    }
    return readText(*this, val, "Unknown",
                    [&](std::string& text) { instrument_->Platform->get_InstrumentHardwareRevision(text); });
  });
}

// IZrixOhmlaneTrigger: stored while simulating.

namespace {

template <typename Enum, typename Get>
HRESULT enumGet(ZrixOhmlane& driver, const CallContext& context, Enum* val, Get&& get) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, kAfterInit, {{val, "val"}}, [&] { *val = static_cast<Enum>(0); },
                  MEMBER_TRACE(TraceParameter::LongOut("val", reinterpret_cast<LONG*>(val))),
                  [&]() -> HRESULT {
                    if (driver.GetSimulate()) {
                      int32_t stored = 0;
                      const HRESULT hr = SimulatedGet<int32_t>(&driver, context, &stored, 0);
                      *val = static_cast<Enum>(stored);
                      return hr;
                    }
                    return get(reinterpret_cast<int32_t*>(val));
                  });
}

template <typename Put>
HRESULT enumPut(ZrixOhmlane& driver, const CallContext& context, int32_t val, Put&& put) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, kAfterInit, {}, NoReset, MEMBER_TRACE(TraceParameter::LongIn("val", val)),
                  [&]() -> HRESULT {
    if (driver.GetSimulate()) {
      return SimulatedPut<int32_t>(&driver, context, val);
    }
    return put(val);
  });
}

}  // namespace

HRESULT ZrixOhmlane::get_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum* val) {
  MEMBER_CONTEXT(IZrixOhmlaneTrigger, "get_BackplaneOutput");
  return enumGet(*this, context, val, [&](int32_t* out) {
    return CallInstrument([&] { instrument_->Trigger->get_BackplaneOutput(out); });
  });
}

HRESULT ZrixOhmlane::put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum val) {
  MEMBER_CONTEXT(IZrixOhmlaneTrigger, "put_BackplaneOutput");
  return enumPut(*this, context, val, [&](int32_t in) {
    return CallInstrument([&] { instrument_->Trigger->put_BackplaneOutput(in); });
  });
}

HRESULT ZrixOhmlane::get_OutputSource(ZrixOhmlaneOutputSourceEnum* val) {
  MEMBER_CONTEXT(IZrixOhmlaneTrigger, "get_OutputSource");
  return enumGet(*this, context, val, [&](int32_t* out) {
    return CallInstrument([&] { instrument_->Trigger->get_OutputSource(out); });
  });
}

HRESULT ZrixOhmlane::put_OutputSource(ZrixOhmlaneOutputSourceEnum val) {
  MEMBER_CONTEXT(IZrixOhmlaneTrigger, "put_OutputSource");
  return enumPut(*this, context, val, [&](int32_t in) {
    return CallInstrument([&] { instrument_->Trigger->put_OutputSource(in); });
  });
}

// IZrixOhmlaneTemperature

HRESULT ZrixOhmlane::get_BoardTemperature(double* val) {
  MEMBER_CONTEXT(IZrixOhmlaneTemperature, "get_BoardTemperature");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kNotOnTr3300, {{val, "val"}}, [&] { *val = 0.0; }, MEMBER_TRACE(TraceParameter::DoubleOut("val", val)),
                  [&]() -> HRESULT {
    if (GetSimulate()) {
      return S_OK;
    }
    return CallInstrument([&] {
      double temperature = 0.0;
      instrument_->Temperature->get_BoardTemperature(&temperature);
      *val = temperature;
    });
  });
}

HRESULT ZrixOhmlane::get_Units(ZrixOhmlaneTemperatureUnitsEnum* val) {
  MEMBER_CONTEXT(IZrixOhmlaneTemperature, "get_Units");
  return enumGet(*this, context, val, [&](int32_t* out) {
    return CallInstrument([&] {
      int32_t units = 0;
      instrument_->Temperature->get_Units(&units);
      *out = units;
    });
  });
}

HRESULT ZrixOhmlane::put_Units(ZrixOhmlaneTemperatureUnitsEnum val) {
  MEMBER_CONTEXT(IZrixOhmlaneTemperature, "put_Units");
  return enumPut(*this, context, val, [&](int32_t in) {
    return CallInstrument([&] { instrument_->Temperature->put_Units(in); });
  });
}

// IZrixOhmlaneSelfTest: refused on the TR3300 family.

HRESULT ZrixOhmlane::GetStatus(LONG* status, BSTR* message) {
  MEMBER_CONTEXT(IZrixOhmlaneSelfTest, "GetStatus");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kNotOnTr3300, {{status, "Status"}, {message, "Message"}}, NoReset,
                  MEMBER_TRACE(TraceParameter::LongOut("Status", status), TraceParameter::StringOut("Message", message)),
                  [&]() -> HRESULT {
                    int32_t code = 0;
                    std::string text;
                    if (GetSimulate()) {
                      text = "Selftest passed";
                    } else {
                      const HRESULT hr = CallInstrument([&] { instrument_->SelfTest->GetStatus(&code, &text); });
                      if (hr != S_OK) {
                        return hr;
                      }
                    }
                    BSTR copy = zrix::bstrFromUtf8(text);
                    if (copy == nullptr) {
                      return E_OUTOFMEMORY;
                    }
                    // The message passed in is replaced, and freed.
                    SysFreeString(*message);
                    *message = copy;
                    *status = code;
                    return S_OK;
                  });
}

HRESULT ZrixOhmlane::Initiate() {
  MEMBER_CONTEXT(IZrixOhmlaneSelfTest, "Initiate");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kNotOnTr3300, {}, NoReset, MEMBER_TRACE(), [&]() -> HRESULT {
    if (GetSimulate()) {
      return S_OK;
    }
    return CallInstrument([&] { instrument_->SelfTest->Initiate(); });
  });
}

HRESULT ZrixOhmlane::get_Report(BSTR* val) {
  MEMBER_CONTEXT(IZrixOhmlaneSelfTest, "get_Report");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  return RunEntry(this, context, kNotOnTr3300, {{val, "val"}}, [&] { *val = nullptr; }, MEMBER_TRACE(TraceParameter::StringOut("val", val)),
                  [&]() -> HRESULT {
    if (GetSimulate()) {
      return textOut(val, "simulated");
    }
    return readText(*this, val, "", [&](std::string& text) { instrument_->SelfTest->get_Report(&text); });
  });
}
