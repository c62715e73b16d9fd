/*
 * Builds candidate 127.a.b.c addresses from the process id, a shared counter and the attempt
 * number, and returns the first whose name binds as an abstract Unix socket. The bound descriptors
 * stay open in a shared list, which is what holds the claims.
 */
#include "support/loopback.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ohmlane_test {
namespace {

std::mutex claimsMutex;
std::vector<int> claims;  // kept open until exit

bool tryClaim(const std::string& host) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string name = "ohmlane-test-host-" + host;
  // Abstract namespace: leading NUL, no file on disk.
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  // Every counted byte belongs to an abstract name, so the length stops at the name's end instead
  // of covering the zero padding.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(claimsMutex);
  claims.push_back(fd);
  return true;
}

}  // namespace

std::string claimLoopbackHost() {
  static std::atomic<unsigned> counter{0};
  const unsigned pid = static_cast<unsigned>(::getpid());
  for (int attempt = 0; attempt < 100000; ++attempt) {
    unsigned n = (pid * 2654435761u) ^ (counter.fetch_add(1) * 40503u) ^ static_cast<unsigned>(attempt * 977);
    // The ranges are 16..250, 0..255 and 1..254; n = 235 gives 127.16.1.1.
    const unsigned a = 16 + (n % 235);
    const unsigned b = (n / 235) % 256;
    const unsigned c = 1 + (n / (235 * 256)) % 254;
    char text[32];
    std::snprintf(text, sizeof text, "127.%u.%u.%u", a, b, c);
    if (tryClaim(text)) return text;
  }
  throw std::runtime_error("no free loopback test address");
}

}  // namespace ohmlane_test
