// TRP node discovery: probing the slots of a host with the identify command
// and opening the session's TRP client with one index per module and one per
// host for its slot 0.
#include "comm/trp_discovery.h"

#include <algorithm>
#include <map>

#include "comm/client_manager.h"
#include "platform/text.h"

namespace {

// A line the TRP library cannot take (128 characters or more) would leave
// the connection indices out of step with the slots, so the host is refused.
void checkLine(const ClientManager& manager, const std::string& line, const char* failure) {
  if (line.size() >= static_cast<std::size_t>(TRP_LINE_SIZE)) throw manager.makeError(error_codes::internalError, failure);
}

bool accepted(const std::vector<int32_t>& ids, int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Closes the probing client however the probe ends.
struct ProbeGuard {
  ClientManager& manager;
  ~ProbeGuard() { manager.closeTrpClient(); }
};

constexpr const char* kProbeInitFailed = "TRP Client init failed";
constexpr const char* kSessionInitFailed = "TRP client init failed";

// Opens a probing client into the manager with one line per slot, and sends
// the identify command on every index: they all go out together with the
// first receive.
void openProbe(ClientManager& manager, const std::string& host, const std::vector<std::string>& slots) {
  TrpLineLists lines;
  for (const auto& slot : slots) {
    const std::string line = trpLineText(host, slot);
    checkLine(manager, line, kProbeInitFailed);
    lines.add(line);
  }
  if (trp_open(&manager.trp, 0, &lines.input, &lines.ok, &lines.failed) < 0) {
    manager.trp = nullptr;
    throw manager.makeError(error_codes::internalError, kProbeInitFailed);
  }
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) trp_send_command(manager.trp, i, kTrpIdentifyCommand, "");
}

// The identify reply of an index, preset as given: true when it is usable
// (a reply of the right shape whose status is not negative).
bool readIdentify(TrpClient* client, int index, int32_t& module) {
  int32_t status = 0;
  const int r = trp_receive_reply(client, &index, kTrpIdentifyReply, "%4 %4", &status, &module);
  return r >= 0 && (r == 0 || r == 2) && status >= 0;
}

}  // namespace

std::vector<std::string> ClientManager::scanTrpSlots(std::string host, std::vector<std::string> moduleIds) {
  closeTrpClient();
  const auto ids = acceptedModuleIds(moduleIds);
  std::vector<std::string> all;
  for (int slot = 0; slot < kTrpScanSlots; ++slot) all.push_back(std::to_string(slot));
  openProbe(*this, host, all);
  ProbeGuard guard{*this};
  std::vector<std::string> found;
  for (int j = 0; j < kTrpScanSlots; ++j) {
    int32_t module = -1;
    if (!readIdentify(trp, j, module) || module == kTrpEndOfSlots) break;
    if (accepted(ids, module)) found.push_back(all[static_cast<std::size_t>(j)]);
  }
  closeTrpClient();
  if (found.empty()) throw makeError(error_codes::noModules);
  return found;
}

void ClientManager::verifyTrpSlots(std::string host, std::vector<std::string> slots, std::vector<std::string> moduleIds) {
  closeTrpClient();
  if (slots.empty()) throw makeError(error_codes::noModules);
  const auto ids = acceptedModuleIds(moduleIds);
  openProbe(*this, host, slots);
  // A failed verification closes its probing client too: a retry must not
  // find it still open and lose it.
  ProbeGuard guard{*this};
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
    int32_t module = 0;
    if (!readIdentify(trp, i, module) || !accepted(ids, module)) throw makeError(error_codes::moduleNotAtSlot, "");
  }
}

void ClientManager::openTrpNodes(std::deque<std::string> hosts, std::deque<std::string> slotLists) {
  const bool simulated = sessionSimulate();
  if (hosts.empty() && !simulated) return;

  // One entry per host, in byte order of the host text; a repeated host
  // keeps its first slot list.
  std::map<std::string, std::string> work;
  if (simulated) {
    const auto& lists = sessionSlotLists();
    for (std::size_t i = 0; i < lists.size(); ++i) work.emplace("SIM" + std::to_string(i), lists[i]);
  } else {
    for (std::size_t i = 0; i < hosts.size(); ++i) work.emplace(hosts[i], i < slotLists.size() ? slotLists[i] : "");
  }

  const auto identification = simulated ? std::vector<std::string>{} : moduleIdentification();
  std::vector<std::pair<std::string, std::vector<std::string>>> hostSlots;
  for (const auto& [host, list] : work) {
    std::vector<std::string> slots;
    if (simulated) {
      slots = platform::splitAt(list, ',');
    } else if (!list.empty()) {
      slots = platform::splitAt(list, ',');
      verifyTrpSlots(host, slots, identification);
    } else {
      slots = scanTrpSlots(host, identification);
    }
    hostSlots.emplace_back(host, std::move(slots));
  }

  TrpLineLists lines;
  int32_t k = 0;
  for (const auto& [host, slots] : hostSlots) {
    std::vector<std::string> hostNodes;
    for (const auto& slot : slots) {
      const std::string line = trpLineText(host, slot);
      checkLine(*this, line, kSessionInitFailed);
      lines.add(line);
      const std::string path = trpNodePath(host, slot);
      trpNodes.emplace(path, slot);
      trpIndex.emplace(path, k);
      ++k;
      nodes.push_back(path);
      hostNodes.push_back(path);
    }
    const std::string platformLine = trpLineText(host, "0");
    checkLine(*this, platformLine, kSessionInitFailed);
    lines.add(platformLine);
    for (const auto& path : hostNodes) trpPlatformIndex.emplace(path, k);
    ++k;
  }

  closeTrpClient();
  const int32_t flags = simulated ? (TRP_FLAG_NO_LINES | TRP_FLAG_SIMULATE | TRP_FLAG_SKIP_UNEXPECTED)
                                  : TRP_FLAG_SKIP_UNEXPECTED;
  if (trp_open(&trp, flags, &lines.input, &lines.ok, &lines.failed) < 0) {
    trp = nullptr;
    throw makeError(error_codes::internalError, kSessionInitFailed);
  }
  if (lines.failedCount() > 0) throw makeError(error_codes::internalError, "Guaranteed-right list of OK nodes was wrong");
}
