#pragma once
// The emulated tr3300-5500 module and the platform of slot 0: their state and
// how they answer each TRP command. No sockets here; the TRP server frames
// the requests and replies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// Command codes the emulated modules answer.
namespace trp_command {
inline constexpr uint32_t kProbe = 0x7FFF0001;
inline constexpr uint32_t kRelease = 0x7FFF0002;
inline constexpr uint32_t kIdentify = 0x7FFF0003;
inline constexpr uint32_t kIdentity = 0x7FFF0005;
inline constexpr uint32_t kReset = 0x7FFF000F;
inline constexpr uint32_t kSelfTest = 0x7FFF0010;
inline constexpr uint32_t kFirmware = 1;
inline constexpr uint32_t kFailsafe = 0x40020;
inline constexpr uint32_t kOverTemperature = 0x40021;
inline constexpr uint32_t kRelayNames = 0x40022;
inline constexpr uint32_t kRelayCounts = 0x40023;
inline constexpr uint32_t kSetOutput = 0x40100;
inline constexpr uint32_t kGetOutput = 0x40101;
inline constexpr uint32_t kSetEnabled = 0x40102;
inline constexpr uint32_t kGetEnabled = 0x40103;
inline constexpr uint32_t kOverVoltage = 0x40104;
inline constexpr uint32_t kOverCurrent = 0x40105;
inline constexpr uint32_t kSetBackplaneOutput = 0x40200;
inline constexpr uint32_t kGetBackplaneOutput = 0x40201;
inline constexpr uint32_t kSetOutputSource = 0x40202;
inline constexpr uint32_t kGetOutputSource = 0x40203;
inline constexpr uint32_t kSetSwitchMode = 0x40300;
inline constexpr uint32_t kGetSwitchMode = 0x40301;
}  // namespace trp_command

// Device status words the emulated modules reply with.
namespace device_status {
inline constexpr int32_t kUninitialised = static_cast<int32_t>(0x80008001u);  // no module in the slot
inline constexpr int32_t kInvalidArguments = static_cast<int32_t>(0x80008003u);
inline constexpr int32_t kNotSupported = static_cast<int32_t>(0x8000800Eu);
inline constexpr int32_t kBadFormat = static_cast<int32_t>(0x8000800Fu);     // request payload too short
inline constexpr int32_t kOutOfSync = static_cast<int32_t>(0x80008013u);     // wrong sequence marker
inline constexpr int32_t kInvalidChannel = static_cast<int32_t>(0x800B8002u);
inline constexpr int32_t kInvalidMode = static_cast<int32_t>(0x800B800Eu);
}  // namespace device_status

inline constexpr int32_t kModuleId = 7;         // tr3300-5500
inline constexpr int32_t kPlatformId = 3300;    // slot 0 of a host
inline constexpr int32_t kEmptySlotId = 0;      // identify on a slot without module

// Switch modes and trigger values the module accepts.
inline constexpr int32_t kSwitchModeNone = 1000;
inline constexpr int32_t kSwitchModeBreakBeforeMake = 1001;
inline constexpr int32_t kSwitchModeMakeBeforeBreak = 1002;

struct TrpModuleState {
  int32_t moduleId = kModuleId;
  std::string serial = "TR5500-0000";
  std::string model = "tr3300-5500";
  std::string firmware = "3.4.2";
  // The one channel (device channel 0).
  double resistance = 1000.0;
  bool enabled = false;
  uint8_t lastEnableByte = 0;  // the flag byte of the last enable write, as sent
  int32_t switchMode = kSwitchModeBreakBeforeMake;
  bool overVoltage = false;
  bool overCurrent = false;
  // Module status.
  bool failsafe = false;
  std::optional<uint8_t> failsafeByte;  // when set, the flag byte sent instead of 0 or 1
  int32_t overTemperatureMask = 0;
  // Trigger routing.
  int32_t backplaneOutput = 0;
  int32_t outputSource = 0;
  // Relay odometers: K1 counts enable changes, K2 resistance changes, K3
  // switch-mode changes.
  std::vector<std::string> relayNames{"K1", "K2", "K3"};
  std::vector<int32_t> relayCounts{120, 45, 7};
  // When set, the names text sent exactly as it stands (NUL bytes, white
  // space and all) instead of the names joined by ",".
  std::optional<std::string> relayNamesText;
  // Self-test.
  int32_t selfTestResult = 0;
  std::string selfTestMessage = "Self-test passed";
  // Commands seen.
  uint32_t probes = 0;
  uint32_t releases = 0;
  uint32_t resets = 0;
};

struct TrpPlatformState {
  std::string serial = "TR3300-PLAT-0001";
  std::string model = "TR3300";
  std::string firmware = "1.8.0";
  uint32_t resets = 0;
};

// One value of a reply payload after its status word.
struct ReplyItem {
  enum class Kind { Byte, Int32, Real, Text, Int32Array } kind = Kind::Int32;
  int64_t integer = 0;
  double real = 0.0;
  std::string text;
  std::vector<int32_t> integers;

  static ReplyItem byte(uint8_t v);
  static ReplyItem int32(int32_t v);
  static ReplyItem realValue(double v);
  static ReplyItem textValue(std::string v);
  static ReplyItem array(std::vector<int32_t> v);
};

struct TrpReply {
  int32_t status = 0;
  std::vector<ReplyItem> items;

  // The payload bytes: status, then the items, big-endian, arrays with a
  // 32-bit count. oversizedCount, when set, replaces the count of the first
  // array; returns whether the reply had an array to change.
  std::vector<uint8_t> encode(const int32_t* oversizedCount = nullptr, bool* changed = nullptr) const;
};

TrpReply handleModuleCommand(TrpModuleState& module, uint32_t command, const std::vector<uint8_t>& request);
TrpReply handlePlatformCommand(TrpPlatformState& platform, uint32_t command, const std::vector<uint8_t>& request);
TrpReply handleEmptySlotCommand(uint32_t command);

// Puts a module back to its power-on channel and trigger settings; the
// odometers, identity and fault flags stay.
void resetModule(TrpModuleState& module);

}  // namespace emulator
