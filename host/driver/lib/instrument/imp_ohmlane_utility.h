#pragma once
// The utility capability of the instrument object: ResetInstrument resets
// every module of the session (a TRP command per TRP module, one write of
// "reset" per path-based module), Disable is a Reset, and SelfTest runs the
// modules' self-test: a TRP command per TRP module and, for the path-based
// modules, the self-test capability's start, wait and status read within a
// time budget. The error query and the other operations are the base's.
//
// While SelfTest runs, the session's TRP reply time-out is at least 20 s; it
// is set back on every way out.
//
// Outputs of SelfTest over several modules: the entries are tested in node
// order (each path-based entry runs the test of the whole card group), and
// the outputs hold the result and message of the first entry whose result
// was a failure. A warning (a card group folding to Warning) is kept only
// until an entry fails outright; when every entry passed, the outputs hold
// the last entry's values. A pass never hides a failure. A module's nonzero
// TRP status, a time-out or a transfer failure ends the walk as an error.
#include <chrono>
#include <cstdint>
#include <string>

#include "session/imp_zrix_inherent_capability_utility.h"

class LibOhmlane;

// TRP commands of the utility capability.
namespace utility_commands {
inline constexpr uint32_t reset = 0x7FFF000Fu;
inline constexpr uint32_t selfTest = 0x7FFF0010u;
}  // namespace utility_commands

class ImpOhmlaneUtility : public ImpZrixInherentCapabilityUtility {
 public:
  // The instrument object gives its core and itself; neither is owned.
  ImpOhmlaneUtility(ImpZrixInherent* core, LibOhmlane* instrument);
  ~ImpOhmlaneUtility() override;

  // Reset through the instrument object's utility, with its own call line.
  int32_t Disable() override;
  int32_t SelfTest(int32_t* result, std::string* message) override;
  // An open session's temperature units back to Celsius, then the reset
  // command to every TRP module (the first nonzero code is raised and ends
  // it), then one write of "reset" below every card's common prefix.
  void ResetInstrument() override;

  // The least TRP reply time-out while SelfTest runs.
  static constexpr int64_t kSelfTestTrpTimeoutMs = 20000;
  // How often a running path-based self-test is polled.
  static constexpr std::chrono::milliseconds kSelfTestPollStep{10};
  // How long the path-based self-test of one SelfTest call may run, its
  // start and every poll included, before SelfTest gives up with 0x80044003.
  std::chrono::nanoseconds selfTestBudget = std::chrono::seconds(20);

 private:
  // What one entry of the self-test walk gave.
  struct Outcome {
    int32_t result = 0;
    std::string message;
    bool hasMessage = false;  // a TRP reply without text leaves the message as it was
    int severity = 0;         // 0 passed, 1 warning, 2 failed
  };
  // The self-test command to one TRP module: its node code and what the
  // reply carried.
  int32_t trpSelfTest(int32_t connection, Outcome& outcome);
  // The path-based self-test over the whole group, through the self-test
  // capability: start, wait within the budget, folded status and the
  // modules' messages; gives up at the call's deadline.
  Outcome pathSelfTest(std::chrono::steady_clock::time_point deadline);

  LibOhmlane* instrument;  // not owned
};
