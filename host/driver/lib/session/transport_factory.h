#pragma once
// The one place that names the concrete transports: the session core asks
// for a transport by kind and holds it as a ClientManager. It lives here,
// where the HTTP transport (comm) and the DDS transport (dds) are both seen.
#include <memory>

#include "comm/client_manager.h"

enum class TransportKind { http, dds };

// The manager of the transport, owned by the caller, with the owner set.
// The DDS transport throws the InternalException 0x80044000 "... DDS failed
// to initialize." when its participant cannot be made.
std::unique_ptr<ClientManager> makeClientManager(TransportKind kind, ClientManagerOwner* owner);
