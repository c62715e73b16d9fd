// What the emulated module and platform answer, command by command, byte for
// byte (payload after the frames).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "emulator/host.h"
#include "emulator/trp_module.h"
#include "support/hex_bytes.h"

namespace {

using namespace emulator;
using Bytes = std::vector<uint8_t>;

using ohmlane_test::hex;

// Compact hex, as the table writes its replies.
std::string toHex(const Bytes& bytes) {
  // The shared helper's spaces are removed, so the tables may group their digits for reading
  // without affecting the comparison.
  std::string text = ohmlane_test::toHex(bytes);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// One exchange: request and reply are payloads in hex, and the blanks between the fields are only
// for the reader.
struct ModuleCase {
  const char* name;
  uint32_t command;
  const char* request;
  const char* reply;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class ModuleAnswers : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(ModuleAnswers, ReplyPayload) {
  const ModuleCase& c = GetParam();
  // Every case starts from a new module, so the replies show the initial state and no case depends
  // on another. The serial S1 reappears in the Identity reply as 00000002 5331, its length and its
  // two characters.
  TrpModuleState module;
  module.serial = "S1";
  EXPECT_EQ(toHex(handleModuleCommand(module, c.command, hex(c.request)).encode()), toHex(hex(c.reply)));
}

// Each reply starts with a 4-byte status, zero for success, with the most significant byte first.
// Strings and arrays follow as a 4-byte count and then their contents, so RelayCounts has 00000003
// and three numbers. A failed GetOutput still carries its 8 value bytes, all zero, while a failed
// write answers with the status alone.
const ModuleCase kModuleCases[] = {
    {"Identify", trp_command::kIdentify, "", "00000000 00000007"},
    {"Probe", trp_command::kProbe, "", "00000000"},
    {"Release", trp_command::kRelease, "", "00000000"},
    {"Reset", trp_command::kReset, "", "00000000"},
    {"SelfTest", trp_command::kSelfTest, "", "00000000 00000000 00000010 53656C662D746573742070617373656"
                                               "4"},
    {"Identity", trp_command::kIdentity, "", "00000000 00000002 5331 0000000B 7472333330302D35353030"},
    {"Firmware", trp_command::kFirmware, "", "00000000 00000005 332E342E32"},
    {"GetOutput", trp_command::kGetOutput, "00000000", "00000000 408F400000000000"},
    {"GetOutputBadChannel", trp_command::kGetOutput, "00000001", "800B8002 0000000000000000"},
    {"GetOutputNoChannel", trp_command::kGetOutput, "", "8000800F 0000000000000000"},
    {"SetOutput", trp_command::kSetOutput, "00000000 3FF8000000000000", "00000000"},
    {"SetOutputNegative", trp_command::kSetOutput, "00000000 BFF0000000000000", "80008003"},
    {"SetOutputShort", trp_command::kSetOutput, "00000000 3FF8", "8000800F"},
    {"GetEnabled", trp_command::kGetEnabled, "00000000", "00000000 00"},
    {"SetEnabled", trp_command::kSetEnabled, "00000000 FF", "00000000"},
    {"OverVoltage", trp_command::kOverVoltage, "00000000", "00000000 00"},
    {"OverCurrent", trp_command::kOverCurrent, "00000000", "00000000 00"},
    {"GetSwitchMode", trp_command::kGetSwitchMode, "00000000", "00000000 000003E9"},
    {"SetSwitchMode", trp_command::kSetSwitchMode, "00000000 000003EA", "00000000"},
    {"SetSwitchModeInvalid", trp_command::kSetSwitchMode, "00000000 00000005", "800B800E"},
    {"Failsafe", trp_command::kFailsafe, "", "00000000 00"},
    {"OverTemperature", trp_command::kOverTemperature, "", "00000000 00000000"},
    {"RelayNames", trp_command::kRelayNames, "", "00000000 00000008 4B312C4B322C4B33"},
    {"RelayCounts", trp_command::kRelayCounts, "", "00000000 00000003 00000078 0000002D 00000007"},
    {"SetBackplaneOutputBpl3", trp_command::kSetBackplaneOutput, "000003EB", "00000000"},
    {"SetBackplaneOutputInvalid", trp_command::kSetBackplaneOutput, "00000005", "80008003"},
    {"GetBackplaneOutput", trp_command::kGetBackplaneOutput, "", "00000000 00000000"},
    {"SetOutputSourceAny", trp_command::kSetOutputSource, "000003EC", "00000000"},
    {"SetOutputSourceInvalid", trp_command::kSetOutputSource, "000003ED", "80008003"},
    {"GetOutputSource", trp_command::kGetOutputSource, "", "00000000 00000000"},
    {"Unknown", 0x12345678, "", "8000800E"},
};

INSTANTIATE_TEST_SUITE_P(Commands, ModuleAnswers, ::testing::ValuesIn(kModuleCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TrpModule, WritesChangeStateAndCountRelays) {
  TrpModuleState m;
  handleModuleCommand(m, trp_command::kSetOutput, hex("00000000 40A0000000000000"));  // 2048.0
  // Writing the same resistance again must not switch a relay, which the counts below confirm.
  handleModuleCommand(m, trp_command::kSetOutput, hex("00000000 40A0000000000000"));  // unchanged
  handleModuleCommand(m, trp_command::kSetEnabled, hex("00000000 FF"));
  handleModuleCommand(m, trp_command::kSetSwitchMode, hex("00000000 000003E8"));
  // The values travel as hex: 3EF is 1007 for the backplane output and 3E8 is 1000 for the output
  // source.
  handleModuleCommand(m, trp_command::kSetBackplaneOutput, hex("000003EF"));
  handleModuleCommand(m, trp_command::kSetOutputSource, hex("000003E8"));
  EXPECT_EQ(m.resistance, 2048.0);
  EXPECT_TRUE(m.enabled);
  // The byte sent to enable the output is kept as it came and not reduced to 1, so GetEnabled
  // answers FF as well.
  EXPECT_EQ(m.lastEnableByte, 0xFF);
  EXPECT_EQ(m.switchMode, kSwitchModeNone);
  EXPECT_EQ(m.backplaneOutput, 1007);
  EXPECT_EQ(m.outputSource, 1000);
  // The counts start at 120, 45 and 7, which the RelayCounts case shows as 78, 2D and 7 in hex.
  // Each ends exactly one higher, so the repeated write added nothing.
  EXPECT_EQ(m.relayCounts, (std::vector<int32_t>{121, 46, 8}));
  EXPECT_EQ(toHex(handleModuleCommand(m, trp_command::kGetEnabled, hex("00000000")).encode()), "00000000FF");

  // Reset returns the settings to their initial values, such as 1000.0 for the resistance, but
  // leaves the relay counts alone and adds one to the number of resets.
  handleModuleCommand(m, trp_command::kReset, {});
  EXPECT_EQ(m.resistance, 1000.0);
  EXPECT_FALSE(m.enabled);
  EXPECT_EQ(m.backplaneOutput, 0);
  EXPECT_EQ(m.resets, 1u);
  EXPECT_EQ(m.relayCounts, (std::vector<int32_t>{121, 46, 8})) << "odometers survive a reset";
}

TEST(TrpModule, PlatformAndEmptySlots) {
  TrpPlatformState platform;
  EXPECT_EQ(toHex(handlePlatformCommand(platform, trp_command::kIdentify, {}).encode()), "0000000000000CE4");
  EXPECT_EQ(toHex(handlePlatformCommand(platform, trp_command::kProbe, {}).encode()), "00000000");
  // The platform does not know module commands and answers as a module does to an unknown one.
  EXPECT_EQ(toHex(handlePlatformCommand(platform, trp_command::kGetOutput, hex("00000000")).encode()),
            "8000800E");
  // An empty slot still answers Identify with success, but with a zero where a module or the
  // platform gives its number. Probe is what reports an error there.
  EXPECT_EQ(toHex(handleEmptySlotCommand(trp_command::kIdentify).encode()), "0000000000000000");
  EXPECT_EQ(toHex(handleEmptySlotCommand(trp_command::kProbe).encode()), "80008001");
}

TEST(TrpModule, OversizedCountReplacesTheFirstArrayCount) {
  TrpModuleState m;
  const int32_t huge = 0x7FFFFFF0;
  bool changed = false;
  // encode() swaps the count only in the bytes it produces and tells through changed whether the
  // reply had a count to replace.
  const Bytes bytes = handleModuleCommand(m, trp_command::kIdentity, {}).encode(&huge, &changed);
  EXPECT_TRUE(changed);
  // The first 16 hex digits are 8 bytes: the untouched status and the replaced count.
  EXPECT_EQ(toHex(bytes).substr(0, 16), "000000007FFFFFF0");
  handleModuleCommand(m, trp_command::kIdentify, {}).encode(&huge, &changed);
  // An Identify reply holds a plain number and no array count. changed was true from the call
  // before, so encode() has to write false and not merely leave it.
  EXPECT_FALSE(changed);
}

TEST(EmulatorHost, SlotLists) {
  // Slots run from 1 to 255 and keep the order given. Parsing is strict: empty items, blanks,
  // signs, letters and numbers outside the range reject the whole list.
  EXPECT_EQ(parseSlotList("3"), std::vector<int>{3});
  EXPECT_EQ(parseSlotList("3,5,255"), (std::vector<int>{3, 5, 255}));
  for (const char* bad : {"", "0", "256", "3,", ",3", "3,,5", "a", "-1", " 3", "1000"}) {
    EXPECT_THROW(parseSlotList(bad), std::invalid_argument) << bad;
  }
}

}  // namespace
