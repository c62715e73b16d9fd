#pragma once
// Walks over the session's node entries for the properties that only TRP
// modules offer: every entry in node order gets one command; an entry
// reached by path fails the walk with 0x80047012 and the property's name,
// and so does the first nonzero node code (raised through the ErrorManager,
// warnings included). Entries before the failing one have been served,
// later ones are not touched.
#include <cstdint>
#include <tuple>

#include "comm/client_manager.h"
#include "instrument/imp_ohmlane_state.h"
#include "instrument/trp_exchange.h"
#include "session/imp_zrix_inherent.h"

namespace trp_node_walk {

// The InternalException 0x80047012 of a property the node does not offer.
[[noreturn]] void refuseProperty(ImpZrixInherent& core, const char* property);

// Sends the request values to every module; their replies carry the status
// alone.
template <class... Request>
void writeEvery(ImpZrixInherent& core, const char* property, const trp_exchange::Command& command,
                std::tuple<Request*...> request) {
  const trp_exchange::Call call(*core.getClientManager());
  for (const NodeEntry& entry : static_cast<ImpOhmlaneState&>(core.getState()).nodeEntries) {
    if (entry.kind != NODE_KIND_TRP) refuseProperty(core, property);
    const auto outcome = trp_exchange::exchange(*core.getClientManager(), entry.connection, command, request,
                                                std::tuple<>());
    if (outcome.code != 0) core.getErrorManager().report(outcome.code);
  }
}

// Reads one word (preset to 0) from every module and hands each word of a
// reply that carried its values to `take`, before the node's code is looked
// at.
template <class Word, class Take>
void readEvery(ImpZrixInherent& core, const char* property, const trp_exchange::Command& command, Take take) {
  const trp_exchange::Call call(*core.getClientManager());
  for (const NodeEntry& entry : static_cast<ImpOhmlaneState&>(core.getState()).nodeEntries) {
    if (entry.kind != NODE_KIND_TRP) refuseProperty(core, property);
    Word word{};
    const auto outcome = trp_exchange::exchange(*core.getClientManager(), entry.connection, command, std::tuple<>(),
                                                std::tuple(&word));
    if (outcome.replyResult == command.replyItems) take(word);
    if (outcome.code != 0) core.getErrorManager().report(outcome.code);
  }
}

}  // namespace trp_node_walk
