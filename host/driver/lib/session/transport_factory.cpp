#include "session/transport_factory.h"

#include <atomic>

#include "comm/http_client_manager.h"
#include "errors/error_message.h"

namespace {
std::atomic<DDSTransportMaker> ddsMaker{nullptr};
}  // namespace

void setDDSTransportMaker(DDSTransportMaker maker) { ddsMaker.store(maker); }

std::unique_ptr<ClientManager> makeClientManager(TransportKind kind, ClientManagerOwner* owner) {
  if (kind == TransportKind::http) return std::make_unique<HTTPClientManager>(owner);
  if (const DDSTransportMaker maker = ddsMaker.load()) return maker(owner);
  throw InternalException(error_codes::internalError,
                          error_tables::formatMessage(error_codes::internalError, "DDS failed to initialize"));
}
