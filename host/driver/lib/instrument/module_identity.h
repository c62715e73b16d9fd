#pragma once
// What the identity and platform capabilities share: the TRP modules of a
// session in node order, the decimal node-id keys of their JSON results, the
// JSON result document, and the identity (0x7FFF0005) and firmware (1)
// exchanges, whose texts the TRP library allocates and these helpers free.
#include <jansson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/client_manager.h"
#include "zelm/json_path.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"

namespace module_identity {

inline constexpr uint32_t kIdentityCommand = 0x7FFF0005u;  // "%4 %a1 %a1": status, serial number, model
inline constexpr uint32_t kFirmwareCommand = 1u;           // "%4 %a1": status, version

// The InternalException 0x80044050 with its text.
InternalException inconsistentSlots(const ImpZrixInherent& core);

// The decimal text of the node's id; 0x80044050 for a node without a record.
std::string nodeIdKey(const ImpZrixInherent& core, const ClientManager& manager, const std::string& node);

using JsonDocument = ::JsonDocument;
// A new empty object; std::bad_alloc when none can be made.
JsonDocument newJsonObject();
// The document's text (members in the order set).
std::string dumpJson(const JsonDocument& document);

// One identity or firmware exchange with one TRP module.
struct TextReply {
  int32_t code = 0;     // the node's code (0: success)
  bool values = false;  // the reply carried its values (a successful exchange may carry none)
  std::string first;    // serial number, or version text
  std::string second;   // model text (identity only)
};
TextReply askIdentity(ClientManager& manager, int32_t connection);
TextReply askFirmware(ClientManager& manager, int32_t connection);

}  // namespace module_identity
