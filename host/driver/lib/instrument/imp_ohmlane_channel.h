#pragma once
// One resistance channel of an open session. It keeps no property value:
// every call walks all node entries of the session in node order, a TRP
// module getting one command (addressed by the device channel) and any other
// module a path read or write (addressed by the channel's name).
#include <cstdint>
#include <string>

#include "instrument/lib_ohmlane.h"
#include "instrument/trp_exchange.h"

struct NodeEntry;
class ImpOhmlaneState;

// TRP command codes of the channel operations.
namespace channel_commands {
inline constexpr uint32_t putOutput = 0x40100u;
inline constexpr uint32_t getOutput = 0x40101u;
inline constexpr uint32_t putEnabled = 0x40102u;
inline constexpr uint32_t getEnabled = 0x40103u;
inline constexpr uint32_t getOverVoltage = 0x40104u;
inline constexpr uint32_t getOverCurrent = 0x40105u;
inline constexpr uint32_t putSwitchMode = 0x40300u;
inline constexpr uint32_t getSwitchMode = 0x40301u;
inline constexpr uint8_t enabledByte = 0xFF;  // the flag byte of put_Enabled(true)
}  // namespace channel_commands

class ImpOhmlaneChannel : public LibOhmlaneChannel {
 public:
  // index: 100 x the node's position + the channel's number on that node.
  ImpOhmlaneChannel(ImpZrixInherent* core, int32_t index);
  ~ImpOhmlaneChannel() override = default;
  ImpOhmlaneChannel(const ImpOhmlaneChannel&) = delete;
  ImpOhmlaneChannel& operator=(const ImpOhmlaneChannel&) = delete;

  int32_t put_Enabled(bool enabled) override;
  int32_t get_Enabled(bool* enabled) override;
  int32_t put_Output(double resistance) override;
  int32_t get_Output(double* resistance) override;
  int32_t get_OverCurrent(bool* flag) override;
  int32_t get_OverVoltage(bool* flag) override;
  int32_t put_SwitchMode(int32_t mode) override;
  int32_t get_SwitchMode(int32_t* mode) override;
  int32_t put_BusConnection(bool connected) override;
  int32_t get_BusConnection(bool* connected) override;
  int32_t put_SenseConnection(bool connected) override;
  int32_t get_SenseConnection(bool* connected) override;

  // "CH" and the decimal index + 1.
  const std::string name;
  // The channel number on its module: the index modulo 100.
  const int32_t deviceChannel;

 private:
  ClientManager& manager();
  ImpOhmlaneState& state();
  std::string pathOf(const NodeEntry& entry, const char* leaf) const;
  [[noreturn]] void notOffered(const char* property);
  // A value that every TRP node gets by its command and every path node by
  // its leaf; a nonzero code is raised after the last node.
  template <class Value>
  void writeEverywhere(Value value, const trp_exchange::Command& command, const char* leaf);
  // A value read from every node, the last one answering; a nonzero code is
  // raised at once. `fromPath` converts the path node's value.
  template <class Value, class Convert>
  void readEverywhere(Value* out, const trp_exchange::Command& command, const char* leaf, Convert fromPath);
  // A fault flag: a TRP command per TRP node; path nodes do not offer it.
  void readFaultFlag(bool* out, uint32_t command, const char* property);
  // A connection: a boolean leaf per path node; TRP nodes do not offer it.
  void writeConnection(bool value, const char* leaf, const char* property);
  void readConnection(bool* out, const char* leaf, const char* property);

  ImpZrixInherent* core;
};
