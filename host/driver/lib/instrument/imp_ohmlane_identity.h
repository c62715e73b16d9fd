#pragma once
// The identity capability of the instrument object: the driver's own texts
// (through the hooks) and the identity of the session's modules. When the
// session has a card node, each of the three instrument properties is a JSON
// object text with one member per module, keyed by the module's node id;
// with TRP modules only they are plain texts (the firmware revision of two
// or more TRP modules excepted, which is keyed as well).
#include <cstdint>
#include <string>

#include "session/imp_zrix_inherent_capability_identity.h"

class ClientManager;

class ImpOhmlaneIdentity : public ImpZrixInherentCapabilityIdentity {
 public:
  explicit ImpOhmlaneIdentity(ImpZrixInherent* sessionCore);
  ~ImpOhmlaneIdentity() override = default;

  // The manufacturer: the vendor text without cards; with cards each card's
  // "common/vendor" and the vendor text for every TRP module.
  int32_t get_InstrumentManufacturer(std::string& value) override;
  // The model: the default model text without cards; with cards each card's
  // "common/model" and each TRP module's own model from its identity reply.
  int32_t get_InstrumentModel(std::string& value) override;
  // The firmware revision: each card's "common/version" and each TRP
  // module's version reply. A session of one TRP module (and no card) gives
  // that module's text as it is.
  int32_t get_InstrumentFirmwareRevision(std::string& value) override;

  std::string DriverDescription() override;
  std::string DriverSupportedInstrumentModels() override;
  std::string DriverIdentifier() override;
  std::string DriverRevision() override;
  std::string DriverVendor() override;
  std::string DriverGroupCapabilities() override;
  int32_t DriverSpecificationMajorVersion() override;
  int32_t DriverSpecificationMinorVersion() override;

 private:
  ClientManager& manager();
};
