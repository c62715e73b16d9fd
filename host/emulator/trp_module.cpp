/*
 * Answers TRP commands against plain in-memory state and turns the answers into reply bytes. A
 * handler picks its case by command code, reads any arguments through a Request, checks them, then
 * changes the state or builds a TrpReply of typed items. TrpReply::encode flattens that reply in a
 * separate step, so a caller can still alter the status in between. The handlers take no lock, so
 * callers that share a state object must serialise their calls.
 */
#include "emulator/trp_module.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace emulator {

namespace {

// Most significant byte first: 0x12345678 goes out as 12 34 56 78, the cast keeping just the low
// eight bits of each shift.
void putBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Reader of a request payload; every read fails once the payload is too short.
class Request {
 public:
  // Holds a reference, so the byte vector must outlive the reader.
  explicit Request(const std::vector<uint8_t>& bytes) : data(bytes) {}
  bool int32(int32_t* v) {
    // pos never passes data.size(), so this unsigned subtraction cannot wrap. A failed read
    // changes neither pos nor *v.
    if (data.size() - pos < 4) return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | data[pos++];
    *v = static_cast<int32_t>(u);
    return true;
  }
  bool real(double* v) {
    if (data.size() - pos < 8) return false;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u = (u << 8) | data[pos++];
    // The eight bytes are the bit pattern of the double, so they are copied rather than converted:
    // 0x3FF0000000000000 becomes 1.0.
    std::memcpy(v, &u, sizeof u);
    return true;
  }
  bool byte(uint8_t* v) {
    if (data.size() - pos < 1) return false;
    *v = data[pos++];
    return true;
  }

 private:
  const std::vector<uint8_t>& data;
  size_t pos = 0;
};

TrpReply reply(int32_t status, std::vector<ReplyItem> items = {}) { return TrpReply{status, std::move(items)}; }

// Zero is the default in TrpModuleState and stays legal here, so a client can write it back; 1 to
// 999 are refused.
bool validBackplaneOutput(int32_t v) { return v == 0 || (v >= 1000 && v <= 1007); }
bool validOutputSource(int32_t v) { return v == 0 || (v >= 1000 && v <= 1004); }
// Relies on the mode constants being consecutive, 1000 to 1002. Unlike the trigger values, zero is
// refused.
bool validSwitchMode(int32_t v) { return v >= kSwitchModeNone && v <= kSwitchModeMakeBeforeBreak; }

// relayCounts is an ordinary vector in the state and may be set to a shorter list, so an index
// past its end is ignored.
void countRelay(TrpModuleState& m, size_t relay) {
  if (relay < m.relayCounts.size()) ++m.relayCounts[relay];
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ",") + names[i];
  return text;
}

// A channel read: the request names the channel, the reply carries the
// status and one value (zero when the read failed).
TrpReply channelRead(const std::vector<uint8_t>& request, ReplyItem value, ReplyItem zero) {
  Request r(request);
  int32_t channel = 0;
  // The failed reply still carries an item of the same kind, so its layout matches that of a
  // successful read.
  if (!r.int32(&channel)) return reply(device_status::kBadFormat, {std::move(zero)});
  if (channel != 0) return reply(device_status::kInvalidChannel, {std::move(zero)});
  return reply(0, {std::move(value)});
}

// A trigger write with its range check.
TrpReply triggerWrite(const std::vector<uint8_t>& request, bool (*valid)(int32_t), int32_t* target) {
  Request r(request);
  int32_t v = 0;
  if (!r.int32(&v)) return reply(device_status::kBadFormat);
  // The target is written only after both checks, so a refused value leaves the old routing in
  // place.
  if (!valid(v)) return reply(device_status::kInvalidArguments);
  *target = v;
  return reply(0);
}

}  // namespace

// Byte and Int32 share the integer field; encode looks at kind to decide how many bytes of it to
// send.
ReplyItem ReplyItem::byte(uint8_t v) {
  ReplyItem item;
  item.kind = Kind::Byte;
  item.integer = v;
  return item;
}
ReplyItem ReplyItem::int32(int32_t v) {
  ReplyItem item;
  item.kind = Kind::Int32;
  item.integer = v;
  return item;
}
ReplyItem ReplyItem::realValue(double v) {
  ReplyItem item;
  item.kind = Kind::Real;
  item.real = v;
  return item;
}
ReplyItem ReplyItem::textValue(std::string v) {
  ReplyItem item;
  item.kind = Kind::Text;
  item.text = std::move(v);
  return item;
}
ReplyItem ReplyItem::array(std::vector<int32_t> v) {
  ReplyItem item;
  item.kind = Kind::Int32Array;
  item.integers = std::move(v);
  return item;
}

// Writes the status word first and then each item by its kind. The bytes carry no type tags, so
// the reader must know the item order of the command.
std::vector<uint8_t> TrpReply::encode(const int32_t* oversizedCount, bool* changed) const {
  std::vector<uint8_t> out;
  putBE32(out, static_cast<uint32_t>(status));
  bool countReplaced = false;
  // Texts and integer arrays both carry a count, and the first of either takes the replacement.
  // Only the count word changes: with 1000 given, the text "K1,K2,K3" is sent as the count 1000
  // followed by its real 8 bytes.
  auto putCount = [&](size_t n) {
    if (oversizedCount != nullptr && !countReplaced) {
      putBE32(out, static_cast<uint32_t>(*oversizedCount));
      countReplaced = true;
    } else {
      putBE32(out, static_cast<uint32_t>(n));
    }
  };
  for (const ReplyItem& item : items) {
    switch (item.kind) {
      case ReplyItem::Kind::Byte: out.push_back(static_cast<uint8_t>(item.integer)); break;
      case ReplyItem::Kind::Int32: putBE32(out, static_cast<uint32_t>(item.integer)); break;
      case ReplyItem::Kind::Real: {
        uint64_t bits;
        // Sends the bit pattern, high word first: 1000.0 goes out as 0x408F4000 and then
        // 0x00000000.
        std::memcpy(&bits, &item.real, sizeof bits);
        putBE32(out, static_cast<uint32_t>(bits >> 32));
        putBE32(out, static_cast<uint32_t>(bits));
        break;
      }
      case ReplyItem::Kind::Text:
        putCount(item.text.size());
        out.insert(out.end(), item.text.begin(), item.text.end());
        break;
      case ReplyItem::Kind::Int32Array:
        putCount(item.integers.size());
        for (int32_t v : item.integers) putBE32(out, static_cast<uint32_t>(v));
        break;
    }
  }
  if (changed != nullptr) *changed = countReplaced;
  return out;
}

// The values come from a default-constructed state, so the member initialisers in the struct are
// the one place to edit them. Going back from 50.0 to 1000.0 here adds nothing to the relay
// counts.
void resetModule(TrpModuleState& m) {
  const TrpModuleState defaults;
  m.resistance = defaults.resistance;
  m.enabled = defaults.enabled;
  m.switchMode = defaults.switchMode;
  m.backplaneOutput = defaults.backplaneOutput;
  m.outputSource = defaults.outputSource;
}

// The channel writes share one order: read all arguments, check the channel, check the value,
// count the relay, store. The relay must be counted before the store, because it depends on the
// difference from the old value.
TrpReply handleModuleCommand(TrpModuleState& m, uint32_t command, const std::vector<uint8_t>& request) {
  namespace c = trp_command;
  switch (command) {
    case c::kIdentify: return reply(0, {ReplyItem::int32(m.moduleId)});
    case c::kProbe: ++m.probes; return reply(0);
    case c::kRelease: ++m.releases; return reply(0);
    case c::kReset:
      ++m.resets;
      resetModule(m);
      return reply(0);
    case c::kSelfTest:
      return reply(0, {ReplyItem::int32(m.selfTestResult), ReplyItem::textValue(m.selfTestMessage)});
    case c::kIdentity: return reply(0, {ReplyItem::textValue(m.serial), ReplyItem::textValue(m.model)});
    case c::kFirmware: return reply(0, {ReplyItem::textValue(m.firmware)});
    // A set failsafeByte wins even when it is 0; otherwise the flag is sent as 1 or 0.
    case c::kFailsafe: return reply(0, {ReplyItem::byte(m.failsafeByte ? *m.failsafeByte : m.failsafe ? 1 : 0)});
    case c::kOverTemperature: return reply(0, {ReplyItem::int32(m.overTemperatureMask)});
    case c::kRelayNames:
      return reply(0, {ReplyItem::textValue(m.relayNamesText ? *m.relayNamesText : joinNames(m.relayNames))});
    case c::kRelayCounts: return reply(0, {ReplyItem::array(m.relayCounts)});
    case c::kSetOutput: {
      Request r(request);
      int32_t channel = 0;
      double value = 0.0;
      if (!r.int32(&channel) || !r.real(&value)) return reply(device_status::kBadFormat);
      if (channel != 0) return reply(device_status::kInvalidChannel);
      // A NaN would pass the comparison with zero, so finiteness is tested separately.
      if (!std::isfinite(value) || value < 0.0) return reply(device_status::kInvalidArguments);
      // Rewriting the same resistance moves no relay, so the comparison is exact.
      if (value != m.resistance) countRelay(m, 1);
      m.resistance = value;
      return reply(0);
    }
    case c::kGetOutput:
      return channelRead(request, ReplyItem::realValue(m.resistance), ReplyItem::realValue(0.0));
    case c::kSetEnabled: {
      Request r(request);
      int32_t channel = 0;
      uint8_t flag = 0;
      if (!r.int32(&channel) || !r.byte(&flag)) return reply(device_status::kBadFormat);
      if (channel != 0) return reply(device_status::kInvalidChannel);
      // The raw byte is kept apart from the flag. Sending 5 to an enabled channel stores 5 here,
      // counts no relay change and still reads back as 0xFF.
      m.lastEnableByte = flag;
      if ((flag != 0) != m.enabled) countRelay(m, 0);
      m.enabled = flag != 0;
      return reply(0);
    }
    case c::kGetEnabled:
      return channelRead(request, ReplyItem::byte(m.enabled ? 0xFF : 0), ReplyItem::byte(0));
    case c::kOverVoltage:
      return channelRead(request, ReplyItem::byte(m.overVoltage ? 1 : 0), ReplyItem::byte(0));
    case c::kOverCurrent:
      return channelRead(request, ReplyItem::byte(m.overCurrent ? 1 : 0), ReplyItem::byte(0));
    case c::kSetSwitchMode: {
      Request r(request);
      int32_t channel = 0;
      int32_t mode = 0;
      if (!r.int32(&channel) || !r.int32(&mode)) return reply(device_status::kBadFormat);
      if (channel != 0) return reply(device_status::kInvalidChannel);
      if (!validSwitchMode(mode)) return reply(device_status::kInvalidMode);
      if (mode != m.switchMode) countRelay(m, 2);
      m.switchMode = mode;
      return reply(0);
    }
    case c::kGetSwitchMode: return channelRead(request, ReplyItem::int32(m.switchMode), ReplyItem::int32(0));
    case c::kSetBackplaneOutput: return triggerWrite(request, validBackplaneOutput, &m.backplaneOutput);
    case c::kGetBackplaneOutput: return reply(0, {ReplyItem::int32(m.backplaneOutput)});
    case c::kSetOutputSource: return triggerWrite(request, validOutputSource, &m.outputSource);
    case c::kGetOutputSource: return reply(0, {ReplyItem::int32(m.outputSource)});
    default: return reply(device_status::kNotSupported);
  }
}

// The request payload is ignored, since none of these commands takes arguments. Probes and
// releases succeed without being counted, unlike on a module.
TrpReply handlePlatformCommand(TrpPlatformState& p, uint32_t command, const std::vector<uint8_t>&) {
  namespace c = trp_command;
  switch (command) {
    case c::kIdentify: return reply(0, {ReplyItem::int32(kPlatformId)});
    case c::kProbe:
    case c::kRelease: return reply(0);
    case c::kReset: ++p.resets; return reply(0);
    case c::kSelfTest: return reply(0, {ReplyItem::int32(0), ReplyItem::textValue("Platform self-test passed")});
    case c::kIdentity: return reply(0, {ReplyItem::textValue(p.serial), ReplyItem::textValue(p.model)});
    case c::kFirmware: return reply(0, {ReplyItem::textValue(p.firmware)});
    default: return reply(device_status::kNotSupported);
  }
}

// Identify succeeds even without a module, which lets a client tell an empty slot from a failing
// one.
TrpReply handleEmptySlotCommand(uint32_t command) {
  if (command == trp_command::kIdentify) return reply(0, {ReplyItem::int32(kEmptySlotId)});
  return reply(device_status::kUninitialised);
}

}  // namespace emulator
