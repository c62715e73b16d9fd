#pragma once
// Loopback test hosts: every integration test gets its own 127.x.y.z address
// so that tests running in parallel (ctest -j) never share a port.
#include <string>

namespace ohmlane_test {

// Claims an address in 127.16.0.1 .. 127.250.255.254 that no other process
// of this machine holds, and keeps it for the life of the process. The claim
// is an abstract Unix socket named after the address, so it is released by
// the kernel when the process ends, however it ends.
std::string claimLoopbackHost();

}  // namespace ohmlane_test
