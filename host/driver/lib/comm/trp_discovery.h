#pragma once
// Helpers of TRP node discovery: node paths and connection lines of TRP
// modules, the identify exchange and the module ids it accepts. The probes
// and the opening of the session's TRP nodes are operations of
// ClientManager (comm/client_manager.h).
#include <cstdint>
#include <string>
#include <vector>

#include "trp/trp.h"

// Identify: an empty request; the reply carries "%4 %4", a status and the
// module id of the slot (-2 ends a scan of all slots).
inline constexpr uint32_t kTrpIdentifyCommand = 0x7FFF0003u;
inline constexpr uint32_t kTrpIdentifyReply = 0x8000FFFCu;
inline constexpr int32_t kTrpEndOfSlots = -2;
// Slots probed by a scan: 0 to 254.
inline constexpr int kTrpScanSlots = 255;

// Host, "/", slot text and "/", with "//" made "/": "10.0.0.5" and "3" give
// "10.0.0.5/3/".
std::string trpNodePath(const std::string& host, const std::string& slot);

// The trp_open line of a slot of a host: host, " 7117 ", slot text.
std::string trpLineText(const std::string& host, const std::string& slot);

// The entries of a module identification that read completely as a decimal
// int32 with an optional sign; the others are skipped.
std::vector<int32_t> acceptedModuleIds(const std::vector<std::string>& identification);

// The three line lists of one trp_open call; every record is freed with it.
class TrpLineLists {
 public:
  TrpLineLists() = default;
  ~TrpLineLists();
  TrpLineLists(const TrpLineLists&) = delete;
  TrpLineLists& operator=(const TrpLineLists&) = delete;

  void add(const std::string& text);
  std::size_t failedCount() const;

  TrpLineList input;
  TrpLineList ok;
  TrpLineList failed;
};
