#pragma once
// What the session core asks of the DDS transport, which lives in a layer
// of its own: the DDS client manager, built for a session whose DriverSetup
// asks for DDS control, and the DDS library's log levels.
#include <cstdint>
#include <memory>

class ClientManager;
class ClientManagerOwner;

// Throws InternalException when the participant cannot be made.
std::unique_ptr<ClientManager> makeDDSClientManager(ClientManagerOwner* owner);
// The DDS library's verbosity (process-wide): 0 errors only, 1 warnings,
// 2 and above everything it reports.
void setDDSDebugLevels(int32_t debugLevel, int32_t transportDebugLevel);
