/*
 * Turns a transport kind into a new manager: http yields an HTTPClientManager built with the given
 * owner, while dds leaves the switch and ends in the exception.
 */
#include "comm/client_manager_factory.h"

#include "comm/http_client_manager.h"
#include "errors/error_message.h"

std::unique_ptr<ClientManager> makeClientManager(TransportKind kind, ClientManagerOwner* owner) {
  switch (kind) {
    case TransportKind::http:
      return std::make_unique<HTTPClientManager>(owner);
    case TransportKind::dds:
      break;
  }
  // The DDS participant cannot be made in this build.
  throw InternalException(error_codes::internalError,
                          error_tables::formatMessage(error_codes::internalError, "DDS failed to initialize"));
}
