#pragma once
// The instrument layer's side of the IVI driver-operation interface: the
// session's DriverSetup text and resource descriptor, and the IVI session
// flags kept in the session options. Interchange checking, coercion records
// and attribute invalidation are not supported and answer as empty.
// Every operation returns the status 0 and leaves a failure as
// Haldor::ZRIXException. The accessor members are empty in the interface;
// the implementation's constructor binds them to the object itself.
#include <cstdint>
#include <string>

#include "session/property_accessor.h"

class zrixInherentCapabilityDriverOperation {
 public:
  virtual ~zrixInherentCapabilityDriverOperation() = default;

  virtual int32_t ClearInterchangeWarnings() = 0;
  virtual int32_t GetNextCoercionRecord(std::string* record) = 0;
  virtual int32_t GetNextInterchangeWarning(std::string* warning) = 0;
  virtual int32_t InvalidateAllAttributes() = 0;
  virtual int32_t ResetInterchangeCheck() = 0;
  virtual int32_t get_DriverSetup(std::string* text) = 0;
  virtual int32_t get_IoResourceDescriptor(std::string* text) = 0;
  virtual int32_t get_LogicalName(std::string* text) = 0;
  virtual int32_t get_InterchangeCheck(bool* value) = 0;
  virtual int32_t put_InterchangeCheck(bool val) = 0;
  virtual int32_t get_Cache(bool* value) = 0;
  virtual int32_t put_Cache(bool val) = 0;
  virtual int32_t get_QueryInstrumentStatus(bool* value) = 0;
  virtual int32_t put_QueryInstrumentStatus(bool val) = 0;
  virtual int32_t get_RangeCheck(bool* value) = 0;
  virtual int32_t put_RangeCheck(bool val) = 0;
  virtual int32_t get_RecordCoercions(bool* value) = 0;
  virtual int32_t put_RecordCoercions(bool val) = 0;
  virtual int32_t get_Simulate(bool* value) = 0;
  virtual int32_t put_Simulate(bool val) = 0;

  PropertyAccessor<zrixInherentCapabilityDriverOperation, std::string> DriverSetup;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, std::string> IoResourceDescriptor;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, std::string> LogicalName;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> InterchangeCheck;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> Cache;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> QueryInstrumentStatus;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> RangeCheck;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> RecordCoercions;
  PropertyAccessor<zrixInherentCapabilityDriverOperation, bool> Simulate;
};
