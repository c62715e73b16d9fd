// The one place where a client manager reaches into its owning session core.
#include "comm/client_manager.h"
#include "session/error_manager.h"
#include "session/session_options.h"

InternalException ClientManager::makeError(int32_t code, const std::string& argument) const {
  if (owner != nullptr) return InternalException(code, owner->getErrorManager().getMessage(code, argument));
  static const ErrorManager texts(nullptr);
  return InternalException(code, texts.getMessage(code, argument));
}

std::vector<std::string> ClientManager::moduleIdentification() {
  return owner != nullptr ? owner->GetModuleIdentification() : std::vector<std::string>{};
}

std::vector<std::string>& ClientManager::sessionSlotLists() {
  if (owner == nullptr) throw makeError(client_codes::internalError, "client manager without session");
  return owner->getSlotLists();
}

bool ClientManager::sessionSimulate() { return owner != nullptr ? owner->getOptions().simulate : simulate; }
