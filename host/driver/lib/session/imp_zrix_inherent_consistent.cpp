// The core's read of one value that every path-based module must agree on.
#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"
#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"

void ImpZrixInherent::ReadConsistentReal(int32_t group, std::string path, double& out) {
  ClientManager::Values values;
  getClientManager()->getGroup(group, std::move(path), values);
  // A group without prefixes has nothing to agree on: nothing was read.
  if (values.empty()) throw zelm::EmptyTransfer("");
  const zelm::Object& first = values.front();
  for (const zelm::Object& value : values) {
    if (!(value == first))
      throw InternalException(error_codes::notConsistent, getErrorManager().getMessage(error_codes::notConsistent));
  }
  out = first.asReal();
}
