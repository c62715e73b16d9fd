#pragma once
// The driver half of the identity capability: the eight driver getters, each
// answering what the driver-specific hook below gives. Only
// get_GroupCapabilities refuses a session that is not open; the others answer
// at any time. The instrument's class supplies the hooks and the three
// instrument getters.
#include <cstdint>
#include <string>

#include "session/imp_zrix_inherent.h"
#include "session/zrix_inherent_capability_identity.h"

class ImpZrixInherentCapabilityIdentity : public zrixInherentCapabilityIdentity {
 public:
  // Binds the eleven accessors to this object, all without setter.
  explicit ImpZrixInherentCapabilityIdentity(ImpZrixInherent* sessionCore);
  ~ImpZrixInherentCapabilityIdentity() override = default;
  ImpZrixInherentCapabilityIdentity(const ImpZrixInherentCapabilityIdentity&) = delete;
  ImpZrixInherentCapabilityIdentity& operator=(const ImpZrixInherentCapabilityIdentity&) = delete;

  int32_t get_Description(std::string& value) override;
  int32_t get_Revision(std::string& value) override;
  int32_t get_Vendor(std::string& value) override;
  int32_t get_GroupCapabilities(std::string& value) override;
  int32_t get_Identifier(std::string& value) override;
  int32_t get_SpecificationMajorVersion(int32_t* value) override;
  int32_t get_SpecificationMinorVersion(int32_t* value) override;
  int32_t get_SupportedInstrumentModels(std::string& value) override;

  // The driver's answers; constant, without log lines, never failing.
  virtual std::string DriverDescription() = 0;
  virtual std::string DriverSupportedInstrumentModels() = 0;
  virtual std::string DriverIdentifier() = 0;
  virtual std::string DriverRevision() = 0;
  virtual std::string DriverVendor() = 0;
  virtual std::string DriverGroupCapabilities() = 0;
  virtual int32_t DriverSpecificationMajorVersion() = 0;
  virtual int32_t DriverSpecificationMinorVersion() = 0;

 protected:
  ImpZrixInherent* core;  // not owned
};
