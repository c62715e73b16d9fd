#pragma once
// Thin socket layer over POSIX for the driver's binary protocol and the
// emulator: IPv4 TCP sockets in non-blocking mode, poll-based waits (no
// fd_set, so descriptors above 1024 are fine), sends that never raise
// SIGPIPE, and errors reported as the Winsock error numbers that the rest of
// the driver maps to its own status codes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Winsock error numbers, as the driver's protocol layer knows them.
namespace wsa {
inline constexpr int kNotEnoughMemory = 8;
inline constexpr int kInterrupted = 10004;
inline constexpr int kBadHandle = 10009;
inline constexpr int kAccess = 10013;
inline constexpr int kFault = 10014;
inline constexpr int kInvalid = 10022;
inline constexpr int kTooManyOpen = 10024;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kInProgress = 10036;
inline constexpr int kAlready = 10037;
inline constexpr int kNotSocket = 10038;
inline constexpr int kMessageSize = 10040;
inline constexpr int kProtocolNotSupported = 10043;
inline constexpr int kOperationNotSupported = 10045;
inline constexpr int kAddressFamilyNotSupported = 10047;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kAddressNotAvailable = 10049;
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kNetworkReset = 10052;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNoBuffers = 10055;
inline constexpr int kIsConnected = 10056;
inline constexpr int kNotConnected = 10057;
inline constexpr int kShutdown = 10058;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kNotInitialised = 10093;
}  // namespace wsa

// The Winsock error number for an errno value; values without a Winsock
// counterpart are returned as they are (they fall into "other" downstream).
int wsaErrorFromErrno(int err);

// What a host name (or literal) resolves to, asked as a stream peer of any
// address family: nothing, addresses of which none is IPv4, or the first
// IPv4 address, in network byte order in *addressNetworkOrder.
enum class Resolution { Unresolved, NoIPv4, IPv4 };
Resolution resolveHost(const char* host, uint32_t* addressNetworkOrder);

// The first IPv4 address of a host (name or literal), in network byte
// order. Returns false when the host does not resolve or has no IPv4
// address.
bool resolveIPv4(const char* host, uint32_t* addressNetworkOrder);

// An IPv4 TCP socket, close-on-exec. kInvalidSocket and *error set on failure.
SocketHandle openTcpSocket(int* error);
void closeSocket(SocketHandle socket);

// Each returns 0 or the Winsock error number.
int setNoDelay(SocketHandle socket);
int setNonBlocking(SocketHandle socket);
int bindAnyLocal(SocketHandle socket);

// Starts a connect. 0 when connected at once, wsa::kWouldBlock while it is in
// progress (the socket must be non-blocking), else the error.
int startConnect(SocketHandle socket, uint32_t addressNetworkOrder, uint16_t port);

// The pending error of a socket (SO_ERROR) as a Winsock number, 0 when none.
int pendingError(SocketHandle socket);

// One non-blocking send (MSG_NOSIGNAL) or receive. The byte count, or -1
// with *error set (wsa::kWouldBlock when nothing could be moved now). A
// receive of 0 bytes means the peer closed its side.
long sendSome(SocketHandle socket, const void* data, std::size_t size, int* error);
long recvSome(SocketHandle socket, void* data, std::size_t size, int* error);

// Lets a connected socket's receives wait: from now on recvWaiting waits for
// data at most sliceMs at a time, while recvSome still never waits and
// sendSome never blocks. 0 or the Winsock error (its receives then never
// wait).
int setReceiveWaits(SocketHandle socket, int sliceMs);
// One receive on a socket made by setReceiveWaits: returns as soon as data
// (or the end of stream) is there, or after the slice with -1 and
// wsa::kWouldBlock, also when a signal cut the wait short. Otherwise as
// recvSome.
long recvWaiting(SocketHandle socket, void* data, std::size_t size, int* error);

// Readiness wait over any number of sockets.
enum PollEvent : unsigned { kPollRead = 1u, kPollWrite = 2u, kPollError = 4u, kPollHangUp = 8u };
struct PollEntry {
  SocketHandle socket = kInvalidSocket;
  unsigned want = 0;  // kPollRead and/or kPollWrite
  unsigned got = 0;   // set by pollSockets
};
// Waits up to timeoutMs (0: no wait, negative: no limit) for any entry to be
// ready. Returns the number of ready entries (0 on time-out or interruption)
// or -1 with *error set.
int pollSockets(PollEntry* entries, std::size_t count, int timeoutMs, int* error);

// A listening TCP socket on an IPv4 literal (SO_REUSEADDR, non-blocking).
// Port 0 picks a free port. kInvalidSocket and *error set on failure, with
// errno left as the system gave it (for its text).
SocketHandle openListener(const std::string& address, uint16_t port, int backlog, int* error);
// The local port of a bound socket, 0 when unknown.
uint16_t localPort(SocketHandle socket);
// One non-blocking accept; the new socket is non-blocking and close-on-exec.
// kInvalidSocket with *error set (wsa::kWouldBlock when none is waiting).
SocketHandle acceptConnection(SocketHandle listener, int* error);
// Connected pair of local stream sockets, both non-blocking. Returns 0 or
// the Winsock error.
int socketPair(SocketHandle* first, SocketHandle* second);
// Ends the sending direction of a socket (the peer reads end of stream).
void shutdownSend(SocketHandle socket);

}  // namespace platform
