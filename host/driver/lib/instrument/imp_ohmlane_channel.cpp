/*
 * Carries out the reads and writes of one resistance channel by walking the session's node entries
 * in order, exchanging a TRP command or accessing a path leaf for each. Output and SwitchMode
 * share the two generic walks, Enabled has its own loops because its flag byte needs converting,
 * and the fault flags and connections use walks that refuse the node kind without the feature. The
 * public accessors run their walk inside an OperationFrame and return 0 once it has returned
 * normally. The node entries and the client manager are fetched through the core on each use, so
 * no session data is cached here.
 */
#include "instrument/imp_ohmlane_channel.h"

#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "instrument/imp_ohmlane_state.h"
#include "instrument/trp_exchange.h"
#include "errors/error_codes.h"
#include "session/operation_frame.h"

namespace {

// Getter and setter of a property differ in their log name only; the feature name is the same for
// both.
constexpr OperationTraits property(const char* logName, const char* feature) {
  return OperationTraits{logName, FrameVariant::property, feature, true};
}

const OperationTraits kPutEnabled = property("ImpOhmlaneChannel::put_Enabled", "Enabled");
const OperationTraits kGetEnabled = property("ImpOhmlaneChannel::get_Enabled", "Enabled");
const OperationTraits kPutOutput = property("ImpOhmlaneChannel::put_Output", "Output");
const OperationTraits kGetOutput = property("ImpOhmlaneChannel::get_Output", "Output");
const OperationTraits kGetOverCurrent = property("ImpOhmlaneChannel::get_OverCurrent", "OverCurrent");
const OperationTraits kGetOverVoltage = property("ImpOhmlaneChannel::get_OverVoltage", "OverVoltage");
const OperationTraits kPutSwitchMode = property("ImpOhmlaneChannel::put_SwitchMode", "SwitchMode");
const OperationTraits kGetSwitchMode = property("ImpOhmlaneChannel::get_SwitchMode", "SwitchMode");
const OperationTraits kPutBusConnection = property("ImpOhmlaneChannel::put_BusConnection", "BusConnection");
const OperationTraits kGetBusConnection = property("ImpOhmlaneChannel::get_BusConnection", "BusConnection");
const OperationTraits kPutSenseConnection = property("ImpOhmlaneChannel::put_SenseConnection", "SenseConnection");
const OperationTraits kGetSenseConnection = property("ImpOhmlaneChannel::get_SenseConnection", "SenseConnection");

using trp_exchange::Command;
namespace cc = channel_commands;
// The first text lays out the request and the second the reply, each item with its size in bytes:
// putOutput sends the 4-byte device channel and the 8-byte double. The callers' reply tuples leave
// out the leading %4, so a getter names just its value and a setter nothing. The variables passed
// must keep the sizes given here.
constexpr Command kTrpPutOutput{cc::putOutput, "%4 %8", "%4"};
constexpr Command kTrpGetOutput{cc::getOutput, "%4", "%4 %8"};
constexpr Command kTrpPutEnabled{cc::putEnabled, "%4 %1", "%4"};
constexpr Command kTrpGetEnabled{cc::getEnabled, "%4", "%4 %1"};
constexpr Command kTrpPutSwitchMode{cc::putSwitchMode, "%4 %4", "%4"};
constexpr Command kTrpGetSwitchMode{cc::getSwitchMode, "%4", "%4 %4"};
// The over-voltage and over-current reads: a flag byte per device channel.
constexpr Command kTrpFaultFlag{0, "%4", "%4 %1"};

}  // namespace

// Index 203 gives the name "CH204" and device channel 3. The index is widened to 64 bits before 1
// is added, so even the largest int32_t cannot overflow.
ImpOhmlaneChannel::ImpOhmlaneChannel(ImpZrixInherent* sessionCore, int32_t index)
    : name("CH" + std::to_string(static_cast<int64_t>(index) + 1)), deviceChannel(index % 100), core(sessionCore) {
  // The accessors are bound through the interface's virtual methods, so a property access ends in
  // the overrides below. OverCurrent and OverVoltage get no setter and are read-only.
  Enabled.bind(this, &LibOhmlaneChannel::get_Enabled, &LibOhmlaneChannel::put_Enabled);
  Output.bind(this, &LibOhmlaneChannel::get_Output, &LibOhmlaneChannel::put_Output);
  OverCurrent.bind(this, &LibOhmlaneChannel::get_OverCurrent);
  OverVoltage.bind(this, &LibOhmlaneChannel::get_OverVoltage);
  SwitchMode.bind(this, &LibOhmlaneChannel::get_SwitchMode, &LibOhmlaneChannel::put_SwitchMode);
  BusConnection.bind(this, &LibOhmlaneChannel::get_BusConnection, &LibOhmlaneChannel::put_BusConnection);
  SenseConnection.bind(this, &LibOhmlaneChannel::get_SenseConnection, &LibOhmlaneChannel::put_SenseConnection);
}

ClientManager& ImpOhmlaneChannel::manager() { return *core->getClientManager(); }

// The cast is unchecked: the core this channel is built with must hold an ImpOhmlaneState.
ImpOhmlaneState& ImpOhmlaneChannel::state() { return static_cast<ImpOhmlaneState&>(core->getState()); }

// No separator is added after the entry's path, so that path has to end with its own slash. With
// the path "x/" and index 203, the leaf "resistance" gives "x/channels/CH204/resistance".
std::string ImpOhmlaneChannel::pathOf(const NodeEntry& entry, const char* leaf) const {
  return entry.path + "channels/" + name + "/" + leaf;
}

// Throwing ends the walk at the first node of the wrong kind; nodes earlier in the order have been
// handled by then.
void ImpOhmlaneChannel::notOffered(const char* property) {
  throw InternalException(error_codes::propertyNotSupported,
                          core->getErrorManager().getMessage(error_codes::propertyNotSupported, property));
}

// Value must fit the command's second request item, because its address goes into the exchange: a
// double for the %8 of putOutput, an int32_t for the last %4 of putSwitchMode.
template <class Value>
void ImpOhmlaneChannel::writeEverywhere(Value value, const Command& command, const char* leaf) {
  // Every TRP module gets its command whatever the others answer, so the
  // commands of a run of TRP entries are all queued before the first reply
  // is read; the replies are then read in node order. A path entry is
  // written only after the replies before it: its failure ends the walk
  // before any later module is commanded.
  const trp_exchange::Call call(manager());
  // Holds the last nonzero code, not the first: replies of 0, 5, 0 and 7 leave 7 to be reported.
  int32_t running = 0;
  // The number of node entries is an upper bound for the commands queued, reached when every entry
  // is a TRP module.
  trp_exchange::Pipeline commands(manager(), command, state().nodeEntries.size());
  auto collect = [&] {
    commands.collect([&](int32_t code) {
      if (code != 0) running = code;
    });
  };
  for (const auto& entry : state().nodeEntries) {
    if (entry.kind == NODE_KIND_TRP) {
      commands.send(entry.connection, std::tuple(&deviceChannel, &value));
    } else {
      // A nonzero code collected here does not stop the walk; it waits in running while this path
      // entry is still written.
      collect();
      manager().set(pathOf(entry, leaf), zelm::Object(value));
    }
  }
  // Reads the replies to the TRP commands sent since the last path entry. Without it, a walk that
  // ends with TRP modules would miss their codes.
  collect();
  if (running != 0) core->getErrorManager().report(running);
}

// Unlike the write walk, this one finishes each TRP exchange before it turns to the next node.
// Values are not compared: reads of 10.0 and then 20.0 give 20.0.
template <class Value, class Convert>
void ImpOhmlaneChannel::readEverywhere(Value* out, const Command& command, const char* leaf, Convert fromPath) {
  // Starting from the caller's value leaves *out as it was when there are no node entries. A null
  // out is accepted: the nodes are still read and the value is dropped.
  Value value = out != nullptr ? *out : Value{};
  const trp_exchange::Call call(manager());
  for (const auto& entry : state().nodeEntries) {
    if (entry.kind == NODE_KIND_TRP) {
      const auto outcome =
          trp_exchange::exchange(manager(), entry.connection, command, std::tuple(&deviceChannel), std::tuple(&value));
      if (outcome.code != 0) core->getErrorManager().report(outcome.code);
    } else {
      zelm::Object reply;
      manager().get(pathOf(entry, leaf), reply);
      value = fromPath(reply);
    }
  }
  if (out != nullptr) *out = value;
}

int32_t ImpOhmlaneChannel::put_Output(double resistance) {
  OperationFrame(*core, kPutOutput).run([&] { writeEverywhere(resistance, kTrpPutOutput, "resistance"); });
  return 0;
}

int32_t ImpOhmlaneChannel::get_Output(double* resistance) {
  OperationFrame(*core, kGetOutput).run([&] {
    readEverywhere(resistance, kTrpGetOutput, "resistance", [](const zelm::Object& v) { return v.asReal(); });
  });
  return 0;
}

// writeEverywhere does not fit here, since a TRP module gets a flag byte and a path node a
// boolean. The order of errors differs too: a TRP code is reported before the next node is
// addressed, not after the last one.
int32_t ImpOhmlaneChannel::put_Enabled(bool enabled) {
  OperationFrame(*core, kPutEnabled).run([&] {
    uint8_t flag = enabled ? cc::enabledByte : 0x00;
    const trp_exchange::Call call(manager());
    for (const auto& entry : state().nodeEntries) {
      if (entry.kind == NODE_KIND_TRP) {
        const auto outcome = trp_exchange::exchange(manager(), entry.connection, kTrpPutEnabled,
                                                    std::tuple(&deviceChannel, &flag), std::tuple<>());
        if (outcome.code != 0) core->getErrorManager().report(outcome.code);
      } else {
        manager().set(pathOf(entry, "enabled"), zelm::Object(enabled));
      }
    }
  });
  return 0;
}

int32_t ImpOhmlaneChannel::get_Enabled(bool* enabled) {
  OperationFrame(*core, kGetEnabled).run([&] {
    bool value = enabled != nullptr && *enabled;
    const trp_exchange::Call call(manager());
    for (const auto& entry : state().nodeEntries) {
      if (entry.kind == NODE_KIND_TRP) {
        // The byte starts from the value so far, which is the previous node's answer or, at the
        // first node, the caller's.
        uint8_t flag = value ? 1 : 0;
        const auto outcome = trp_exchange::exchange(manager(), entry.connection, kTrpGetEnabled,
                                                    std::tuple(&deviceChannel), std::tuple(&flag));
        // A negative result keeps the value so far. Otherwise any nonzero byte counts as enabled,
        // so both 1 and 0xFF read as true.
        if (outcome.replyResult >= 0) value = flag != 0;
        if (outcome.code != 0) core->getErrorManager().report(outcome.code);
      } else {
        zelm::Object reply;
        manager().get(pathOf(entry, "enabled"), reply);
        value = reply.asBoolean();
      }
    }
    if (enabled != nullptr) *enabled = value;
  });
  return 0;
}

// The flags are not combined across modules: true from one and false from the next gives false.
void ImpOhmlaneChannel::readFaultFlag(bool* out, uint32_t command, const char* property) {
  // The shared layout carries code 0 as a placeholder; the real command code is filled in here, so
  // one constant serves both fault reads.
  const Command trpCommand = kTrpFaultFlag.withCode(command);
  bool value = out != nullptr && *out;
  const trp_exchange::Call call(manager());
  for (const auto& entry : state().nodeEntries) {
    // The kind is checked before any exchange with this entry, so a path node is refused without
    // being contacted.
    if (entry.kind != NODE_KIND_TRP) notOffered(property);
    uint8_t flag = 0;
    const auto outcome =
        trp_exchange::exchange(manager(), entry.connection, trpCommand, std::tuple(&deviceChannel), std::tuple(&flag));
    // A negative result reads as no fault here, whereas get_Enabled keeps the earlier value in
    // that case.
    value = outcome.replyResult >= 0 && flag != 0;
    if (outcome.code != 0) core->getErrorManager().report(outcome.code);
  }
  if (out != nullptr) *out = value;
}

int32_t ImpOhmlaneChannel::get_OverCurrent(bool* flag) {
  OperationFrame(*core, kGetOverCurrent).run([&] { readFaultFlag(flag, cc::getOverCurrent, "OverCurrent"); });
  return 0;
}

int32_t ImpOhmlaneChannel::get_OverVoltage(bool* flag) {
  OperationFrame(*core, kGetOverVoltage).run([&] { readFaultFlag(flag, cc::getOverVoltage, "OverVoltage"); });
  return 0;
}

int32_t ImpOhmlaneChannel::put_SwitchMode(int32_t mode) {
  // The path value is the mode widened with its sign to 64 bits.
  OperationFrame(*core, kPutSwitchMode).run([&] { writeEverywhere(mode, kTrpPutSwitchMode, "switch_mode"); });
  return 0;
}

int32_t ImpOhmlaneChannel::get_SwitchMode(int32_t* mode) {
  OperationFrame(*core, kGetSwitchMode).run([&] {
    readEverywhere(mode, kTrpGetSwitchMode, "switch_mode", [](const zelm::Object& v) { return v.asInt(); });
  });
  return 0;
}

// The counterpart of readFaultFlag: here the TRP modules are refused and the path nodes served, so
// no TRP call is set up.
void ImpOhmlaneChannel::writeConnection(bool value, const char* leaf, const char* property) {
  for (const auto& entry : state().nodeEntries) {
    if (entry.kind == NODE_KIND_TRP) notOffered(property);
    manager().set(pathOf(entry, leaf), zelm::Object(value));
  }
}

void ImpOhmlaneChannel::readConnection(bool* out, const char* leaf, const char* property) {
  // The caller's value matters only when there are no node entries; otherwise each reply replaces
  // it and the last one stands.
  bool value = out != nullptr && *out;
  for (const auto& entry : state().nodeEntries) {
    if (entry.kind == NODE_KIND_TRP) notOffered(property);
    zelm::Object reply;
    manager().get(pathOf(entry, leaf), reply);
    value = reply.asBoolean();
  }
  if (out != nullptr) *out = value;
}

int32_t ImpOhmlaneChannel::put_BusConnection(bool connected) {
  OperationFrame(*core, kPutBusConnection).run([&] { writeConnection(connected, "bus_connected", "BusConnection"); });
  return 0;
}

int32_t ImpOhmlaneChannel::get_BusConnection(bool* connected) {
  OperationFrame(*core, kGetBusConnection).run([&] { readConnection(connected, "bus_connected", "BusConnection"); });
  return 0;
}

int32_t ImpOhmlaneChannel::put_SenseConnection(bool connected) {
  OperationFrame(*core, kPutSenseConnection).run([&] {
    writeConnection(connected, "sense_connected", "SenseConnection");
  });
  return 0;
}

int32_t ImpOhmlaneChannel::get_SenseConnection(bool* connected) {
  OperationFrame(*core, kGetSenseConnection).run([&] {
    readConnection(connected, "sense_connected", "SenseConnection");
  });
  return 0;
}
