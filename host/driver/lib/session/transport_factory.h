#pragma once
// The one place that names the concrete transports: a session core asks for
// a transport by kind and holds it as a ClientManager.
#include <memory>

#include "comm/client_manager.h"

enum class TransportKind { http, dds };

// The manager of the transport, owned by the caller, with the owner set.
// The DDS transport throws the InternalException 0x80044000 "... DDS failed
// to initialize." when its participant cannot be made.
std::unique_ptr<ClientManager> makeClientManager(TransportKind kind, ClientManagerOwner* owner);

// The DDS transport lives in a layer above this one, which hands its maker
// over here (the session layer does so when it builds a session core);
// without one, asking for DDS fails as a participant that cannot be made.
using DDSTransportMaker = std::unique_ptr<ClientManager> (*)(ClientManagerOwner* owner);
void setDDSTransportMaker(DDSTransportMaker maker);
