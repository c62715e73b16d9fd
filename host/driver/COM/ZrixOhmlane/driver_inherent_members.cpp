// The IIviDriver and IIviDriverOperation members of the driver object.
// While the node simulates they answer from the node; otherwise the flags
// are read from the instrument layer and written to it first, then to the
// node.
#include "driver_object.h"
#include "instrument/imp_ohmlane.h"
#include "member_entry.h"

using namespace zrix_ohmlane;

namespace {

using Option = PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> zrixInherentCapabilityDriverOperation::*;

// VARIANT_TRUE is -1, so a bare cast of true, which gives 1, would match neither constant.
// writeFlag and put_Simulate convert here before calling the node's setters.
VARIANT_BOOL variantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// A getter of a flag: the node's while simulating, otherwise the instrument
// layer's option.
HRESULT readFlag(ZrixOhmlane& driver, bool* flag, bool (CDriver::*nodeFlag)(), Option option) {
  // The callers run this inside their member entry, with the session lock held, so another member
  // cannot switch the mode between this test and the answer.
  if (driver.GetSimulate()) {
    *flag = (driver.*nodeFlag)();
    return S_OK;
  }
  // The option is selected with ->*, which binds more loosely than the dot, hence the parentheses
  // around the whole selection. When get() throws a ZRIXException, the assignment never happens
  // and *flag keeps its value; CallInstrument turns the exception into the result.
  return driver.CallInstrument([&] { *flag = (driver.Instrument()->DriverOperation->*option).get(); });
}

// A setter of a flag: while simulating the node's; otherwise the
// instrument layer's option first, and the node's only when that did not
// fail.
HRESULT writeFlag(ZrixOhmlane& driver, bool flag, Option option, HRESULT (CDriver::*nodePut)(VARIANT_BOOL)) {
  // With Cache set to true on a real session, the option gets true first and the node then gets
  // VARIANT_TRUE. While simulating, the same call reaches the node alone.
  if (!driver.GetSimulate()) {
    const HRESULT written = driver.CallInstrument([&] { (driver.Instrument()->DriverOperation->*option).set(flag); });
    // Only a failure code stops here, and it leaves the node at its old value, so the two do not
    // drift apart. A warning code passes the test: the node is still written, and its result is
    // what the member returns.
    if (FAILED(written)) {
      return written;
    }
  }
  return (driver.*nodePut)(variantBool(flag));
}

}  // namespace

// IIviDriver

HRESULT ZrixOhmlane::IIviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                                           BSTR options) {
  // The default rule of Member is kAfterInitialize, which cannot apply to the call that opens the
  // session, so the other rule is named here.
  return Member<IIviDriver, "Initialize">(kBeforeInitialize)
      .Call(
          [&](CMethodTrace& record) {
            // Both wishes must be stored before the framework's Initialize runs, because its open
            // step, InitIO, takes no arguments and reads them from these fields. Comparing with
            // VARIANT_FALSE counts every nonzero value as true, 1 as well as -1.
            InitIdQuery = idQuery != VARIANT_FALSE;
            InitReset = reset != VARIANT_FALSE;
            // The record starts once Initialize has opened the trace file.
            openingRecord_ = &record;
            // The framework's own Initialize does the opening. It comes back into this object
            // through InitIO, which starts the record set above and, unless simulating, opens the
            // instrument layer.
            const HRESULT result = _Driver<ZrixOhmlane>::IIviDriver_Initialize(resourceName, idQuery, reset, options);
            // The record belongs to this call alone. Clearing the pointer keeps a later InitIO
            // from reaching a record that no longer exists.
            openingRecord_ = nullptr;
            return result;
          },
          In("ResourceName", resourceName), In("IdQuery", idQuery), In("Reset", reset), In("OptionString", options));
}

HRESULT ZrixOhmlane::IIviDriver_Close() {
  // The qualification matters: a plain Close() would pick this class's override, which calls
  // IIviDriver_Close again and would recurse without end. closeAbandonedSession also ends a
  // session through this member, so both ways of closing run the same entry.
  return Member<IIviDriver, "Close">().Call([&] { return CDriver::Close(); });
}

// The answer comes from QueryInterface on this same object, so the caller receives a counted
// reference and has to release it. OwnInterface also allows the call before Initialize.
HRESULT ZrixOhmlane::IIviDriver_get_DriverOperation(IIviDriverOperation** val) {
  return OwnInterface<IIviDriver, "get_DriverOperation">(val);
}

HRESULT ZrixOhmlane::IIviDriver_get_Identity(IIviDriverIdentity** val) {
  return OwnInterface<IIviDriver, "get_Identity">(val);
}

HRESULT ZrixOhmlane::IIviDriver_get_Utility(IIviDriverUtility** val) {
  return OwnInterface<IIviDriver, "get_Utility">(val);
}

HRESULT ZrixOhmlane::IIviDriver_get_Initialized(VARIANT_BOOL* val) {
  // A client must be able to ask this before there is a session, so the rule that demands an
  // initialized driver is replaced.
  return Member<IIviDriver, "get_Initialized">(kBeforeInitialize).Get(val, [&](bool* flag) {
    *flag = IsInitialized();
    return S_OK;
  });
}

// IIviDriverOperation, methods and texts

HRESULT ZrixOhmlane::IIviDriverOperation_InvalidateAllAttributes() {
  return Member<IIviDriverOperation, "InvalidateAllAttributes">().Call([&] {
    // One side or the other is invalidated, not both: on a real session the node's version is not
    // called.
    return GetSimulate() ? CDriver::InvalidateAllAttributes()
                         : CallInstrument([&] { instrument_->DriverOperation->InvalidateAllAttributes(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_ClearInterchangeWarnings() {
  return Member<IIviDriverOperation, "ClearInterchangeWarnings">().Call([&] {
    return GetSimulate() ? CDriver::ClearInterchangeWarnings()
                         : CallInstrument([&] { instrument_->DriverOperation->ClearInterchangeWarnings(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_GetNextInterchangeWarning(BSTR* val) {
  return Member<IIviDriverOperation, "GetNextInterchangeWarning">().Get(val, [&](std::string* text) {
    return GetSimulate() ? CDriver::GetNextInterchangeWarning(val)
                         : CallInstrument([&] { instrument_->DriverOperation->GetNextInterchangeWarning(text); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_ResetInterchangeCheck() {
  return Member<IIviDriverOperation, "ResetInterchangeCheck">().Call([&] {
    // While simulating there is no call to the node either; the member just succeeds.
    return GetSimulate() ? S_OK : CallInstrument([&] { instrument_->DriverOperation->ResetInterchangeCheck(); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_GetNextCoercionRecord(BSTR* val) {
  return Member<IIviDriverOperation, "GetNextCoercionRecord">().Get(val, [&](std::string* text) {
    return GetSimulate() ? CDriver::GetNextCoercionRecord(val)
                         : CallInstrument([&] { instrument_->DriverOperation->GetNextCoercionRecord(text); });
  });
}

// This getter and the two after it answer from the node in both modes, so none of them tests the
// simulation flag or can fail in the instrument layer.
HRESULT ZrixOhmlane::IIviDriverOperation_get_LogicalName(BSTR* val) {
  return Member<IIviDriverOperation, "get_LogicalName">().Get(val, [&](BSTR* out) {
    return CDriver::get_LogicalName(out);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_IoResourceDescriptor(BSTR* val) {
  return Member<IIviDriverOperation, "get_IoResourceDescriptor">().Get(val, [&](BSTR* out) {
    return CDriver::get_IoResourceDescriptor(out);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_DriverSetup(BSTR* val) {
  return Member<IIviDriverOperation, "get_DriverSetup">().Get(val, [&](BSTR* out) {
    return CDriver::get_DriverSetup(out);
  });
}

// IIviDriverOperation, the six flags

HRESULT ZrixOhmlane::IIviDriverOperation_get_Cache(VARIANT_BOOL* val) {
  return Member<IIviDriverOperation, "get_Cache">().Get(val, [&](bool* flag) {
    return readFlag(*this, flag, &CDriver::GetCache, &zrixInherentCapabilityDriverOperation::Cache);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_Cache(VARIANT_BOOL val) {
  return Member<IIviDriverOperation, "put_Cache">().Put(val, [&](bool flag) {
    // The option comes before the node's setter in the argument list, the same order in which
    // writeFlag writes them.
    return writeFlag(*this, flag, &zrixInherentCapabilityDriverOperation::Cache, &CDriver::put_Cache);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_InterchangeCheck(VARIANT_BOOL* val) {
  return Member<IIviDriverOperation, "get_InterchangeCheck">().Get(val, [&](bool* flag) {
    return readFlag(*this, flag, &CDriver::GetInterchangeCheck, &zrixInherentCapabilityDriverOperation::InterchangeCheck);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_InterchangeCheck(VARIANT_BOOL val) {
  return Member<IIviDriverOperation, "put_InterchangeCheck">().Put(val, [&](bool flag) {
    return writeFlag(*this, flag, &zrixInherentCapabilityDriverOperation::InterchangeCheck,
                     &CDriver::put_InterchangeCheck);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_QueryInstrumentStatus(VARIANT_BOOL* val) {
  return Member<IIviDriverOperation, "get_QueryInstrumentStatus">().Get(val, [&](bool* flag) -> HRESULT {
    if (GetSimulate()) {
      *flag = GetQueryInstrumentStatus();
      return S_OK;
    }
    // This flag is reached through a getter function of the instrument layer, which does not fit
    // the Option pointer readFlag takes, so the choice between node and instrument is written out
    // here.
    return CallInstrument([&] { instrument_->DriverOperation->get_QueryInstrumentStatus(flag); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_QueryInstrumentStatus(VARIANT_BOOL val) {
  return Member<IIviDriverOperation, "put_QueryInstrumentStatus">().Put(val, [&](bool flag) -> HRESULT {
    if (GetSimulate()) {
      // The node's value is used only while simulating. If true is put here and simulation is then
      // switched off on an open session, the getter reads the instrument layer's flag, which this
      // call did not change.
      SetQueryInstrumentStatus(flag);
      return S_OK;
    }
    // On a real session the instrument layer alone keeps this flag.
    return CallInstrument([&] { instrument_->DriverOperation->put_QueryInstrumentStatus(flag); });
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_RangeCheck(VARIANT_BOOL* val) {
  return Member<IIviDriverOperation, "get_RangeCheck">().Get(val, [&](bool* flag) {
    return readFlag(*this, flag, &CDriver::GetRangeCheck, &zrixInherentCapabilityDriverOperation::RangeCheck);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_RangeCheck(VARIANT_BOOL val) {
  return Member<IIviDriverOperation, "put_RangeCheck">().Put(val, [&](bool flag) {
    return writeFlag(*this, flag, &zrixInherentCapabilityDriverOperation::RangeCheck, &CDriver::put_RangeCheck);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_RecordCoercions(VARIANT_BOOL* val) {
  return Member<IIviDriverOperation, "get_RecordCoercions">().Get(val, [&](bool* flag) {
    return readFlag(*this, flag, &CDriver::GetRecordCoercions, &zrixInherentCapabilityDriverOperation::RecordCoercions);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_RecordCoercions(VARIANT_BOOL val) {
  return Member<IIviDriverOperation, "put_RecordCoercions">().Put(val, [&](bool flag) {
    return writeFlag(*this, flag, &zrixInherentCapabilityDriverOperation::RecordCoercions,
                     &CDriver::put_RecordCoercions);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_get_Simulate(VARIANT_BOOL* val) {
  return Member<IIviDriverOperation, "get_Simulate">().Get(val, [&](bool* flag) {
    // While simulating, the answer is true by construction, because the flag readFlag tests is the
    // one it returns. Otherwise the instrument layer's option is reported.
    return readFlag(*this, flag, &CDriver::GetSimulate, &zrixInherentCapabilityDriverOperation::Simulate);
  });
}

HRESULT ZrixOhmlane::IIviDriverOperation_put_Simulate(VARIANT_BOOL val) {
  return Member<IIviDriverOperation, "put_Simulate">().Put(val, [&](bool flag) -> HRESULT {
    // A session opened for real keeps the instrument layer's option in step
    // with the node, also when it leaves simulation again.
    bool open = false;
    // This asks the instrument layer, not the node. For a session that was simulated from the
    // start, InitIO returns before opening the layer, so the node can be initialized while this
    // stays false.
    instrument_->get_Initialized(&open);
    // writeFlag would skip the instrument layer whenever the node simulates, so it cannot serve
    // here. Take a session opened for real: putting true writes both sides, and putting false
    // later still writes both, because open is true although GetSimulate() is too. A session
    // simulated from the start changes the node alone.
    if (!GetSimulate() || open) {
      const HRESULT written = CallInstrument([&] { instrument_->DriverOperation->Simulate.set(flag); });
      // On failure the node is left alone, so the driver stays in the mode it was in.
      if (FAILED(written)) {
        return written;
      }
    }
    return CDriver::put_Simulate(variantBool(flag));
  });
}
