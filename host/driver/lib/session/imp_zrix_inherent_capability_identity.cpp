/*
 * Answers the driver's identity queries by running one virtual hook call per getter inside an
 * OperationFrame. The frame takes the session lock, logs the call under the name held in the
 * matching constant, runs the lambda that stores the hook's answer, and ends with the check for
 * queued errors. Failures leave as exceptions, so a getter's return of 0 is reached only on
 * success.
 */
#include "session/imp_zrix_inherent_capability_identity.h"

#include "session/operation_frame.h"

namespace {

// The feature text can stay empty because the generic variant never puts it into a message.
constexpr OperationTraits driverGetter(const char* logName, bool openCheck = false) {
  return OperationTraits{logName, FrameVariant::generic, "", openCheck};
}

const OperationTraits kGetDescription = driverGetter("ImpZrixInherentCapabilityIdentity::get_Description");
const OperationTraits kGetRevision = driverGetter("ImpZrixInherentCapabilityIdentity::get_Revision");
const OperationTraits kGetVendor = driverGetter("ImpZrixInherentCapabilityIdentity::get_Vendor");
// With the open check on, a closed session gets 0x8004701D before the hook runs, and the caller's
// string stays as it was.
const OperationTraits kGetGroupCapabilities =
    driverGetter("ImpZrixInherentCapabilityIdentity::get_GroupCapabilities", true);
const OperationTraits kGetIdentifier = driverGetter("ImpZrixInherentCapabilityIdentity::get_Identifier");
const OperationTraits kGetSpecificationMajorVersion =
    driverGetter("ImpZrixInherentCapabilityIdentity::get_SpecificationMajorVersion");
const OperationTraits kGetSpecificationMinorVersion =
    driverGetter("ImpZrixInherentCapabilityIdentity::get_SpecificationMinorVersion");
const OperationTraits kGetSupportedInstrumentModels =
    driverGetter("ImpZrixInherentCapabilityIdentity::get_SupportedInstrumentModels");

}  // namespace

ImpZrixInherentCapabilityIdentity::ImpZrixInherentCapabilityIdentity(ImpZrixInherent* sessionCore) : core(sessionCore) {
  using I = zrixInherentCapabilityIdentity;
  // These are pointers to the interface's virtual members, so a call through one reaches the final
  // class's override. That lets the three instrument getters be bound here although this class
  // does not define them.
  Description.bind(this, &I::get_Description);
  Revision.bind(this, &I::get_Revision);
  Vendor.bind(this, &I::get_Vendor);
  GroupCapabilities.bind(this, &I::get_GroupCapabilities);
  Identifier.bind(this, &I::get_Identifier);
  InstrumentFirmwareRevision.bind(this, &I::get_InstrumentFirmwareRevision);
  InstrumentManufacturer.bind(this, &I::get_InstrumentManufacturer);
  InstrumentModel.bind(this, &I::get_InstrumentModel);
  SpecificationMajorVersion.bind(this, &I::get_SpecificationMajorVersion);
  SpecificationMinorVersion.bind(this, &I::get_SpecificationMinorVersion);
  SupportedInstrumentModels.bind(this, &I::get_SupportedInstrumentModels);
}

int32_t ImpZrixInherentCapabilityIdentity::get_Description(std::string& value) {
  // The temporary frame lives to the end of this statement, so the lock also covers the
  // end-of-call check. If that check throws, value has already been assigned.
  OperationFrame(*core, kGetDescription).run([&] { value = DriverDescription(); });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_Revision(std::string& value) {
  OperationFrame(*core, kGetRevision).run([&] { value = DriverRevision(); });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_Vendor(std::string& value) {
  OperationFrame(*core, kGetVendor).run([&] { value = DriverVendor(); });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_GroupCapabilities(std::string& value) {
  OperationFrame(*core, kGetGroupCapabilities).run([&] { value = DriverGroupCapabilities(); });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_Identifier(std::string& value) {
  OperationFrame(*core, kGetIdentifier).run([&] { value = DriverIdentifier(); });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_SpecificationMajorVersion(int32_t* value) {
  OperationFrame(*core, kGetSpecificationMajorVersion).run([&] {
    // A null pointer skips the hook, yet the call is still logged, checked and answered with 0.
    if (value != nullptr) *value = DriverSpecificationMajorVersion();
  });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_SpecificationMinorVersion(int32_t* value) {
  OperationFrame(*core, kGetSpecificationMinorVersion).run([&] {
    // Null is accepted here too, as for the major version.
    if (value != nullptr) *value = DriverSpecificationMinorVersion();
  });
  return 0;
}

int32_t ImpZrixInherentCapabilityIdentity::get_SupportedInstrumentModels(std::string& value) {
  OperationFrame(*core, kGetSupportedInstrumentModels).run([&] { value = DriverSupportedInstrumentModels(); });
  return 0;
}
