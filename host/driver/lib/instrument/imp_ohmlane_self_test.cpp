/*
 * Starts, polls and reads the self-test that runs inside the path-based modules, addressing them
 * through one group of the ClientManager. Initiate, GetStatus and get_Report work inside an
 * operation frame and first refuse a session without cards; IsRunning has no frame, so what it
 * throws reaches its caller unmapped. A caller starts the test, polls IsRunning until it answers
 * false, then asks for the folded status and the texts, which are paired with node ids by
 * position.
 */
#include "instrument/imp_ohmlane_self_test.h"

#include <jansson.h>

#include <algorithm>

#include "zelm/json_path.h"
#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"
#include "session/operation_frame.h"

namespace {

const OperationTraits kInitiate{"ImpOhmlaneSelfTest::Initiate", FrameVariant::method, "Initiate", true};
const OperationTraits kGetStatus{"ImpOhmlaneSelfTest::GetStatus", FrameVariant::method, "GetStatus", true};
const OperationTraits kGetReport{"ImpOhmlaneSelfTest::get_Report", FrameVariant::property, "Report", true};

// The number of values that are the integer (a real or a text never counts).
std::size_t countOf(const ClientManager::Values& values, int64_t wanted) {
  const zelm::Object integer(wanted);
  return static_cast<std::size_t>(std::count(values.begin(), values.end(), integer));
}

}  // namespace

ImpOhmlaneSelfTest::ImpOhmlaneSelfTest(ImpZrixInherent* sessionCore) : core(sessionCore) {
  // The base-class member pointer still dispatches virtually, so reading the property runs the
  // override here.
  Report.bind(this, &LibOhmlaneSelfTest::get_Report);
}

ClientManager& ImpOhmlaneSelfTest::manager() { return *core->getClientManager(); }

void ImpOhmlaneSelfTest::requireCards() {
  if (!manager().hasCards()) throw zelm::EmptyTransfer("");
}

// The order of the checks is the ranking: {success, failed, running} gives running, so a failure
// shows only once no module is still busy.
int32_t ImpOhmlaneSelfTest::FoldStatus(const ClientManager::Values& statuses) {
  if (countOf(statuses, ZrixOhmlaneSelfTestStatusRunning) > 0) return ZrixOhmlaneSelfTestStatusRunning;
  if (countOf(statuses, ZrixOhmlaneSelfTestStatusFailed) > 0) return ZrixOhmlaneSelfTestStatusFailed;
  if (countOf(statuses, ZrixOhmlaneSelfTestStatusWarning) > 0) return ZrixOhmlaneSelfTestStatusWarning;
  // Comparing with size() makes an empty list count as success (0 == 0).
  if (countOf(statuses, ZrixOhmlaneSelfTestStatusSuccess) == statuses.size()) return ZrixOhmlaneSelfTestStatusSuccess;
  return ZrixOhmlaneSelfTestStatusNotStarted;
}

std::string ImpOhmlaneSelfTest::keyedByNodeId(const ClientManager::Values& values) {
  JsonDocument object(json_object());
  bool filled = object != nullptr;
  try {
    ClientManager& m = manager();
    // Values carry no node name, so values[i] belongs to prefixes[i] only while both follow the
    // group's order. A value beyond the last prefix makes at() throw.
    const std::deque<std::string> prefixes = m.getAddressGroup(group);
    for (std::size_t i = 0; filled && i < values.size(); ++i) {
      const NodeInfo& info = m.nodeInfo.at(m.findNode(prefixes.at(i)));
      filled = jsonSetPath(object.get(), std::to_string(info.id), values[i].asString()) != nullptr;
    }
  } catch (...) {
    filled = false;
  }
  // Thrown after the try block, since the catch-all above would swallow it.
  if (!filled)
    throw InternalException(error_codes::notConsistent, core->getErrorManager().getMessage(error_codes::notConsistent));
  std::string text;
  jsonDump(object.get(), text);
  return text;
}

int32_t ImpOhmlaneSelfTest::Initiate() {
  OperationFrame(*core, kInitiate).run([&] {
    requireCards();
    // Nothing here waits for the test to end; IsRunning is how a caller learns that.
    manager().setGroupValue(group, "init", zelm::Object());
  });
  return 0;
}

bool ImpOhmlaneSelfTest::IsRunning() {
  // No open check of its own: before the first Initialize there is no
  // transport at all, and after Close no card.
  ClientManager* m = core->getClientManager();
  if (m == nullptr || !m->hasCards()) return false;
  ClientManager::Values statuses;
  try {
    m->getGroup(group, "status", statuses);
  } catch (const zelm::CheckTransfer&) {
    // Caught first, so that no handler below can turn it into a false answer.
    throw;
  } catch (const zelm::EmptyTransfer&) {
    return false;
  } catch (const zelm::BadTransfer& e) {
    if (e.codes().count(404) != 0) return false;
    throw;
  }
  return countOf(statuses, ZrixOhmlaneSelfTestStatusRunning) > 0;
}

int32_t ImpOhmlaneSelfTest::GetStatus(int32_t* status, std::string* message) {
  OperationFrame(*core, kGetStatus).run([&] {
    requireCards();
    ClientManager::Values statuses;
    ClientManager::Values messages;
    // Both reads and the JSON text are finished before either output is written, so a failure
    // leaves the caller's variables untouched. A null output skips only its assignment, not the
    // reads.
    manager().getGroup(group, "status", statuses);
    manager().getGroup(group, "message", messages);
    const int32_t folded = FoldStatus(statuses);
    std::string text = keyedByNodeId(messages);
    if (status != nullptr) *status = folded;
    if (message != nullptr) *message = std::move(text);
  });
  return 0;
}

int32_t ImpOhmlaneSelfTest::get_Report(std::string* report) {
  OperationFrame(*core, kGetReport).run([&] {
    requireCards();
    ClientManager::Values reports;
    // Reads the modules one at a time in group order, which is the order keyedByNodeId relies on
    // to match each report to its node.
    for (const std::string& prefix : manager().getAddressGroup(group)) {
      zelm::Object value;
      manager().get(prefix + "report", value);
      reports.push_back(std::move(value));
    }
    std::string text = keyedByNodeId(reports);
    if (report != nullptr) *report = std::move(text);
  });
  return 0;
}
