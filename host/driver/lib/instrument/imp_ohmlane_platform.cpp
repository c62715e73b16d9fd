/*
 * Reports the serial numbers and hardware revisions of the session's modules and opens or closes
 * the call log file. Both getters take the card values from one group read and then go through the
 * TRP modules in node order; serials become a comma-separated text, revisions a JSON object keyed
 * by node id. They and CloseLogFile run inside an OperationFrame, while OpenLogFile does its own
 * locking, session check and failure handling.
 */
#include "instrument/imp_ohmlane_platform.h"

#include <mutex>

#include "comm/client_manager.h"
#include "zelm/json_path.h"
#include "zelm/zelm_object.h"
#include "instrument/module_identity.h"
#include "instrument/trp_exchange.h"
#include "session/operation_frame.h"

namespace {

using module_identity::JsonDocument;

const OperationTraits kGetSerialNumber{"ImpOhmlanePlatform::get_SerialNumber", FrameVariant::property, "SerialNumber",
                                       true};
const OperationTraits kGetHardwareRevision{"ImpOhmlanePlatform::get_InstrumentHardwareRevision", FrameVariant::property,
                                           "InstrumentHardwareRevision", true};
const OperationTraits kOpenLogFile{"ImpOhmlanePlatform::OpenLogFile", FrameVariant::generic, "", true};
const OperationTraits kCloseLogFile{"ImpOhmlanePlatform::CloseLogFile", FrameVariant::generic, "", true};

// Entered for every TRP module in the hardware revision object; no command is sent to ask for the
// value.
const char* const kNotQueried = "Cannot query from instrument";
const char* const kSimulating = "Not available while simulating";

// The member `key` of the object becomes the text. The key is taken as it
// is: a component name is never read as a path.
void setTextMember(const JsonDocument& object, const std::string& key, const std::string& text) {
  // json_stringn returns null for text that is not valid UTF-8, and the member is then left out.
  // The setter takes over the reference to the new value, so it is not released here.
  if (json_t* value = json_stringn(text.data(), text.size()))
    json_object_setn_new(object.get(), key.data(), key.size(), value);
}

}  // namespace

ImpOhmlanePlatform::ImpOhmlanePlatform(ImpZrixInherent* sessionCore) : core(sessionCore) {
  SerialNumber.bind(this, &LibOhmlanePlatform::get_SerialNumber);
  InstrumentHardwareRevision.bind(this, &LibOhmlanePlatform::get_InstrumentHardwareRevision);
}

ClientManager& ImpOhmlanePlatform::manager() { return *core->getClientManager(); }

// Cards with serials A and B and a TRP module with serial C give "A,B,C".
int32_t ImpOhmlanePlatform::get_SerialNumber(std::string& text) {
  OperationFrame(*core, kGetSerialNumber).run([&] {
    ClientManager& m = manager();
    std::string serials;
    if (m.hasCards()) {
      ClientManager::Values values;
      m.getGroup(nodesGroup, "common/serial", values);
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) serials += ",";
        serials += values[i].stringValue();
      }
    }
    // Keeps the code of the last TRP module that failed. The walk goes on past a failure, so the
    // remaining modules are still asked, and the code is reported once after the loop.
    int32_t carried = 0;
    const trp_exchange::Call call(m);
    for (const auto& entry : m.trpNodesInOrder()) {
      const module_identity::TextReply reply = module_identity::askIdentity(m, entry.second);
      if (reply.code != 0) {
        carried = reply.code;
        continue;
      }
      // A comma is added only when there is text before it, so a session without cards does not
      // start with one. A module that failed adds neither serial nor comma.
      if (!serials.empty()) serials += ",";
      serials += reply.first;
    }
    if (carried != 0) core->getErrorManager().report(carried);
    text = serials;
  });
  return 0;
}

int32_t ImpOhmlanePlatform::get_InstrumentHardwareRevision(std::string& text) {
  OperationFrame(*core, kGetHardwareRevision).run([&] {
    // Decided before any module is read; the result is then this plain text instead of a JSON
    // object.
    if (core->getOptions().simulate) {
      text = kSimulating;
      return;
    }
    ClientManager& m = manager();
    const JsonDocument document = module_identity::newJsonObject();
    if (m.hasCards()) {
      ClientManager::Values values;
      m.getGroup(m.commonGroup, "hardware_revision", values);
      // The path-based nodes come first in the node list, in group order.
      for (size_t i = 0; i < values.size(); ++i) {
        // Value i belongs to node i, so the bound has to be checked before the node list is
        // indexed.
        if (i >= m.nodes.size()) throw module_identity::inconsistentSlots(*core);
        const std::string key = module_identity::nodeIdKey(*core, m, m.nodes[i]);
        const zelm::Object& value = values[i];
        if (value.type() == zelm::Object::STRING) {
          jsonSetPath(document.get(), key, value.stringValue());
        } else if (value.type() == zelm::Object::OBJECT) {
          // A card may report several components instead of one text. They become a nested object
          // under the card's key, and each component must itself be a string.
          JsonDocument components = module_identity::newJsonObject();
          for (const auto& [name, component] : value.members()) {
            if (component.type() != zelm::Object::STRING) throw module_identity::inconsistentSlots(*core);
            setTextMember(components, name, component.stringValue());
          }
          // json_object_setn_new takes over the reference, so release() gives it up here;
          // otherwise the nested object would be freed twice.
          json_object_setn_new(document.get(), key.data(), key.size(), components.release());
        } else {
          throw module_identity::inconsistentSlots(*core);
        }
      }
    }
    for (const auto& entry : m.trpNodesInOrder())
      jsonSetPath(document.get(), module_identity::nodeIdKey(*core, m, entry.first), kNotQueried);
    text = module_identity::dumpJson(document);
  });
  return 0;
}

int32_t ImpOhmlanePlatform::OpenLogFile(std::string fileName, std::string accessMode) {
  // The frame's steps, but the call line comes last: it is the first line of
  // the log this call opens.
  std::unique_lock<std::recursive_mutex> lock(core->sessionMutex());
  try {
    // Inside the try block, so that a refusal because of a closed session also goes through
    // raiseFailure under this operation's name.
    if (!core->isInitialized()) refuseClosedSession(*core);
    FunctionLogger& log = core->getCallLog();
    log.openFile(fileName, accessMode);
    // The parameters are handed over before logCall, and all three calls need the file that
    // openFile has just opened.
    log.addParameter("fileName", fileName);
    log.addParameter("accessMode", accessMode);
    log.logCall(kOpenLogFile.logName);
  } catch (...) {
    raiseFailure(*core, kOpenLogFile, std::current_exception());
  }
  // Placed after the try block, so an error raised here does not pass through raiseFailure. The
  // session lock is still held and is released on return.
  core->getErrorManager().checkThreadErrors();
  return 0;
}

// The ordinary frame is enough here, because the file is closed by the operation itself and no log
// line has to follow it.
int32_t ImpOhmlanePlatform::CloseLogFile() {
  OperationFrame(*core, kCloseLogFile).run([&] { core->getCallLog().closeFile(); });
  return 0;
}
