#pragma once
// The driver-operation capability of one session. It keeps no state of its
// own: every value it reports or writes is a field of the session options
// or of the HTTP client. The options it writes last until the next
// Initialize, which parses its option string into fresh defaults.
#include <cstdint>
#include <string>

#include "session/zrix_inherent_capability_driver_operation.h"

class ImpZrixInherent;

class ImpZrixInherentCapabilityDriverOperation : public zrixInherentCapabilityDriverOperation {
 public:
  // Binds the accessors; contacts nothing.
  explicit ImpZrixInherentCapabilityDriverOperation(ImpZrixInherent* sessionCore);
  ~ImpZrixInherentCapabilityDriverOperation() override = default;
  ImpZrixInherentCapabilityDriverOperation(const ImpZrixInherentCapabilityDriverOperation&) = delete;
  ImpZrixInherentCapabilityDriverOperation& operator=(const ImpZrixInherentCapabilityDriverOperation&) = delete;

  int32_t ClearInterchangeWarnings() override;
  int32_t GetNextCoercionRecord(std::string* record) override;
  int32_t GetNextInterchangeWarning(std::string* warning) override;
  int32_t InvalidateAllAttributes() override;
  int32_t ResetInterchangeCheck() override;
  int32_t get_DriverSetup(std::string* text) override;
  int32_t get_IoResourceDescriptor(std::string* text) override;
  int32_t get_LogicalName(std::string* text) override;
  int32_t get_InterchangeCheck(bool* value) override;
  // true is refused with 0x80047010; false stores nothing.
  int32_t put_InterchangeCheck(bool val) override;
  int32_t get_Cache(bool* value) override;
  // Also switches the reply cache of an HTTP session's client (false empties
  // it first); works before the first Initialize and after Close.
  int32_t put_Cache(bool val) override;
  int32_t get_QueryInstrumentStatus(bool* value) override;
  int32_t put_QueryInstrumentStatus(bool val) override;
  int32_t get_RangeCheck(bool* value) override;
  int32_t put_RangeCheck(bool val) override;
  int32_t get_RecordCoercions(bool* value) override;
  // true is refused with 0x80047010.
  int32_t put_RecordCoercions(bool val) override;
  int32_t get_Simulate(bool* value) override;
  // A session whose transport simulates cannot leave simulation (0x80047062).
  int32_t put_Simulate(bool val) override;

  ImpZrixInherent* core;  // not owned
};
