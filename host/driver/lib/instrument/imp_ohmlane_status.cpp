// Module status and relay odometers of the instrument object: the
// backplane failsafe flag and the over-temperature mask (TRP modules only,
// OR-ed over all modules) and the odometer counts of named relays (TRP
// modules by their relay names and counts, cards by their "dcf" mapping and
// odometer paths).
#include <string>
#include <tuple>
#include <vector>

#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "instrument/imp_ohmlane.h"
#include "instrument/relay_counts.h"
#include "instrument/trp_exchange.h"
#include "instrument/trp_received.h"
#include "instrument/trp_node_walk.h"
#include "errors/error_codes.h"
#include "platform/text.h"
#include "session/operation_frame.h"

namespace {

const OperationTraits kGetOdometers{"ImpOhmlane::GetOdometers", FrameVariant::generic, "", true};
const OperationTraits kGetBackplaneFailsafe{"ImpOhmlane::get_BackplaneFailsafe", FrameVariant::generic, "", true};
const OperationTraits kGetOverTemperature{"ImpOhmlane::get_OverTemperature", FrameVariant::generic, "", true};

using trp_exchange::Command;
constexpr Command kTrpFailsafe{status_commands::backplaneFailsafe, "", "%4 %1"};
constexpr Command kTrpOverTemperature{status_commands::overTemperature, "", "%4 %4"};
constexpr Command kTrpRelayNames{status_commands::relayNames, "", "%4 %a1"};
constexpr Command kTrpRelayCounts{status_commands::relayCounts, "", "%4 %a4"};

// The odometers of one TRP module: its relay names, then their counts. The
// module's code is the first nonzero of the second reply, the second send,
// the first reply and the first send; a positive (warning) code does not
// fail the lookup, which decides instead.
int32_t odometersOverTrp(ClientManager& manager, const NodeEntry& entry, const std::string& relayList,
                         std::vector<int32_t>& results) {
  TrpReceived<uint8_t> names;
  TrpReceived<int32_t> counts;
  const auto first = trp_exchange::exchange(manager, entry.connection, kTrpRelayNames, std::tuple<>(),
                                            std::tuple(&names.count, &names.data));
  const auto second = trp_exchange::exchange(manager, entry.connection, kTrpRelayCounts, std::tuple<>(),
                                             std::tuple(&counts.count, &counts.data));
  int32_t code = second.code != 0 ? second.code : first.code;
  if (code < 0) return code;

  RelayCountTable table;
  const bool arrived = first.replyResult == kTrpRelayNames.replyItems && second.replyResult == kTrpRelayCounts.replyItems;
  if (arrived) BuildRelayCountTable(names.text(), counts.data, counts.data != nullptr ? counts.count : 0, table);
  return CollectRelayCounts(relayList, table, results);
}

// The odometers of one card: its "dcf" document maps relay names to the
// indexes of its odometer paths. Every requested name is looked up before
// the card fails with 0x80047065 for the names it does not know, or whose
// mapping is no valid index (such a name is not read).
int32_t odometersByPath(ClientManager& manager, const NodeEntry& entry, const std::string& relayList,
                        std::vector<int32_t>& results) {
  zelm::Object dcf;
  manager.get(entry.path + "dcf", dcf);
  const RelayIndexTable mapping(dcf.asString());

  bool unknown = false;
  for (const std::string& piece : platform::splitAt(relayList, ',')) {
    const std::string_view name = platform::trimBlanks(piece);
    if (name.empty()) continue;
    const int32_t index = mapping.indexOf(std::string(name));
    if (index < 0) {
      unknown = true;
      continue;
    }
    zelm::Object count;
    manager.get(entry.path + "odometers/" + std::to_string(index), count);
    results.push_back(static_cast<int32_t>(count.asInteger()));
  }
  return unknown ? error_codes::unknownSelectorName : 0;
}

}  // namespace

int32_t ImpOhmlane::GetOdometers(const std::string& relayList, std::vector<int32_t>& counts) {
  OperationFrame(*this, kGetOdometers).run([&] {
    ClientManager& manager = *getClientManager();
    const trp_exchange::Call call(manager);
    std::vector<int32_t> results;
    for (const NodeEntry& entry : sessionState->nodeEntries) {
      const int32_t code = entry.kind == NODE_KIND_TRP ? odometersOverTrp(manager, entry, relayList, results)
                                                       : odometersByPath(manager, entry, relayList, results);
      if (code == 0 || entry.kind != NODE_KIND_TRP) counts = results;
      if (code != 0) getErrorManager().report(code);
    }
  });
  return 0;
}

int32_t ImpOhmlane::get_BackplaneFailsafe(bool* flag) {
  OperationFrame(*this, kGetBackplaneFailsafe).run([&] {
    bool asserted = false;
    if (flag != nullptr) *flag = false;
    trp_node_walk::readEvery<uint8_t>(*this, "BackplaneFailsafe", kTrpFailsafe, [&](uint8_t byte) {
      asserted = asserted || byte != 0;
      if (flag != nullptr) *flag = asserted;
    });
  });
  return 0;
}

int32_t ImpOhmlane::get_OverTemperature(int32_t* mask) {
  OperationFrame(*this, kGetOverTemperature).run([&] {
    int32_t sensors = 0;
    if (mask != nullptr) *mask = 0;
    trp_node_walk::readEvery<int32_t>(*this, "OverTemperature", kTrpOverTemperature, [&](int32_t word) {
      sensors |= word;
      if (mask != nullptr) *mask = sensors;
    });
  });
  return 0;
}
