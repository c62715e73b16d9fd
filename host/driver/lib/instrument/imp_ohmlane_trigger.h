#pragma once
// The trigger capability of a session. It keeps no property value: every
// call walks the session's node entries in node order, each a TRP module
// getting one command; a module reached by path does not offer the
// properties. The walk stops at the first failing module, and modules set
// before it keep their new value.
#include <cstdint>

#include "instrument/lib_ohmlane_trigger.h"

class ImpZrixInherent;
struct OperationTraits;

// TRP command codes of the trigger operations.
namespace trigger_commands {
inline constexpr uint32_t putBackplaneOutput = 0x40200u;
inline constexpr uint32_t getBackplaneOutput = 0x40201u;
inline constexpr uint32_t putOutputSource = 0x40202u;
inline constexpr uint32_t getOutputSource = 0x40203u;
}  // namespace trigger_commands

class ImpOhmlaneTrigger : public LibOhmlaneTrigger {
 public:
  // Binds the accessors; contacts nothing.
  explicit ImpOhmlaneTrigger(ImpZrixInherent* sessionCore);
  ~ImpOhmlaneTrigger() override = default;
  ImpOhmlaneTrigger(const ImpOhmlaneTrigger&) = delete;
  ImpOhmlaneTrigger& operator=(const ImpOhmlaneTrigger&) = delete;

  int32_t put_BackplaneOutput(int32_t line) override;
  // The word of the last module; a session without modules leaves *line.
  int32_t get_BackplaneOutput(int32_t* line) override;
  int32_t put_OutputSource(int32_t source) override;
  int32_t get_OutputSource(int32_t* source) override;

  ImpZrixInherent* core;  // not owned

 private:
  void write(const OperationTraits& traits, uint32_t command, int32_t value);
  void read(const OperationTraits& traits, uint32_t command, int32_t* out);
};
