/*
 * Forwards the node services of a repeated-capability instance to the driver it is attached to.
 * Each forwarding method first calls attachedDriver() and returns a neutral result when that is
 * null, so it can be called on a detached node. The driver pointer is fetched anew per call and
 * not stored here. Only the full name is built and kept in this class.
 */
#include "framework/repcap.h"

// The link is a plain CNode, and GetDriver() on it yields the typed driver. Both the link and that
// result may be null, which is why the methods below test what this returns and not the link.
CDriver* CRepCap::attachedDriver() const {
  CNode* driver = DriverLink();
  return driver ? driver->GetDriver() : nullptr;
}

CDriver* CRepCap::GetDriver() { return attachedDriver(); }

CTraceFile* CRepCap::GetTrace() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetTrace() : nullptr;
}

IIoSession* CRepCap::GetIoSession() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetIoSession() : nullptr;
}

// Null while detached, so whoever reports an error through this node has to test the pointer
// first.
IErrorReporter* CRepCap::GetErrorReporter() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetErrorReporter() : nullptr;
}

std::string CRepCap::GetInstrumentModel() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetInstrumentModel() : std::string();
}

bool CRepCap::InstrumentFamilyIs(std::string_view family) {
  CDriver* driver = attachedDriver();
  return driver && driver->InstrumentFamilyIs(family);
}

bool CRepCap::InstrumentModelIs(std::string_view model) {
  CDriver* driver = attachedDriver();
  return driver && driver->InstrumentModelIs(model);
}

std::string CRepCap::GetResourceDescriptor() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetResourceDescriptor() : std::string();
}

std::string CRepCap::GetInitOption(std::string_view name) {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetInitOption(name) : std::string();
}

std::string CRepCap::GetDriverSetupOption(std::string_view name) {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetDriverSetupOption(name) : std::string();
}

// A detached node returns false before the driver is called, so *value keeps what the caller put
// there. The overloads below differ only in the value type and follow the same rule.
bool CRepCap::GetConfigurableInitialSetting(std::string_view name, bool* value) {
  CDriver* driver = attachedDriver();
  return driver && driver->GetConfigurableInitialSetting(name, value);
}

bool CRepCap::GetConfigurableInitialSetting(std::string_view name, double* value) {
  CDriver* driver = attachedDriver();
  return driver && driver->GetConfigurableInitialSetting(name, value);
}

bool CRepCap::GetConfigurableInitialSetting(std::string_view name, int32_t* value) {
  CDriver* driver = attachedDriver();
  return driver && driver->GetConfigurableInitialSetting(name, value);
}

bool CRepCap::GetConfigurableInitialSetting(std::string_view name, std::string* value) {
  CDriver* driver = attachedDriver();
  return driver && driver->GetConfigurableInitialSetting(name, value);
}

bool CRepCap::GetConfigurableInitialSetting(std::string_view name, VARIANT* value) {
  CDriver* driver = attachedDriver();
  return driver && driver->GetConfigurableInitialSetting(name, value);
}

std::string CRepCap::GetPhysicalName(std::string_view virtualName) {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetPhysicalName(virtualName) : std::string();
}

std::string CRepCap::GetVirtualName(std::string_view physicalName) {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetVirtualName(physicalName) : std::string();
}

std::string CRepCap::GetRepCapPhysicalName(std::string_view repCapName, std::string_view name) {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetRepCapPhysicalName(repCapName, name) : std::string();
}

// False can mean either that the driver has the setting off or that there is no driver; the flags
// below share this.
bool CRepCap::GetCache() {
  CDriver* driver = attachedDriver();
  return driver && driver->GetCache();
}

bool CRepCap::GetInterchangeCheck() {
  CDriver* driver = attachedDriver();
  return driver && driver->GetInterchangeCheck();
}

bool CRepCap::GetQueryInstrumentStatus() {
  CDriver* driver = attachedDriver();
  return driver && driver->GetQueryInstrumentStatus();
}

bool CRepCap::GetRangeCheck() {
  CDriver* driver = attachedDriver();
  return driver && driver->GetRangeCheck();
}

bool CRepCap::GetRecordCoercions() {
  CDriver* driver = attachedDriver();
  return driver && driver->GetRecordCoercions();
}

bool CRepCap::GetSimulate() {
  CDriver* driver = attachedDriver();
  return driver && driver->GetSimulate();
}

CoercionRecordQueue* CRepCap::GetCoercionRecordQueue() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetCoercionRecordQueue() : nullptr;
}

const CallContext* CRepCap::GetCallContext() {
  CDriver* driver = attachedDriver();
  return driver ? driver->GetCallContext() : nullptr;
}

// With no driver there is nothing to poll, and that counts as success, so a caller checking the
// result does not fail on a detached node.
HRESULT CRepCap::PollInstrumentErrors() {
  CDriver* driver = attachedDriver();
  return driver ? driver->PollInstrumentErrors() : S_OK;
}

const RepCapTableEntry* CRepCap::GetRepCapTable() {
  // A single all-null entry means an empty table, so a caller gets a valid pointer instead of
  // null. It is static because the pointer outlives the call.
  static const RepCapTableEntry kNone[] = {{nullptr, nullptr, nullptr}};
  return kNone;
}

std::string CRepCap::GetFullName() {
  // The name is built once and then returned as it stands. The parent link, driver link and
  // physical name must therefore be in place before the first call, since later changes to them do
  // not show.
  if (!fullName_.empty()) {
    return fullName_;
  }
  std::string prefix = ParentLink() ? ParentLink()->GetFullName() : std::string();
  // The dot is added only after a non-empty prefix. Parent "Drv", name "Channel" and virtual name
  // "CH1" give "Drv.Channel[CH1]"; without a parent the result is "Channel[CH1]".
  if (!prefix.empty()) {
    prefix += '.';
  }
  fullName_ = prefix + GetName() + "[" + GetVirtualName(physicalName_) + "]";
  return fullName_;
}
