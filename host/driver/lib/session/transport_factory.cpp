/*
 * Builds the HTTP or DDS client manager; the DDS path reads settings from the owner, which must
 * not be null.
 */
#include "session/transport_factory.h"

#include "comm/http_client_manager.h"
#include "dds/dds_client_manager.h"

std::unique_ptr<ClientManager> makeClientManager(TransportKind kind, ClientManagerOwner* owner) {
  if (kind == TransportKind::http) return std::make_unique<HTTPClientManager>(owner);
  return std::make_unique<DDSClientManager>(owner, owner->getDDSSettings());
}
