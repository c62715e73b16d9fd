/*
 * Gives access to the session's driver options, such as cache, range check and simulation, by
 * reading and writing the core's SessionOptions. The members wrap their work in an OperationFrame
 * made from the core and a constant with the log name and the open check. Members whose constant
 * comes from framed use run, those from logOnly use runUnchecked. The constructor binds the
 * property objects to the get_ and put_ members, so both ways of access reach the same code. The
 * core is held by pointer and must outlive this object.
 */
#include "session/imp_zrix_inherent_capability_driver_operation.h"

#include "comm/client_manager.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"
#include "session/operation_frame.h"

namespace {

// Operations that only write their call line and act.
constexpr OperationTraits logOnly(const char* logName) {
  // Gives the same value as framed with false. The two differ in the call that goes with them, so
  // a member that moves from one helper to the other must also change between runUnchecked and
  // run.
  return OperationTraits{logName, FrameVariant::generic, "", false};
}
// Operations run in the full frame, with or without the open check.
constexpr OperationTraits framed(const char* logName, bool openCheck) {
  return OperationTraits{logName, FrameVariant::generic, "", openCheck};
}

const OperationTraits kClearInterchangeWarnings =
    logOnly("ImpZrixInherentCapabilityDriverOperation::ClearInterchangeWarnings");
const OperationTraits kGetNextCoercionRecord =
    logOnly("ImpZrixInherentCapabilityDriverOperation::GetNextCoercionRecord");
const OperationTraits kGetNextInterchangeWarning =
    logOnly("ImpZrixInherentCapabilityDriverOperation::GetNextInterchangeWarning");
const OperationTraits kInvalidateAllAttributes =
    logOnly("ImpZrixInherentCapabilityDriverOperation::InvalidateAllAttributes");
const OperationTraits kResetInterchangeCheck =
    logOnly("ImpZrixInherentCapabilityDriverOperation::ResetInterchangeCheck");
const OperationTraits kGetDriverSetup = framed("ImpZrixInherentCapabilityDriverOperation::get_DriverSetup", true);
const OperationTraits kGetIoResourceDescriptor =
    framed("ImpZrixInherentCapabilityDriverOperation::get_IoResourceDescriptor", true);
const OperationTraits kGetLogicalName = logOnly("ImpZrixInherentCapabilityDriverOperation::get_LogicalName");
const OperationTraits kGetInterchangeCheck = logOnly("ImpZrixInherentCapabilityDriverOperation::get_InterchangeCheck");
const OperationTraits kPutInterchangeCheck =
    framed("ImpZrixInherentCapabilityDriverOperation::put_InterchangeCheck", false);
const OperationTraits kGetCache = logOnly("ImpZrixInherentCapabilityDriverOperation::get_Cache");
const OperationTraits kPutCache = framed("ImpZrixInherentCapabilityDriverOperation::put_Cache", false);
const OperationTraits kGetQueryInstrumentStatus =
    framed("ImpZrixInherentCapabilityDriverOperation::get_QueryInstrumentStatus", true);
const OperationTraits kPutQueryInstrumentStatus =
    framed("ImpZrixInherentCapabilityDriverOperation::put_QueryInstrumentStatus", true);
const OperationTraits kGetRangeCheck = logOnly("ImpZrixInherentCapabilityDriverOperation::get_RangeCheck");
const OperationTraits kPutRangeCheck = logOnly("ImpZrixInherentCapabilityDriverOperation::put_RangeCheck");
const OperationTraits kGetRecordCoercions = logOnly("ImpZrixInherentCapabilityDriverOperation::get_RecordCoercions");
const OperationTraits kPutRecordCoercions =
    framed("ImpZrixInherentCapabilityDriverOperation::put_RecordCoercions", false);
const OperationTraits kGetSimulate = framed("ImpZrixInherentCapabilityDriverOperation::get_Simulate", true);
const OperationTraits kPutSimulate = framed("ImpZrixInherentCapabilityDriverOperation::put_Simulate", true);

template <class Value>
void give(Value* out, const Value& value) {
  // A null pointer is accepted: the operation then hands nothing back.
  if (out != nullptr) *out = value;
}

// The refusal of switching on a feature this driver does not support.
[[noreturn]] void refuseTrue(ImpZrixInherent& core, const char* property) {
  // The three arguments fill the text's conversions in this order: value, property, parameter. The
  // throw leaves the calling body at once, so the option behind the property keeps its value.
  throw InternalException(error_codes::invalidMethodValue,
                          core.getErrorManager().getMessage(error_codes::invalidMethodValue, "true", property, "val"));
}

}  // namespace

using Self = ImpZrixInherentCapabilityDriverOperation;
using Interface = zrixInherentCapabilityDriverOperation;

Self::ImpZrixInherentCapabilityDriverOperation(ImpZrixInherent* sessionCore) : core(sessionCore) {
  // The properties work through this pointer, so the object must stay at its address. The first
  // three are bound without a put_ member and can only be read; the others get both.
  DriverSetup.bind(this, &Interface::get_DriverSetup);
  IoResourceDescriptor.bind(this, &Interface::get_IoResourceDescriptor);
  LogicalName.bind(this, &Interface::get_LogicalName);
  InterchangeCheck.bind(this, &Interface::get_InterchangeCheck, &Interface::put_InterchangeCheck);
  Cache.bind(this, &Interface::get_Cache, &Interface::put_Cache);
  QueryInstrumentStatus.bind(this, &Interface::get_QueryInstrumentStatus, &Interface::put_QueryInstrumentStatus);
  RangeCheck.bind(this, &Interface::get_RangeCheck, &Interface::put_RangeCheck);
  RecordCoercions.bind(this, &Interface::get_RecordCoercions, &Interface::put_RecordCoercions);
  Simulate.bind(this, &Interface::get_Simulate, &Interface::put_Simulate);
}

int32_t Self::ClearInterchangeWarnings() {
  // There are no warnings to clear, so the body is empty and the call succeeds with or without an
  // open session.
  OperationFrame(*core, kClearInterchangeWarnings).runUnchecked([] {});
  return 0;
}

int32_t Self::GetNextCoercionRecord(std::string* record) {
  // Empty text means that there is no record. A caller that reads records until it gets empty text
  // stops after the first call.
  OperationFrame(*core, kGetNextCoercionRecord).runUnchecked([&] { give(record, std::string()); });
  return 0;
}

int32_t Self::GetNextInterchangeWarning(std::string* warning) {
  OperationFrame(*core, kGetNextInterchangeWarning).runUnchecked([&] { give(warning, std::string()); });
  return 0;
}

int32_t Self::InvalidateAllAttributes() {
  // Changes neither the options nor the manager's reply cache, which is switched by put_Cache.
  OperationFrame(*core, kInvalidateAllAttributes).runUnchecked([] {});
  return 0;
}

int32_t Self::ResetInterchangeCheck() {
  OperationFrame(*core, kResetInterchangeCheck).runUnchecked([] {});
  return 0;
}

int32_t Self::get_DriverSetup(std::string* text) {
  // The options live as long as the driver object, also after Close. The open check is what ties
  // this answer to an open session.
  OperationFrame(*core, kGetDriverSetup).run([&] { give(text, core->getOptions().driverSetup); });
  return 0;
}

int32_t Self::get_IoResourceDescriptor(std::string* text) {
  // The resource string as a whole, as Initialize stored it; splitResourceList works on its own
  // argument and leaves this one unchanged.
  OperationFrame(*core, kGetIoResourceDescriptor).run([&] { give(text, core->getOptions().resourceName); });
  return 0;
}

int32_t Self::get_LogicalName(std::string* text) {
  // No logical name is kept, so the answer is empty text, also without an open session.
  OperationFrame(*core, kGetLogicalName).runUnchecked([&] { give(text, std::string()); });
  return 0;
}

int32_t Self::get_InterchangeCheck(bool* value) {
  OperationFrame(*core, kGetInterchangeCheck).runUnchecked([&] { give(value, false); });
  return 0;
}

int32_t Self::put_InterchangeCheck(bool val) {
  OperationFrame(*core, kPutInterchangeCheck).param("val", val).run([&] {
    // False is accepted and changes nothing, since get_InterchangeCheck answers false in any case.
    if (val) refuseTrue(*core, "InterchangeCheck");
  });
  return 0;
}

int32_t Self::get_Cache(bool* value) {
  // Reads the option and not the manager, so it also answers before the first Initialize.
  OperationFrame(*core, kGetCache).runUnchecked([&] { give(value, core->getOptions().cache); });
  return 0;
}

int32_t Self::put_Cache(bool val) {
  OperationFrame(*core, kPutCache).param("val", val).run([&] {
    // The manager outlives Close; before the first Initialize there is none
    // and only the option changes.
    if (ClientManager* manager = core->getClientManager()) manager->setReplyCache(val);
    // Set after the manager has taken the value: if setReplyCache throws, get_Cache still gives
    // the old one. A value set while there is no manager reaches it through initializeSteps,
    // unless the option string changes it first.
    core->getOptions().cache = val;
  });
  return 0;
}

int32_t Self::get_QueryInstrumentStatus(bool* value) {
  OperationFrame(*core, kGetQueryInstrumentStatus).run([&] { give(value, core->getOptions().queryInstrStatus); });
  return 0;
}

int32_t Self::put_QueryInstrumentStatus(bool val) {
  OperationFrame(*core, kPutQueryInstrumentStatus).param("val", val).run([&] {
    // Needs an open session, unlike the cache and range check setters, which also work before
    // Initialize.
    core->getOptions().queryInstrStatus = val;
  });
  return 0;
}

int32_t Self::get_RangeCheck(bool* value) {
  OperationFrame(*core, kGetRangeCheck).runUnchecked([&] { give(value, core->getOptions().rangeCheck); });
  return 0;
}

int32_t Self::put_RangeCheck(bool val) {
  // The value is only stored in the options; nothing is passed to the transport.
  OperationFrame(*core, kPutRangeCheck).param("val", val).runUnchecked([&] { core->getOptions().rangeCheck = val; });
  return 0;
}

int32_t Self::get_RecordCoercions(bool* value) {
  OperationFrame(*core, kGetRecordCoercions).runUnchecked([&] { give(value, core->getOptions().recordCoercions); });
  return 0;
}

int32_t Self::put_RecordCoercions(bool val) {
  OperationFrame(*core, kPutRecordCoercions).param("val", val).run([&] {
    if (val) refuseTrue(*core, "RecordCoercions");
    // Reached for false alone, so this member can switch the option off but never on.
    core->getOptions().recordCoercions = false;
  });
  return 0;
}

int32_t Self::get_Simulate(bool* value) {
  // Answers the option, which can differ from the manager's simulate flag once put_Simulate has
  // changed it.
  OperationFrame(*core, kGetSimulate).run([&] { give(value, core->getOptions().simulate); });
  return 0;
}

int32_t Self::put_Simulate(bool val) {
  OperationFrame(*core, kPutSimulate).param("val", val).run([&] {
    // Only the option changes: the transport keeps simulating, or not, as
    // it was opened.
    const ClientManager* manager = core->getClientManager();
    // A session opened with simulation refuses false and accepts true, which changes nothing. One
    // opened without it accepts both: after true, the option says simulated while the manager's
    // flag stays false, and for that reason a later false is accepted again.
    if (!val && manager != nullptr && manager->simulate) {
      throw InternalException(error_codes::simulationFixed, core->getErrorManager().getMessage(error_codes::simulationFixed));
    }
    // The core's isSimulated returns this option, so its answer changes at once, while the
    // manager's own flag waits for the next Initialize.
    core->getOptions().simulate = val;
  });
  return 0;
}
