#include "session/imp_zrix_inherent_capability_utility.h"

#include <array>

#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"
#include "session/operation_frame.h"

namespace {

const OperationTraits kDisable{"ImpZrixInherentCapabilityUtility::Disable", FrameVariant::generic, "", false};
const OperationTraits kErrorQuery{"ImpZrixInherentCapabilityUtility::ErrorQuery", FrameVariant::methodWithoutStatusTest,
                                  "ErrorQuery", true};
const OperationTraits kLockObject{"ImpZrixInherentCapabilityUtility::LockObject", FrameVariant::generic, "", true};
const OperationTraits kReset{"ImpZrixInherentCapabilityUtility::Reset", FrameVariant::generic, "", true};
const OperationTraits kResetWithDefaults{"ImpZrixInherentCapabilityUtility::ResetWithDefaults", FrameVariant::generic,
                                         "", true};
const OperationTraits kSelfTest{"ImpZrixInherentCapabilityUtility::SelfTest", FrameVariant::generic, "", true};
const OperationTraits kUnlockObject{"ImpZrixInherentCapabilityUtility::UnlockObject", FrameVariant::generic, "", true};

// Object locking is not offered: an open session refuses it with the
// operation's own name in the message.
[[noreturn]] void refuseObjectLock(ImpZrixInherent& core, const OperationTraits& traits) {
  ErrorManager& errors = core.getErrorManager();
  throw InternalException(error_codes::methodNotSupported, errors.getMessage(error_codes::methodNotSupported, traits.logName));
}

// The code of a queue entry: its integer member "error_code", or nothing
// when the entry is not an object or has no such integer.
bool entryCode(const zelm::Object& entry, int32_t& code) {
  if (entry.type() != zelm::Object::OBJECT) return false;
  const auto& members = entry.members();
  const auto found = members.find("error_code");
  if (found == members.end() || found->second.type() != zelm::Object::INTEGER) return false;
  code = found->second.asInt();
  return true;
}

// The first five message arguments of a queue entry. All empty when "args"
// is missing or not an array, or when one of the elements used is not a
// string; elements after the fifth are ignored.
std::array<std::string, 5> entryArguments(const zelm::Object& entry) {
  std::array<std::string, 5> args;
  const auto& members = entry.members();
  const auto found = members.find("args");
  if (found == members.end() || found->second.type() != zelm::Object::ARRAY) return args;
  const auto& elements = found->second.elements();
  for (size_t i = 0; i < args.size() && i < elements.size(); ++i) {
    if (elements[i].type() != zelm::Object::STRING) return {};
    args[i] = elements[i].stringValue();
  }
  return args;
}

}  // namespace

ImpZrixInherentCapabilityUtility::ImpZrixInherentCapabilityUtility(ImpZrixInherent* sessionCore) : core(sessionCore) {}

ImpZrixInherentCapabilityUtility::~ImpZrixInherentCapabilityUtility() = default;

int32_t ImpZrixInherentCapabilityUtility::Disable() {
  OperationFrame(*core, kDisable).runUnchecked([] {});
  return 0;
}

int32_t ImpZrixInherentCapabilityUtility::ErrorQuery(int32_t* code, std::string* message) {
  // The frame without its end-of-call check: the query is how a caller
  // drains the queued errors, so it must not fail because errors are queued.
  std::unique_lock<std::recursive_mutex> session(core->sessionMutex());
  core->getCallLog().logCall(kErrorQuery.logName);
  try {
    if (!core->isInitialized()) refuseClosedSession(*core);
    int32_t queried = 0;
    std::string text;
    QueryNextError(&queried, &text);
    if (code != nullptr) *code = queried;
    if (message != nullptr) *message = std::move(text);
  } catch (...) {
    raiseFailure(*core, kErrorQuery, std::current_exception());
  }
  return 0;
}

int32_t ImpZrixInherentCapabilityUtility::LockObject() {
  OperationFrame(*core, kLockObject).run([&] { refuseObjectLock(*core, kLockObject); });
  return 0;
}

int32_t ImpZrixInherentCapabilityUtility::UnlockObject() {
  OperationFrame(*core, kUnlockObject).run([&] { refuseObjectLock(*core, kUnlockObject); });
  return 0;
}

int32_t ImpZrixInherentCapabilityUtility::Reset() {
  OperationFrame(*core, kReset).run([&] {
    ResetInstrument();
    core->getErrorManager().clear();
  });
  return 0;
}

int32_t ImpZrixInherentCapabilityUtility::ResetWithDefaults() {
  OperationFrame(*core, kResetWithDefaults).run([&] {
    SessionOptions& options = core->getOptions();
    options.restoreDefaults();
    if (ClientManager* manager = core->getClientManager()) options.simulate = manager->simulate;
    ResetInstrument();
    ApplyDefaultSetup();
  });
  return 0;
}

int32_t ImpZrixInherentCapabilityUtility::SelfTest(int32_t* result, std::string* message) {
  OperationFrame(*core, kSelfTest).run([&] {
    if (result != nullptr) *result = 0;
    if (message != nullptr) *message = "Self Test Passed.";
  });
  return 0;
}

void ImpZrixInherentCapabilityUtility::ApplyDefaultSetup() {}

int32_t ImpZrixInherentCapabilityUtility::NodeIndex() {
  std::lock_guard<std::mutex> lock(queryMutex);
  return nodeIndex;
}

void ImpZrixInherentCapabilityUtility::QueryNextError(int32_t* code, std::string* message) {
  ErrorManager& errors = core->getErrorManager();
  int32_t found = 0;
  std::string text = errors.getMessage(error_codes::success);
  auto deliver = [&] {
    if (code != nullptr) *code = found;
    if (message != nullptr) *message = text;
  };

  // The driver's own queues come first. The ErrorManager takes and releases
  // its lock here, before queryMutex, so the two are never held together.
  errors.popError(found, text);
  if (found != 0) return deliver();

  ClientManager* manager = core->getClientManager();
  if (manager == nullptr) return deliver();

  std::lock_guard<std::mutex> lock(queryMutex);
  const auto& nodes = manager->nodes;
  if (nodes.empty()) return deliver();
  // A position saved by an earlier session with more nodes starts over at
  // the first node.
  if (nodeIndex < 0 || static_cast<size_t>(nodeIndex) >= nodes.size()) nodeIndex = 0;
  const int32_t start = nodeIndex;
  do {
    const std::string& node = nodes[static_cast<size_t>(nodeIndex)];
    if (manager->isTrpNode(node)) {
      AdvanceNodeIndex();
      continue;
    }
    zelm::Object count;
    manager->get(node + "common/error_queue/count", count);
    if (count.asInt() <= 0) {
      AdvanceNodeIndex();
      continue;
    }
    zelm::Object entry;
    manager->get(node + "common/error_queue/next_entry", entry);
    if (!entryCode(entry, found)) {
      found = error_codes::unexpectedResponse;
      text = errors.getMessage(found);
    } else {
      const auto args = entryArguments(entry);
      text = errors.getMessage(found, args[0], args[1], args[2], args[3], args[4]);
    }
    AdvanceNodeIndex();
    break;
  } while (nodeIndex != start);
  deliver();
}

void ImpZrixInherentCapabilityUtility::AdvanceNodeIndex() {
  const auto n = static_cast<int64_t>(core->getClientManager()->nodes.size());
  if (n <= 1) return;
  int64_t next = static_cast<int64_t>(nodeIndex) + 1;
  if (next >= n) next %= n;
  nodeIndex = static_cast<int32_t>(next);
}
