#include "instrument/imp_ohmlane_identity.h"

#include "comm/client_manager.h"
#include "zelm/json_path.h"
#include "zelm/zelm_object.h"
#include "instrument/imp_ohmlane_state.h"
#include "instrument/module_identity.h"
#include "instrument/trp_exchange.h"
#include "session/operation_frame.h"

namespace {

using module_identity::JsonDocument;
using module_identity::TextReply;

constexpr OperationTraits instrumentGetter(const char* logName) {
  return OperationTraits{logName, FrameVariant::generic, "", true};
}

const OperationTraits kGetManufacturer = instrumentGetter("ImpOhmlaneIdentity::get_InstrumentManufacturer");
const OperationTraits kGetModel = instrumentGetter("ImpOhmlaneIdentity::get_InstrumentModel");
const OperationTraits kGetFirmwareRevision = instrumentGetter("ImpOhmlaneIdentity::get_InstrumentFirmwareRevision");

// One read of the leaf below every card's "common/": the k-th value belongs
// to the k-th node (the card nodes come first), keyed by its node id. More
// values than nodes, or a value that is not a string, is 0x80044050.
void cardWalk(const ImpZrixInherent& core, ClientManager& manager, const char* leaf, const JsonDocument& document) {
  ClientManager::Values values;
  manager.getGroup(manager.commonGroup, leaf, values);
  for (size_t k = 0; k < values.size(); ++k) {
    if (k >= manager.nodes.size() || values[k].type() != zelm::Object::STRING)
      throw module_identity::inconsistentSlots(core);
    jsonSetPath(document.get(), module_identity::nodeIdKey(core, manager, manager.nodes[k]), values[k].stringValue());
  }
}

// One exchange with every TRP module in node order. A module that fails adds
// nothing and the walk goes on; the code of the last one that failed is
// returned (0 when none did). A successful reply without values adds nothing.
template <class Ask, class OnReply>
int32_t trpWalk(ClientManager& manager, Ask ask, OnReply onReply) {
  const trp_exchange::Call call(manager);
  int32_t failed = 0;
  for (const auto& [node, connection] : manager.trpNodesInOrder()) {
    const TextReply reply = ask(manager, connection);
    if (reply.code != 0) {
      failed = reply.code;
      continue;
    }
    if (reply.values) onReply(node, reply);
  }
  return failed;
}

}  // namespace

ImpOhmlaneIdentity::ImpOhmlaneIdentity(ImpZrixInherent* sessionCore) : ImpZrixInherentCapabilityIdentity(sessionCore) {}

ClientManager& ImpOhmlaneIdentity::manager() { return *core->getClientManager(); }

int32_t ImpOhmlaneIdentity::get_InstrumentManufacturer(std::string& value) {
  OperationFrame(*core, kGetManufacturer).run([&] {
    const auto& state = static_cast<const ImpOhmlaneState&>(core->getState());
    ClientManager& m = manager();
    if (!m.hasCards()) {
      value = state.vendor;
      return;
    }
    const JsonDocument document = module_identity::newJsonObject();
    cardWalk(*core, m, "vendor", document);
    for (const auto& entry : m.trpNodesInOrder())
      jsonSetPath(document.get(), module_identity::nodeIdKey(*core, m, entry.first), state.vendor);
    value = module_identity::dumpJson(document);
  });
  return 0;
}

int32_t ImpOhmlaneIdentity::get_InstrumentModel(std::string& value) {
  OperationFrame(*core, kGetModel).run([&] {
    ClientManager& m = manager();
    if (!m.hasCards()) {
      value = static_cast<const ImpOhmlaneState&>(core->getState()).defaultModel;
      return;
    }
    const JsonDocument document = module_identity::newJsonObject();
    cardWalk(*core, m, "model", document);
    // A TRP module names its own model in the second text of its identity
    // reply; the first is its serial number.
    const int32_t failed =
        trpWalk(m, module_identity::askIdentity, [&](const std::string& node, const TextReply& reply) {
          jsonSetPath(document.get(), module_identity::nodeIdKey(*core, m, node), reply.second);
        });
    if (failed != 0) core->getErrorManager().report(failed);
    value = module_identity::dumpJson(document);
  });
  return 0;
}

int32_t ImpOhmlaneIdentity::get_InstrumentFirmwareRevision(std::string& value) {
  OperationFrame(*core, kGetFirmwareRevision).run([&] {
    ClientManager& m = manager();
    const bool cards = m.hasCards();
    const JsonDocument document = module_identity::newJsonObject();
    if (cards) cardWalk(*core, m, "version", document);
    std::string plain;
    const int32_t failed =
        trpWalk(m, module_identity::askFirmware, [&](const std::string& node, const TextReply& reply) {
          jsonSetPath(document.get(), module_identity::nodeIdKey(*core, m, node), reply.first);
          plain += reply.first;
        });
    if (failed != 0) core->getErrorManager().report(failed);
    value = !cards && m.trpNodesInOrder().size() <= 1 ? plain : module_identity::dumpJson(document);
  });
  return 0;
}

std::string ImpOhmlaneIdentity::DriverDescription() {
  return "Software driver to interface with QTL Instruments Ohmlane instruments";
}

std::string ImpOhmlaneIdentity::DriverSupportedInstrumentModels() {
  return "tr3300-5500, PQM-2104, PQM-2105, PQM-2106, PQM-2107, PQM-2114, PQM-2115, PQM-2116";
}

std::string ImpOhmlaneIdentity::DriverIdentifier() { return "ZrixOhmlane"; }

std::string ImpOhmlaneIdentity::DriverRevision() { return "4.2.6.0"; }

std::string ImpOhmlaneIdentity::DriverVendor() { return "QTL Instruments Corporation"; }

std::string ImpOhmlaneIdentity::DriverGroupCapabilities() { return std::string(); }

int32_t ImpOhmlaneIdentity::DriverSpecificationMajorVersion() { return 0; }

int32_t ImpOhmlaneIdentity::DriverSpecificationMinorVersion() { return 0; }
