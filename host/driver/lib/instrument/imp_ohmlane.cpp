#include "instrument/imp_ohmlane.h"

#include <memory>

#include "comm/client_manager.h"
#include "comm/zelm_object.h"
#include "comm/zelm_transfer_errors.h"
#include "instrument/imp_ohmlane_identity.h"
#include "instrument/imp_ohmlane_platform.h"
#include "instrument/trp_exchange.h"
#include "session/error_codes.h"

namespace {

void preCloseQuietly(ImpOhmlane& instrument) noexcept {
  try {
    instrument.PreClose();
  } catch (...) {
    // The release is best effort; the caller's own failure is what counts.
  }
}

}  // namespace

ImpOhmlane::ImpOhmlane() : ImpZrixInherent(std::make_unique<ImpOhmlaneState>()), sessionState(nullptr) {
  sessionState = static_cast<ImpOhmlaneState*>(&getState());
  sessionState->core = this;
  Identity = new ImpOhmlaneIdentity(this);
  Platform = new ImpOhmlanePlatform(this);
  Channels = new ImpOhmlaneChannels(this);
  Initialized.bind(this, &zrixInherent::get_Initialized);
}

ImpOhmlane::~ImpOhmlane() {
  try {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    PreClose();
  } catch (...) {
  }
  try {
    delete Identity;
  } catch (...) {
  }
  Identity = nullptr;
  try {
    delete Platform;
  } catch (...) {
  }
  Platform = nullptr;
  try {
    delete Channels;
  } catch (...) {
  }
  Channels = nullptr;
}

int32_t ImpOhmlane::Close() { return ImpZrixInherent::Close(); }

int32_t ImpOhmlane::Initialize(const std::string& resourceName, bool idQuery, bool reset) {
  return ImpZrixInherent::Initialize(resourceName, idQuery, reset);
}

int32_t ImpOhmlane::Initialize(const std::string& resourceName, bool idQuery, bool reset,
                               const std::string& optionString) {
  return ImpZrixInherent::Initialize(resourceName, idQuery, reset, optionString);
}

int32_t ImpOhmlane::get_Initialized(bool* value) { return ImpZrixInherent::get_Initialized(value); }

std::vector<std::string> ImpOhmlane::GetModuleIdentification() { return {"ohmlane", "Variable Resistance", "7"}; }

bool ImpOhmlane::SupportsDDSData() { return false; }

ImpOhmlaneChannels* ImpOhmlane::channelCollection() { return static_cast<ImpOhmlaneChannels*>(Channels); }

void ImpOhmlane::PostInitialize(bool reset) {
  try {
    sessionState->BuildNodeEntries();
    if (reset) ResetModules();
    channelCollection()->BuildChannelList();
    static_cast<ImpOhmlanePlatform*>(Platform)->nodesGroup = getClientManager()->addAllNodesGroup("");
  } catch (const zelm::CheckTransfer&) {
    // A transfer that ended with a warning status: the instrument holds the
    // reason in its error queue.
    int32_t code = 0;
    std::string message;
    try {
      QueryNextError(code, message);
    } catch (...) {
      preCloseQuietly(*this);
      throw;
    }
    preCloseQuietly(*this);
    throw InternalException(code, message);
  } catch (...) {
    preCloseQuietly(*this);
    throw;
  }
}

void ImpOhmlane::PreClose() {
  if (ClientManager* manager = getClientManager()) {
    static const trp_exchange::Command release{node_commands::release, "", 0, "%4", 1};
    for (const auto& entry : sessionState->nodeEntries) {
      if (entry.kind != NODE_KIND_TRP) continue;
      trp_exchange::exchange(*manager, entry.connection, release, std::tuple<>(), std::tuple<>());
    }
    manager->closeTrpClient();
  }
  sessionState->nodeEntries.clear();
  channelCollection()->ClearChannelList();
}

void ImpOhmlane::ResetModules() {
  // The reset first asks whether the session is open, through the object's
  // own accessor, which writes its call line. An open session's temperature
  // units go back to Celsius at this point; this instrument object has no
  // temperature capability, and during Initialize the session is not open
  // yet.
  [[maybe_unused]] const bool open = Initialized.get();
  ClientManager& manager = *getClientManager();
  static const trp_exchange::Command reset{node_commands::reset, "", 0, "%4", 1};
  for (const auto& entry : sessionState->nodeEntries) {
    if (entry.kind != NODE_KIND_TRP) continue;
    const auto outcome = trp_exchange::exchange(manager, entry.connection, reset, std::tuple<>(), std::tuple<>());
    if (outcome.code != 0) getErrorManager().report(outcome.code);
  }
  if (!manager.cardNames.empty()) manager.setGroupValue(manager.commonGroup, "reset", zelm::Object());
}

void ImpOhmlane::QueryNextError(int32_t& code, std::string& message) {
  ErrorManager& errors = getErrorManager();
  code = 0;
  message = errors.getMessage(0);
  errors.popError(code, message);
  if (code != 0) return;

  ClientManager& manager = *getClientManager();
  for (const auto& node : manager.nodes) {
    if (manager.trpNodes.count(node) != 0) continue;
    zelm::Object count;
    manager.get(node + "common/error_queue/count", count);
    if (count.asInt() <= 0) continue;
    zelm::Object entry;
    manager.get(node + "common/error_queue/next_entry", entry);
    try {
      code = entry.get("error_code").asInt();
    } catch (const zelm::BadAccess&) {
      code = error_codes::unexpectedResponse;
      message = errors.getMessage(code);
      return;
    }
    std::string args[5];
    try {
      const zelm::Object& list = entry.get("args");
      for (unsigned i = 0; i < 5 && i < list.size(); ++i) args[i] = list.at(i).asString();
    } catch (const zelm::BadAccess&) {
      for (auto& arg : args) arg.clear();
    }
    message = errors.getMessage(code, args[0], args[1], args[2], args[3], args[4]);
    return;
  }
}
