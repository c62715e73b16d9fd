#pragma once
// The utility capability on the session core: the error query over the
// modules' error queues, the two resets, and the operations the instrument
// layer replaces (Disable, SelfTest) or must supply (ResetInstrument).
//
// Consecutive error queries visit the path-based modules in turn: each scan
// starts at the node after the one that delivered the previous error, stops
// at the first module that holds one, and otherwise passes every node once
// and ends where it began. The position survives Close and Initialize.
#include <cstdint>
#include <mutex>
#include <string>

#include "session/zrix_inherent_capability_utility.h"

class ImpZrixInherent;

class ImpZrixInherentCapabilityUtility : public zrixInherentCapabilityUtility {
 public:
  explicit ImpZrixInherentCapabilityUtility(ImpZrixInherent* core);
  ~ImpZrixInherentCapabilityUtility() override;
  ImpZrixInherentCapabilityUtility(const ImpZrixInherentCapabilityUtility&) = delete;
  ImpZrixInherentCapabilityUtility& operator=(const ImpZrixInherentCapabilityUtility&) = delete;

  // Logs the call and returns.
  int32_t Disable() override;
  int32_t ErrorQuery(int32_t* code, std::string* message) override;
  int32_t LockObject() override;
  // ResetInstrument, then both error queues of the ErrorManager emptied.
  int32_t Reset() override;
  // Every option and DriverSetup value back to its default (Simulate as the
  // transport holds it), then ResetInstrument and ApplyDefaultSetup. The
  // error queues are kept.
  int32_t ResetWithDefaults() override;
  // Passes without touching the instrument.
  int32_t SelfTest(int32_t* result, std::string* message) override;
  int32_t UnlockObject() override;

  // Resets the modules of the session. No call line and no frame of its
  // own: the caller's frame maps its failures.
  virtual void ResetInstrument() = 0;
  // Run at the end of ResetWithDefaults; nothing to do here.
  virtual void ApplyDefaultSetup();
  // The session's next queued error, code 0 and "Success" when there is
  // none: the driver's own queues first, then one scan over the modules'
  // error queues. No open check. Transfer failures and a count that is not
  // an integer leave it unchanged; a malformed entry is returned as the
  // error 0x80047059 or with an argument-free message.
  virtual void QueryNextError(int32_t* code, std::string* message);

  // The position in the node list where the next scan starts.
  int32_t NodeIndex();

 protected:
  ImpZrixInherent* core;  // not owned

 private:
  // The next node position, wrapping at the end of the node list; unchanged
  // with one node or none. Called with queryMutex held.
  void AdvanceNodeIndex();

  std::mutex queryMutex;  // guards nodeIndex across a whole scan
  int32_t nodeIndex = 0;
};
