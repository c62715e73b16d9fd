/*
 * Builds the instrument object of a session and supplies the steps the session core runs when it
 * opens and closes one. The constructor creates the state and the capability objects and points
 * the public interface at them. PostInitialize then fills the node entries, the channel list and
 * the node groups, and PreClose undoes this by releasing the modules and clearing both lists. Any
 * failure while opening goes through PreClose before it is passed on.
 */
#include "instrument/imp_ohmlane.h"

#include <memory>

#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"
#include "instrument/imp_ohmlane_board_temperature.h"
#include "instrument/imp_ohmlane_identity.h"
#include "instrument/imp_ohmlane_platform.h"
#include "instrument/imp_ohmlane_self_test.h"
#include "instrument/imp_ohmlane_trigger.h"
#include "instrument/trp_exchange.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent_capability_driver_operation.h"

namespace {

// Called from catch handlers: an exception from PreClose ends here, so the handler can still throw
// the failure that brought it there.
void preCloseQuietly(ImpOhmlane& instrument) noexcept {
  try {
    instrument.PreClose();
  } catch (...) {
    // The release is best effort; the caller's own failure is what counts.
  }
}

}  // namespace

ImpOhmlane::ImpOhmlane() : ImpZrixInherent(std::make_unique<ImpOhmlaneState>()), sessionState(nullptr) {
  // The core owns the state. The downcast holds because the initialiser above handed it an
  // ImpOhmlaneState.
  sessionState = static_cast<ImpOhmlaneState*>(&getState());
  sessionState->core = this;
  driverOperation = std::make_unique<ImpZrixInherentCapabilityDriverOperation>(this);
  identity = std::make_unique<ImpOhmlaneIdentity>(this);
  utility = std::make_unique<ImpOhmlaneUtility>(this, this);
  platform = std::make_unique<ImpOhmlanePlatform>(this);
  trigger = std::make_unique<ImpOhmlaneTrigger>(this);
  channels = std::make_unique<ImpOhmlaneChannels>(this);
  temperature = std::make_unique<ImpOhmlaneBoardTemperature>(this);
  selfTest = std::make_unique<ImpOhmlaneSelfTest>(this);
  DriverOperation = driverOperation.get();
  Identity = identity.get();
  Utility = utility.get();
  Platform = platform.get();
  Trigger = trigger.get();
  Channels = channels.get();
  Temperature = temperature.get();
  SelfTest = selfTest.get();
  Initialized.bind(this, &zrixInherent::get_Initialized);
  BackplaneFailsafe.bind(this, &LibOhmlane::get_BackplaneFailsafe);
  OverTemperature.bind(this, &LibOhmlane::get_OverTemperature);
}

ImpOhmlane::~ImpOhmlane() {
  try {
    std::lock_guard<std::recursive_mutex> lock(sessionMutex());
    // Has to run in the destructor body, while the channel collection that PreClose clears still
    // exists.
    PreClose();
  } catch (...) {
  }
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
    // Comes first because PreClose finds the modules to release through these entries; if a later
    // step fails, they can still be released.
    sessionState->BuildNodeEntries();
    if (reset) Utility->ResetInstrument();
    channelCollection()->BuildChannelList();
    static_cast<ImpOhmlanePlatform*>(Platform)->nodesGroup = getClientManager()->addAllNodesGroup("");
    static_cast<ImpOhmlaneBoardTemperature*>(Temperature)->group = getClientManager()->commonGroup;
    SelfTest->group = getClientManager()->addNodesGroup(
        getClientManager()->getAddressGroup(getClientManager()->commonGroup), "self_test/");
  } catch (const zelm::CheckTransfer&) {
    // A transfer that ended with a warning status: the instrument holds the
    // reason in its error queue.
    int32_t code = 0;
    std::string message;
    try {
      // Read before the clean-up, since PreClose closes the TRP client.
      Utility->QueryNextError(&code, &message);
    } catch (...) {
      preCloseQuietly(*this);
      // Rethrows the failure of QueryNextError, not the transfer warning being handled.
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
  // Without a client manager there is nothing to release, and only the lists are cleared.
  if (ClientManager* manager = getClientManager()) {
    // Every module is released whatever it answers: all the commands go out
    // before the first reply is read, and the replies are read in node order.
    static constexpr trp_exchange::Command release{node_commands::release, "", "%4"};
    {
      // The inner block ends the call and the pipeline before closeTrpClient runs.
      const trp_exchange::Call call(*manager);
      trp_exchange::Pipeline releases(*manager, release, sessionState->nodeEntries.size());
      for (const auto& entry : sessionState->nodeEntries) {
        if (entry.kind == NODE_KIND_TRP) releases.send(entry.connection, std::tuple<>());
      }
      // The empty callback ignores each reply's status, so a module that refuses does not stop the
      // others.
      releases.collect([](int32_t) {});
    }
    manager->closeTrpClient();
  }
  // With the entries gone, a repeated PreClose sends no more releases.
  sessionState->nodeEntries.clear();
  channelCollection()->ClearChannelList();
}
