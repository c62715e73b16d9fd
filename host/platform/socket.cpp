/*
 * Wraps IPv4 TCP sockets and reports failures as Winsock codes. Calls translate errno through
 * wsaErrorFromErrno and either return the code, with 0 for success, or store it through an
 * optional error pointer beside -1 or kInvalidSocket. A non-blocking connect goes through
 * startConnect, a wait for writability in pollSockets, then pendingError. sendSome and recvSome do
 * not wait whatever the socket's mode, while recvWaiting relies on setReceiveWaits having prepared
 * the socket.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

// Several errno values can share one Winsock code, so the mapping cannot be reversed. An errno not
// listed is returned unchanged, so callers may see a raw errno value.
int wsaErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOMEM: return wsa::kNotEnoughMemory;
    case EINTR: return wsa::kInterrupted;
    case EBADF: return wsa::kBadHandle;
    case EACCES:
    case EPERM: return wsa::kAccess;
    case EFAULT: return wsa::kFault;
    case EINVAL: return wsa::kInvalid;
    case EMFILE:
    case ENFILE: return wsa::kTooManyOpen;
    // On Linux both names have the same value and a second case label would not compile, hence the
    // guard.
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // A non-blocking connect in progress is "would block" in Winsock terms.
    case EINPROGRESS: return wsa::kWouldBlock;
    case EALREADY: return wsa::kAlready;
    case ENOTSOCK: return wsa::kNotSocket;
    case EMSGSIZE: return wsa::kMessageSize;
    case EPROTONOSUPPORT: return wsa::kProtocolNotSupported;
    case EOPNOTSUPP: return wsa::kOperationNotSupported;
    case EAFNOSUPPORT: return wsa::kAddressFamilyNotSupported;
    case EADDRINUSE: return wsa::kAddressInUse;
    case EADDRNOTAVAIL: return wsa::kAddressNotAvailable;
    case ENETDOWN: return wsa::kNetworkDown;
    case ENETUNREACH: return wsa::kNetworkUnreachable;
    case ENETRESET: return wsa::kNetworkReset;
    case ECONNABORTED: return wsa::kConnectionAborted;
    // A write to a socket whose peer is gone is a reset connection.
    case EPIPE:
    case ECONNRESET: return wsa::kConnectionReset;
    case ENOBUFS: return wsa::kNoBuffers;
    case EISCONN: return wsa::kIsConnected;
    case ENOTCONN: return wsa::kNotConnected;
    case ESHUTDOWN: return wsa::kShutdown;
    case ETIMEDOUT: return wsa::kTimedOut;
    case ECONNREFUSED: return wsa::kConnectionRefused;
    case EHOSTUNREACH:
    case EHOSTDOWN: return wsa::kHostUnreachable;
    default: return err;
  }
}

namespace {

// Must run before any other call that could overwrite errno.
int lastError() { return wsaErrorFromErrno(errno); }

// The two arguments differ in byte order: the address is stored as given, already in network
// order, while the port comes in host order and is swapped here.
sockaddr_in ipv4Address(uint32_t addressNetworkOrder, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = addressNetworkOrder;
  return addr;
}

int setFlag(SocketHandle socket, int flag) {
  // The current flags are read first because F_SETFL replaces the whole set.
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags | flag) < 0) return lastError();
  return 0;
}

}  // namespace

// Asks for both address families so that a host with only IPv6 addresses is told apart (NoIPv4)
// from a name that does not resolve (Unresolved). The first IPv4 result wins, and the output is
// written only in that case.
Resolution resolveHost(const char* host, uint32_t* addressNetworkOrder) {
  if (host == nullptr || addressNetworkOrder == nullptr) return Resolution::Unresolved;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* results = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &results) != 0) return Resolution::Unresolved;
  Resolution found = Resolution::NoIPv4;
  for (const addrinfo* ai = results; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addr != nullptr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in addr{};
      std::memcpy(&addr, ai->ai_addr, sizeof addr);
      *addressNetworkOrder = addr.sin_addr.s_addr;
      found = Resolution::IPv4;
      break;
    }
  }
  ::freeaddrinfo(results);
  return found;
}

bool resolveIPv4(const char* host, uint32_t* addressNetworkOrder) {
  return resolveHost(host, addressNetworkOrder) == Resolution::IPv4;
}

// The socket starts out blocking; setNonBlocking changes that. *error is written only on failure,
// so it cannot be tested for success.
SocketHandle openTcpSocket(int* error) {
  const SocketHandle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0 && error != nullptr) *error = lastError();
  return s < 0 ? kInvalidSocket : s;
}

void closeSocket(SocketHandle socket) {
  if (socket != kInvalidSocket) ::close(socket);
}

// Turns off Nagle's algorithm, so small writes are not held back while earlier data awaits
// acknowledgement.
int setNoDelay(SocketHandle socket) {
  const int one = 1;
  return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 ? 0 : lastError();
}

int setNonBlocking(SocketHandle socket) { return setFlag(socket, O_NONBLOCK); }

// Port 0 lets the kernel choose a free port, which localPort can read afterwards.
int bindAnyLocal(SocketHandle socket) {
  const sockaddr_in addr = ipv4Address(htonl(INADDR_ANY), 0);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : lastError();
}

// On a non-blocking socket kWouldBlock normally means the connection is under way, not that it
// failed. Once pollSockets reports the socket writable, pendingError tells how it ended.
int startConnect(SocketHandle socket, uint32_t addressNetworkOrder, uint16_t port) {
  const sockaddr_in addr = ipv4Address(addressNetworkOrder, port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  return lastError();
}

// Reading SO_ERROR also clears it, so a second call returns 0 for the same failure; keep the first
// result.
int pendingError(SocketHandle socket) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &len) != 0) return lastError();
  return wsaErrorFromErrno(value);
}

long sendSome(SocketHandle socket, const void* data, std::size_t size, int* error) {
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would by
    // default end the process. Fewer bytes than asked may be taken, and the caller has to send the
    // rest.
    const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (error != nullptr) *error = lastError();
    return -1;
  }
}

// For a non-zero size, 0 means the peer has finished sending; having nothing to read yet is -1
// with kWouldBlock.
long recvSome(SocketHandle socket, void* data, std::size_t size, int* error) {
  for (;;) {
    const ssize_t n = ::recv(socket, data, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (error != nullptr) *error = lastError();
    return -1;
  }
}

// Makes each recvWaiting call wait at most about sliceMs: 1500 becomes 1 s and 500000 us. A slice
// of 0 means no time limit to the kernel.
int setReceiveWaits(SocketHandle socket, int sliceMs) {
  timeval slice{};
  slice.tv_sec = sliceMs / 1000;
  slice.tv_usec = static_cast<suseconds_t>(sliceMs % 1000) * 1000;
  if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice) != 0) return lastError();
  // With O_NONBLOCK set, recv would return at once and the timeout would have no effect.
  const int flags = ::fcntl(socket, F_GETFL, 0);
  if (flags < 0 || ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK) < 0) return lastError();
  return 0;
}

long recvWaiting(SocketHandle socket, void* data, std::size_t size, int* error) {
  const ssize_t n = ::recv(socket, data, size, 0);
  if (n >= 0) return static_cast<long>(n);
  // An expired slice arrives as EAGAIN and so becomes kWouldBlock; a signal is given the same
  // code, so the caller regains control instead of the wait being restarted as in recvSome.
  if (error != nullptr) *error = errno == EINTR ? wsa::kWouldBlock : lastError();
  return -1;
}

// Returns how many entries have events, 0 on timeout or signal, or -1 on failure. A negative
// timeoutMs waits without limit and 0 only checks. Up to 64 entries need no heap allocation.
int pollSockets(PollEntry* entries, std::size_t count, int timeoutMs, int* error) {
  constexpr std::size_t kOnStack = 64;
  pollfd stackFds[kOnStack];
  std::vector<pollfd> heapFds;
  pollfd* fds = stackFds;
  if (count > kOnStack) {
    heapFds.resize(count);
    fds = heapFds.data();
  }
  for (std::size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].socket;
    fds[i].events = static_cast<short>(((entries[i].want & kPollRead) != 0u ? POLLIN : 0) |
                                       ((entries[i].want & kPollWrite) != 0u ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  const int n = ::poll(fds, static_cast<nfds_t>(count), timeoutMs);
  if (n < 0) {
    if (errno == EINTR) {
      // Clears the results so that a caller scanning the entries does not act on bits from an
      // earlier round.
      for (std::size_t i = 0; i < count; ++i) entries[i].got = 0;
      return 0;
    }
    if (error != nullptr) *error = lastError();
    return -1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const short r = fds[i].revents;
    unsigned got = 0;
    if ((r & POLLIN) != 0) got |= kPollRead;
    if ((r & POLLOUT) != 0) got |= kPollWrite;
    // poll reports errors and hang-ups even when they were not requested, so got can hold bits
    // that want lacks.
    if ((r & (POLLERR | POLLNVAL)) != 0) got |= kPollError;
    if ((r & POLLHUP) != 0) got |= kPollHangUp;
    entries[i].got = got;
  }
  return n;
}

// Takes a numeric IPv4 address only; a host name fails in inet_pton. Failures are left in errno as
// well as in *error, which is why the parse failure sets it by hand.
SocketHandle openListener(const std::string& address, uint16_t port, int backlog, int* error) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    if (error != nullptr) *error = wsa::kAddressNotAvailable;
    errno = EADDRNOTAVAIL;
    return kInvalidSocket;
  }
  const SocketHandle s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (s < 0) {
    if (error != nullptr) *error = lastError();
    return kInvalidSocket;
  }
  // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in addr = ipv4Address(parsed.s_addr, port);
  if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, backlog) != 0) {
    // Saved first because close may change errno; it is put back afterwards so the caller sees why
    // bind or listen failed.
    const int failure = errno;
    if (error != nullptr) *error = wsaErrorFromErrno(failure);
    ::close(s);
    errno = failure;
    return kInvalidSocket;
  }
  return s;
}

// Returns 0 when the name cannot be read, and also for a socket that has no port yet.
uint16_t localPort(SocketHandle socket) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

SocketHandle acceptConnection(SocketHandle listener, int* error) {
  for (;;) {
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
    // are requested here. With a listener from openListener, an empty queue gives kWouldBlock.
    const SocketHandle s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s >= 0) return s;
    if (errno == EINTR) continue;
    if (error != nullptr) *error = lastError();
    return kInvalidSocket;
  }
}

// The ends are connected Unix-domain sockets, not TCP, so setNoDelay does not apply to them. The
// outputs are written only on success, and the caller closes both.
int socketPair(SocketHandle* first, SocketHandle* second) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return lastError();
  *first = fds[0];
  *second = fds[1];
  return 0;
}

// Ends only the sending direction: the peer reads end of stream after the queued data, while
// receiving still works. The descriptor stays open until closeSocket.
void shutdownSend(SocketHandle socket) {
  if (socket != kInvalidSocket) ::shutdown(socket, SHUT_WR);
}

}  // namespace platform
