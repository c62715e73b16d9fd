// The one place where a client manager reaches into its owning session core.
#include "comm/client_manager.h"
#include "errors/error_message.h"

InternalException ClientManager::makeError(int32_t code, const std::string& argument) const {
  return InternalException(code, error_tables::formatMessage(code, argument));
}

// Without an owner the list is empty, so no module id can match.
std::vector<std::string> ClientManager::moduleIdentification() {
  return owner != nullptr ? owner->GetModuleIdentification() : std::vector<std::string>{};
}

// Hands out the owner's own lists, so filling them changes the session. With no owner there is
// nothing to refer to, hence the exception.
std::vector<std::string>& ClientManager::sessionSlotLists() {
  if (owner == nullptr) throw makeError(error_codes::internalError, "client manager without session");
  return owner->getSlotLists();
}

// The manager's own flag counts only without an owner.
bool ClientManager::sessionSimulate() { return owner != nullptr ? owner->isSimulated() : simulate; }
