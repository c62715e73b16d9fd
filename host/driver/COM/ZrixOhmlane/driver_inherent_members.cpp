// The IIviDriver and IIviDriverOperation members of the driver object.
// While the node simulates they answer from the node; otherwise the flags
// are read from the instrument layer and written to it first, then to the
// node.
#include "driver_object.h"
#include "inherent_entry.h"
#include "instrument/imp_ohmlane.h"

using namespace zrix_ohmlane;

namespace {

template <typename I>
HRESULT ownInterface(ZrixOhmlane& driver, const CallContext& context, I** val) {
  std::lock_guard<std::recursive_mutex> lock(driver.SessionLock());
  ZrixOhmlane::MemberScope running(driver);
  return RunEntry(&driver, context, kInherentBeforeInit, {{val, "val"}}, [&] { *val = nullptr; },
                  MEMBER_TRACE(TraceParameter::UnknownOut("val", reinterpret_cast<IUnknown**>(val))),
                  [&] { return driver.QueryInterface(I::iid, reinterpret_cast<void**>(val)); });
}

}  // namespace

// IIviDriver

HRESULT ZrixOhmlane::IIviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                                           BSTR options) {
  INHERENT_CONTEXT(IIviDriver, "Initialize");
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  MemberScope running(*this);
  InitIdQuery = idQuery != VARIANT_FALSE;
  InitReset = reset != VARIANT_FALSE;
  return RunEntry(
      this, context, kInherentBeforeInit, {}, NoReset,
      [&](std::optional<CMethodTrace>& record, CTraceFile* file, HRESULT* result) {
        record.emplace(file, context.InterfaceName, context.MethodName, result,
                       std::initializer_list<TraceParameter*>{
                           TraceParameter::StringIn("ResourceName", resourceName),
                           TraceParameter::BoolIn("IdQuery", idQuery), TraceParameter::BoolIn("Reset", reset),
                           TraceParameter::StringIn("OptionString", options)});
        openingRecord_ = &*record;
      },
      [&] {
        const HRESULT result = _Driver<ZrixOhmlane>::IIviDriver_Initialize(resourceName, idQuery, reset, options);
        openingRecord_ = nullptr;
        return result;
      });
}

HRESULT ZrixOhmlane::IIviDriver_Close() {
  INHERENT_CONTEXT(IIviDriver, "Close");
  return RunInherent(*this, context, kInherentAfterInit, [&] { return CDriver::Close(); });
}

HRESULT ZrixOhmlane::IIviDriver_get_DriverOperation(IIviDriverOperation** val) {
  INHERENT_CONTEXT(IIviDriver, "get_DriverOperation");
  return ownInterface(*this, context, val);
}

HRESULT ZrixOhmlane::IIviDriver_get_Identity(IIviDriverIdentity** val) {
  INHERENT_CONTEXT(IIviDriver, "get_Identity");
  return ownInterface(*this, context, val);
}

HRESULT ZrixOhmlane::IIviDriver_get_Utility(IIviDriverUtility** val) {
  INHERENT_CONTEXT(IIviDriver, "get_Utility");
  return ownInterface(*this, context, val);
}

HRESULT ZrixOhmlane::IIviDriver_get_Initialized(VARIANT_BOOL* val) {
  INHERENT_CONTEXT(IIviDriver, "get_Initialized");
  return RunInherentFlag(*this, context, kInherentBeforeInit, val, [&](bool* flag) {
    *flag = IsInitialized();
    return S_OK;
  });
}

// IIviDriverOperation, methods and texts

HRESULT ZrixOhmlane::IIviDriverOperation_InvalidateAllAttributes() {
  INHERENT_CONTEXT(IIviDriverOperation, "InvalidateAllAttributes");
  return RunInherent(*this, context, kInherentAfterInit, [&] {
    return GetSimulate() ? CDriver::InvalidateAllAttributes()
                         : CallInstrument([&] { instrument_->DriverOperation->InvalidateAllAttributes(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_ClearInterchangeWarnings() {
  INHERENT_CONTEXT(IIviDriverOperation, "ClearInterchangeWarnings");
  return RunInherent(*this, context, kInherentAfterInit, [&] {
    return GetSimulate() ? CDriver::ClearInterchangeWarnings()
                         : CallInstrument([&] { instrument_->DriverOperation->ClearInterchangeWarnings(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_GetNextInterchangeWarning(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverOperation, "GetNextInterchangeWarning");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string* text) {
    return GetSimulate() ? CDriver::GetNextInterchangeWarning(val)
                         : CallInstrument([&] { instrument_->DriverOperation->GetNextInterchangeWarning(text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_ResetInterchangeCheck() {
  INHERENT_CONTEXT(IIviDriverOperation, "ResetInterchangeCheck");
  return RunInherent(*this, context, kInherentAfterInit, [&] {
    return GetSimulate() ? S_OK : CallInstrument([&] { instrument_->DriverOperation->ResetInterchangeCheck(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_GetNextCoercionRecord(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverOperation, "GetNextCoercionRecord");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string* text) {
    return GetSimulate() ? CDriver::GetNextCoercionRecord(val)
                         : CallInstrument([&] { instrument_->DriverOperation->GetNextCoercionRecord(text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_LogicalName(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverOperation, "get_LogicalName");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string*) { return CDriver::get_LogicalName(val); });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_IoResourceDescriptor(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverOperation, "get_IoResourceDescriptor");
  return RunInherentText(*this, context, kInherentAfterInit, val,
                         [&](std::string*) { return CDriver::get_IoResourceDescriptor(val); });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_DriverSetup(BSTR* val) {
  INHERENT_CONTEXT(IIviDriverOperation, "get_DriverSetup");
  return RunInherentText(*this, context, kInherentAfterInit, val, [&](std::string*) { return CDriver::get_DriverSetup(val); });
}

// IIviDriverOperation, the six flags. A getter while simulating reads the
// node; otherwise the instrument layer. A setter while simulating writes
// the node; otherwise the instrument layer first, and the node only when
// that did not fail.

#define FLAG_GETTER(name, instrumentRead)                                                      \
  HRESULT ZrixOhmlane::IIviDriverOperation_get_##name(VARIANT_BOOL* val) {                      \
    INHERENT_CONTEXT(IIviDriverOperation, "get_" #name);                                         \
    return RunInherentFlag(*this, context, kInherentAfterInit, val, [&](bool* flag) -> HRESULT { \
      if (GetSimulate()) {                                                                       \
        *flag = Get##name();                                                                     \
        return S_OK;                                                                             \
      }                                                                                          \
      return CallInstrument([&] { *flag = instrumentRead; });                                    \
    });                                                                                          \
  }

FLAG_GETTER(Cache, instrument_->DriverOperation->Cache.get())
FLAG_GETTER(InterchangeCheck, instrument_->DriverOperation->InterchangeCheck.get())
FLAG_GETTER(RangeCheck, instrument_->DriverOperation->RangeCheck.get())
FLAG_GETTER(RecordCoercions, instrument_->DriverOperation->RecordCoercions.get())
FLAG_GETTER(Simulate, instrument_->DriverOperation->Simulate.get())

HRESULT ZrixOhmlane::IIviDriverOperation_get_QueryInstrumentStatus(VARIANT_BOOL* val) {
  INHERENT_CONTEXT(IIviDriverOperation, "get_QueryInstrumentStatus");
  return RunInherentFlag(*this, context, kInherentAfterInit, val, [&](bool* flag) -> HRESULT {
    if (GetSimulate()) {
      *flag = GetQueryInstrumentStatus();
      return S_OK;
    }
    return CallInstrument([&] { instrument_->DriverOperation->get_QueryInstrumentStatus(flag); });
  });
}

#undef FLAG_GETTER

#define FLAG_SETTER(name, instrumentWrite)                                                 \
  HRESULT ZrixOhmlane::IIviDriverOperation_put_##name(VARIANT_BOOL val) {                   \
    INHERENT_CONTEXT(IIviDriverOperation, "put_" #name);                                     \
    return RunInherentPut(*this, context, val, [&](bool flag) -> HRESULT {                   \
      if (!GetSimulate()) {                                                                  \
        const HRESULT written = CallInstrument([&] { instrumentWrite; });                    \
        if (FAILED(written)) {                                                               \
          return written;                                                                    \
        }                                                                                    \
      }                                                                                      \
      return CDriver::put_##name(VariantBool(flag));                                         \
    });                                                                                      \
  }

FLAG_SETTER(Cache, instrument_->DriverOperation->Cache.set(flag))
FLAG_SETTER(InterchangeCheck, instrument_->DriverOperation->InterchangeCheck.set(flag))
FLAG_SETTER(RangeCheck, instrument_->DriverOperation->RangeCheck.set(flag))
FLAG_SETTER(RecordCoercions, instrument_->DriverOperation->RecordCoercions.set(flag))

#undef FLAG_SETTER

HRESULT ZrixOhmlane::IIviDriverOperation_put_QueryInstrumentStatus(VARIANT_BOOL val) {
  INHERENT_CONTEXT(IIviDriverOperation, "put_QueryInstrumentStatus");
  return RunInherentPut(*this, context, val, [&](bool flag) -> HRESULT {
    if (GetSimulate()) {
      SetQueryInstrumentStatus(flag);
      return S_OK;
    }
    // On a real session the instrument layer alone keeps this flag.
    return CallInstrument([&] { instrument_->DriverOperation->put_QueryInstrumentStatus(flag); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_Simulate(VARIANT_BOOL val) {
  INHERENT_CONTEXT(IIviDriverOperation, "put_Simulate");
  return RunInherentPut(*this, context, val, [&](bool flag) -> HRESULT {
    // A session opened for real keeps the instrument layer's option in step
    // with the node, also when it leaves simulation again.
    bool open = false;
    instrument_->get_Initialized(&open);
    if (!GetSimulate() || open) {
      const HRESULT written = CallInstrument([&] { instrument_->DriverOperation->Simulate.set(flag); });
      if (FAILED(written)) {
        return written;
      }
    }
    return CDriver::put_Simulate(VariantBool(flag));
  });
}
