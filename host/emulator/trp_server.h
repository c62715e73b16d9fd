#pragma once
// The emulator's TRP server: one listening socket on <address>:7117 serving
// a tr3300-5500 module in each configured slot and the platform in slot 0,
// with faults that tests switch on to make it misbehave.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/host.h"
#include "emulator/trp_module.h"

namespace emulator {

namespace detail {
struct TrpServerState;
}

// Misbehaviour for the replies it matches. The first matching fault applies.
struct TrpFault {
  enum class Kind {
    Silent,          // no reply at all
    Delay,           // reply after `pause`
    Drip,            // reply one byte at a time, `pause` between bytes
    CloseMidFrame,   // send the header frame and half the payload, then close
    WrongMarker,     // reply marker off by 0x0100
    WrongFrameMark,  // first byte of the reply header frame 0xB7
    OtherSlot,       // both reply frames carry `otherSlot`
    ShortPayload,    // `shortBy` bytes cut from the end of the payload
    OversizedCount,  // the first array count of the payload becomes `count`
    NoPayload,       // header flags 0 and no payload frame: an acknowledgement without values
    StatusOnly,      // the payload frame holds the status word alone
    Status,          // status word `status` instead of the module's
    OutOfOrder,      // reply held back and sent after the next reply
    Flood,           // instead of the reply, unexpected replies every `pause` until the peer leaves
  };
  Kind kind = Kind::Silent;
  int slot = -1;                    // slot of the command; -1: any
  std::optional<uint32_t> command;  // command code; empty: any
  int times = -1;                   // replies it applies to; -1: no limit

  std::chrono::milliseconds pause{0};
  int otherSlot = 0;
  int shortBy = 1;
  int32_t count = 0x7FFFFFF0;
  int32_t status = 0;
};

// One command as the server received it.
struct TrpCommandRecord {
  int slot = 0;
  uint32_t command = 0;
  std::vector<uint8_t> payload;
  bool markerOk = true;
  uint64_t connection = 0;  // number of the connection it came on, from 1
};

struct TrpServerStats {
  uint64_t acceptedConnections = 0;
  unsigned openConnections = 0;
  uint64_t commands = 0;
  uint64_t markerErrors = 0;
  uint64_t badFrames = 0;  // frames that broke the protocol (the connection was closed)
};

class TrpServer {
 public:
  TrpServer(std::string address, std::vector<int> slots, uint16_t port = kTrpPort);
  explicit TrpServer(const Host& host) : TrpServer(host.address, host.trpSlots, host.trpPort) {}
  ~TrpServer();
  TrpServer(const TrpServer&) = delete;
  TrpServer& operator=(const TrpServer&) = delete;

  // Binds and serves on its own threads. Throws std::runtime_error when the
  // address cannot be bound.
  void start();
  // Closes every connection and joins the threads. Safe to call twice.
  void stop();

  const std::string& address() const;
  uint16_t port() const;

  void addFault(TrpFault fault);
  void clearFaults();
  // Closes the listening socket (connects are refused) or opens it again.
  void setRefuseConnections(bool refuse);

  // A copy of the state of the module in a slot; throws std::out_of_range
  // for a slot without module.
  TrpModuleState module(int slot) const;
  void updateModule(int slot, const std::function<void(TrpModuleState&)>& change);
  TrpPlatformState platform() const;

  TrpServerStats stats() const;
  std::vector<TrpCommandRecord> commands() const;
  void clearCommands();

 private:
  std::unique_ptr<detail::TrpServerState> impl;
};

}  // namespace emulator
