/*
 * Routes trigger lines and sources on the TRP modules by sending each setting as a command and
 * reading it back the same way. The four accessors differ only in traits, command code and
 * direction; write and read do the work, walking the modules inside an operation frame. The
 * accessors return a constant 0, so a failure can reach the caller only as an exception.
 */
#include "instrument/imp_ohmlane_trigger.h"

#include <tuple>

#include "instrument/trp_exchange.h"
#include "instrument/trp_node_walk.h"
#include "session/operation_frame.h"

namespace {

// The feature text serves twice: in the traits given to the frame, and as the name that write and
// read pass to the node walk.
constexpr OperationTraits property(const char* logName, const char* feature) {
  return OperationTraits{logName, FrameVariant::property, feature, true};
}

const OperationTraits kPutBackplaneOutput = property("ImpOhmlaneTrigger::put_BackplaneOutput", "BackplaneOutput");
const OperationTraits kGetBackplaneOutput = property("ImpOhmlaneTrigger::get_BackplaneOutput", "BackplaneOutput");
const OperationTraits kPutOutputSource = property("ImpOhmlaneTrigger::put_OutputSource", "OutputSource");
const OperationTraits kGetOutputSource = property("ImpOhmlaneTrigger::get_OutputSource", "OutputSource");

// The formats of the routing commands: a line or source word each way.
constexpr trp_exchange::Command kTrpWrite{0, "%4", "%4"};
constexpr trp_exchange::Command kTrpRead{0, "", "%4 %4"};

}  // namespace

ImpOhmlaneTrigger::ImpOhmlaneTrigger(ImpZrixInherent* sessionCore) : core(sessionCore) {
  // These are pointers to virtual members of the base, so the properties end up in the overrides
  // below.
  BackplaneOutput.bind(this, &LibOhmlaneTrigger::get_BackplaneOutput, &LibOhmlaneTrigger::put_BackplaneOutput);
  OutputSource.bind(this, &LibOhmlaneTrigger::get_OutputSource, &LibOhmlaneTrigger::put_OutputSource);
}

void ImpOhmlaneTrigger::write(const OperationTraits& traits, uint32_t command, int32_t value) {
  OperationFrame(*core, traits).run([&] {
    // The shared format has code 0; the real command code is filled into a copy for each call.
    const trp_exchange::Command trpCommand = kTrpWrite.withCode(command);
    // The tuple holds the address of the parameter, which stays valid because the walk finishes
    // before write returns.
    trp_node_walk::writeEvery(*core, traits.feature, trpCommand, std::tuple(&value));
  });
}

void ImpOhmlaneTrigger::read(const OperationTraits& traits, uint32_t command, int32_t* out) {
  OperationFrame(*core, traits).run([&] {
    const trp_exchange::Command trpCommand = kTrpRead.withCode(command);
    // Every module that answers overwrites the result.
    trp_node_walk::readEvery<int32_t>(*core, traits.feature, trpCommand, [&](int32_t word) {
      // With modules answering 1 and then 4, *out ends as 4; if the second one fails instead, it
      // stays 1. A null out still queries the modules.
      if (out != nullptr) *out = word;
    });
  });
}

int32_t ImpOhmlaneTrigger::put_BackplaneOutput(int32_t line) {
  write(kPutBackplaneOutput, trigger_commands::putBackplaneOutput, line);
  return 0;
}

int32_t ImpOhmlaneTrigger::get_BackplaneOutput(int32_t* line) {
  read(kGetBackplaneOutput, trigger_commands::getBackplaneOutput, line);
  return 0;
}

int32_t ImpOhmlaneTrigger::put_OutputSource(int32_t source) {
  write(kPutOutputSource, trigger_commands::putOutputSource, source);
  return 0;
}

int32_t ImpOhmlaneTrigger::get_OutputSource(int32_t* source) {
  read(kGetOutputSource, trigger_commands::getOutputSource, source);
  return 0;
}
