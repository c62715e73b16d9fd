/*
 * Raises the refusal that both walks use for an entry not reached over TRP, naming the property.
 */
#include "instrument/trp_node_walk.h"

#include "errors/error_codes.h"

namespace trp_node_walk {

void refuseProperty(ImpZrixInherent& core, const char* property) {
  throw InternalException(error_codes::propertyNotSupported,
                          core.getErrorManager().getMessage(error_codes::propertyNotSupported, property));
}

}  // namespace trp_node_walk
