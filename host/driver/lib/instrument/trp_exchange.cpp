#include "instrument/trp_exchange.h"

#include "errors/error_codes.h"

namespace trp_exchange {

int32_t sendCode(int result, int requestItems) {
  if (result < 0) return result;
  if (result == 0 || result == requestItems) return 0;
  return error_codes::trpArgumentsMismatch;
}

int32_t replyCode(int result, int replyItems, int32_t status) {
  if (result < 0) return result;
  if (result == 0 || result == replyItems) return status;
  return error_codes::trpArgumentsMismatch;
}

}  // namespace trp_exchange
