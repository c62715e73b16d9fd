#pragma once
// The one place that names the concrete transports: a session core asks for
// a transport by kind and holds it as a ClientManager.
#include <memory>

#include "comm/client_manager.h"

enum class TransportKind { http, dds };

// The manager of the transport, owned by the caller, with the owner set.
// This build carries no DDS transport: asking for it throws the
// InternalException 0x80044000 "... DDS failed to initialize.".
std::unique_ptr<ClientManager> makeClientManager(TransportKind kind, ClientManagerOwner* owner);
