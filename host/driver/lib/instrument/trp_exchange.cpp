/*
 * Brackets several exchanges as one client call and folds raw send and receive results into node
 * codes.
 */
#include "instrument/trp_exchange.h"

#include "trp/trp_status.h"

namespace trp_exchange {

Call::Call(ClientManager& manager) : transport(manager), client(manager.trpClient()) {
  if (client != nullptr) trp_begin_call(client);
}

Call::~Call() {
  // The session's client is asked for again, since the one stored at construction may be gone by
  // now.
  if (client != nullptr && transport.trpClient() == client) trp_end_call(client);
}

int32_t sendCode(int result, int requestItems) {
  if (result < 0) return result;
  if (result == 0 || result == requestItems) return 0;
  return TRP_E_ARGUMENT_MISMATCH;
}

int32_t replyCode(int result, int replyItems, int32_t status) {
  if (result < 0) return result;
  // With three reply items, a result of 3 yields the status, while 2 is a mismatch.
  if (result == 0 || result == replyItems) return status;
  return TRP_E_ARGUMENT_MISMATCH;
}

}  // namespace trp_exchange
