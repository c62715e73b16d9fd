#pragma once
// The IVI identity properties of a driver session: the driver's own
// description, revision, vendor, group capabilities, identifier, class
// specification version and supported models, and the instrument's firmware
// revision, manufacturer and model. Every getter returns the status 0 and
// leaves a failure as Haldor::ZRIXException. The accessors are empty here;
// the implementation's constructor binds each one to the object itself and
// to the getter of the same place.
#include <cstdint>
#include <string>

#include "session/property_accessor.h"

class zrixInherentCapabilityIdentity {
 public:
  virtual ~zrixInherentCapabilityIdentity() = default;
  virtual int32_t get_Description(std::string& value) = 0;
  virtual int32_t get_Revision(std::string& value) = 0;
  virtual int32_t get_Vendor(std::string& value) = 0;
  virtual int32_t get_GroupCapabilities(std::string& value) = 0;
  virtual int32_t get_Identifier(std::string& value) = 0;
  virtual int32_t get_InstrumentFirmwareRevision(std::string& value) = 0;
  virtual int32_t get_InstrumentManufacturer(std::string& value) = 0;
  virtual int32_t get_InstrumentModel(std::string& value) = 0;
  virtual int32_t get_SpecificationMajorVersion(int32_t* value) = 0;
  virtual int32_t get_SpecificationMinorVersion(int32_t* value) = 0;
  virtual int32_t get_SupportedInstrumentModels(std::string& value) = 0;

  TextAccessor<zrixInherentCapabilityIdentity> Description;
  TextAccessor<zrixInherentCapabilityIdentity> Revision;
  TextAccessor<zrixInherentCapabilityIdentity> Vendor;
  TextAccessor<zrixInherentCapabilityIdentity> GroupCapabilities;
  TextAccessor<zrixInherentCapabilityIdentity> Identifier;
  TextAccessor<zrixInherentCapabilityIdentity> InstrumentFirmwareRevision;
  TextAccessor<zrixInherentCapabilityIdentity> InstrumentManufacturer;
  TextAccessor<zrixInherentCapabilityIdentity> InstrumentModel;
  PropertyAccessor<zrixInherentCapabilityIdentity, int32_t> SpecificationMajorVersion;
  PropertyAccessor<zrixInherentCapabilityIdentity, int32_t> SpecificationMinorVersion;
  TextAccessor<zrixInherentCapabilityIdentity> SupportedInstrumentModels;
};
