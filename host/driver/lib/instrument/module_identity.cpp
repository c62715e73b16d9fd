/*
 * Asks a module for its identity or firmware texts and supplies the JSON pieces for results keyed
 * by node id. Both ask functions take one path: TrpReceived locals hold the arrays, the exchange
 * settles the code, and the texts are copied into the TextReply before the locals free the arrays.
 */
#include "instrument/module_identity.h"

#include <new>
#include <tuple>

#include "zelm/json_path.h"
#include "trp/trp.h"
#include "instrument/trp_exchange.h"
#include "instrument/trp_received.h"

namespace module_identity {

namespace {

// The status counts as one reply item and each text as two, its length and its data, so this reply
// has five items and the firmware reply three.
constexpr trp_exchange::Command kIdentity{kIdentityCommand, "", "%4 %a1 %a1"};
constexpr trp_exchange::Command kFirmware{kFirmwareCommand, "", "%4 %a1"};

}  // namespace

InternalException inconsistentSlots(const ImpZrixInherent& core) {
  return InternalException(error_codes::notConsistent, core.getErrorManager().getMessage(error_codes::notConsistent));
}

std::string nodeIdKey(const ImpZrixInherent& core, const ClientManager& manager, const std::string& node) {
  const auto info = manager.nodeInfo.find(node);
  if (info == manager.nodeInfo.end()) throw inconsistentSlots(core);
  return std::to_string(info->second.id);
}

JsonDocument newJsonObject() {
  JsonDocument document(json_object());
  if (!document) throw std::bad_alloc();
  return document;
}

std::string dumpJson(const JsonDocument& document) {
  std::string text;
  jsonDump(document.get(), text);
  return text;
}

TextReply askIdentity(ClientManager& manager, int32_t connection) {
  TrpReceived<char> first;
  TrpReceived<char> second;
  const auto outcome = trp_exchange::exchange(manager, connection, kIdentity, std::tuple<>(),
                                              std::tuple(&first.count, &first.data, &second.count, &second.data));
  TextReply reply;
  reply.code = outcome.code;
  // A reply result of 0 can still leave the code at 0; values is then false and both texts stay
  // empty, which tells a missing text from an empty one.
  reply.values = outcome.replyResult == kIdentity.replyItems;
  if (reply.code == 0) {
    reply.first = first.text();
    reply.second = second.text();
  }
  return reply;
}

TextReply askFirmware(ClientManager& manager, int32_t connection) {
  TrpReceived<char> version;
  const auto outcome = trp_exchange::exchange(manager, connection, kFirmware, std::tuple<>(),
                                              std::tuple(&version.count, &version.data));
  TextReply reply;
  reply.code = outcome.code;
  reply.values = outcome.replyResult == kFirmware.replyItems;
  if (reply.code == 0) reply.first = version.text();
  return reply;
}

}  // namespace module_identity
