// The POSIX socket layer: error numbers, connects, sends to a vanished peer,
// waits above descriptor 1024, listeners and local pairs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/socket.h"
#include "support/loopback.h"

namespace {

namespace w = platform::wsa;

// The table feeds one shared check, so a row added to the mapping is tested by adding a pair here.
// Several errnos fold into one number on purpose: EINPROGRESS reads as kWouldBlock, which is what
// connectResult tests for while a connect is pending, and EPIPE reads as kConnectionReset, as
// ECONNRESET does. Zero stays zero, so success passes through the mapping unchanged.
TEST(PlatformSocket, ErrnoMapsToWinsockNumbers) {
  const std::pair<int, int> table[] = {
      {0, 0},
      {ENOMEM, w::kNotEnoughMemory},
      {EACCES, w::kAccess},
      {EPERM, w::kAccess},
      {EFAULT, w::kFault},
      {EINVAL, w::kInvalid},
      {EMFILE, w::kTooManyOpen},
      {ENFILE, w::kTooManyOpen},
      {EAGAIN, w::kWouldBlock},
      {EWOULDBLOCK, w::kWouldBlock},
      {EINPROGRESS, w::kWouldBlock},
      {EALREADY, w::kAlready},
      {ENOTSOCK, w::kNotSocket},
      {EPROTONOSUPPORT, w::kProtocolNotSupported},
      {EAFNOSUPPORT, w::kAddressFamilyNotSupported},
      {EADDRINUSE, w::kAddressInUse},
      {EADDRNOTAVAIL, w::kAddressNotAvailable},
      {ENETDOWN, w::kNetworkDown},
      {ENETUNREACH, w::kNetworkUnreachable},
      {ENETRESET, w::kNetworkReset},
      {ECONNABORTED, w::kConnectionAborted},
      {ECONNRESET, w::kConnectionReset},
      {EPIPE, w::kConnectionReset},
      {ENOBUFS, w::kNoBuffers},
      {EISCONN, w::kIsConnected},
      {ENOTCONN, w::kNotConnected},
      {ESHUTDOWN, w::kShutdown},
      {ETIMEDOUT, w::kTimedOut},
      {ECONNREFUSED, w::kConnectionRefused},
      {EHOSTUNREACH, w::kHostUnreachable},
  };
  // The loop runs all pairs through one line, so the errno is streamed to tell which row failed.
  for (const auto& [err, wsa] : table) EXPECT_EQ(platform::wsaErrorFromErrno(err), wsa) << "errno " << err;
}

TEST(PlatformSocket, ResolvesIpv4LiteralsOnly) {
  uint32_t address = 0;
  ASSERT_TRUE(platform::resolveIPv4("127.1.2.3", &address));
  EXPECT_EQ(ntohl(address), 0x7F010203u);
  // An IPv6 literal and a null host both come back as false, so a caller can pass either without
  // checking first.
  EXPECT_FALSE(platform::resolveIPv4("::1", &address));
  EXPECT_FALSE(platform::resolveIPv4(nullptr, &address));
}

// A connect to an address where nothing listens.
int connectResult(const std::string& host, uint16_t port) {
  int error = 0;
  const platform::SocketHandle s = platform::openTcpSocket(&error);
  uint32_t address = 0;
  platform::resolveIPv4(host.c_str(), &address);
  // This has to come before startConnect: on a blocking socket the connect itself would wait, and
  // the branch for a pending connect would not be reached.
  platform::setNonBlocking(s);
  int rc = platform::startConnect(s, address, port);
  // A pending connect ends by making the socket writable, whether it succeeded or failed.
  // Writability alone therefore says nothing about the outcome, which is read from the socket with
  // pendingError. A connect that is decided at once skips the wait and returns startConnect's own
  // result.
  if (rc == w::kWouldBlock) {
    platform::PollEntry e{s, platform::kPollWrite, 0};
    platform::pollSockets(&e, 1, 5000, &error);
    rc = platform::pendingError(s);
  }
  platform::closeSocket(s);
  return rc;
}

TEST(PlatformSocket, RefusedConnectReadsAsRefused) {
  EXPECT_EQ(connectResult(ohmlane_test::claimLoopbackHost(), 7117), w::kConnectionRefused);
}

// Connected TCP pair over a listener on a claimed address.
struct TcpPair {
  // Both ends are set up on one thread. That works because the client's connect does not block and
  // the kernel completes the handshake in the listener's backlog before anyone accepts. Port 0
  // lets the system choose a free port, so localPort has to be asked for the real one before
  // connecting; the poll then waits up to 5 seconds for the connection to become acceptable.
  TcpPair() {
    int error = 0;
    const std::string host = ohmlane_test::claimLoopbackHost();
    listener = platform::openListener(host, 0, 4, &error);
    client = platform::openTcpSocket(&error);
    uint32_t address = 0;
    platform::resolveIPv4(host.c_str(), &address);
    platform::setNoDelay(client);
    platform::bindAnyLocal(client);
    platform::setNonBlocking(client);
    platform::startConnect(client, address, platform::localPort(listener));
    platform::PollEntry e{listener, platform::kPollRead, 0};
    platform::pollSockets(&e, 1, 5000, &error);
    server = platform::acceptConnection(listener, &error);
  }
  ~TcpPair() {
    platform::closeSocket(client);
    platform::closeSocket(server);
    platform::closeSocket(listener);
  }
  platform::SocketHandle listener = platform::kInvalidSocket;
  platform::SocketHandle client = platform::kInvalidSocket;
  platform::SocketHandle server = platform::kInvalidSocket;
};

// With its default action a SIGPIPE would end the whole test process, so reaching the expectations
// at the end is itself part of the proof.
TEST(PlatformSocket, SendToAVanishedPeerFailsWithoutASignal) {
  TcpPair pair;
  ASSERT_NE(pair.server, platform::kInvalidSocket);
  platform::closeSocket(pair.server);
  // The pair's destructor closes this member again. Without the reset it would close a descriptor
  // number that may by then belong to something else.
  pair.server = platform::kInvalidSocket;
  // The first send may still be taken by the kernel; the reset arrives with it.
  const std::vector<uint8_t> data(1024, 0x55);
  int error = 0;
  long n = 0;
  // A send that is still taken is followed by a wait of up to 100 ms, which gives the peer's
  // answer time to arrive. The loop stops at the first failed send, and 50 rounds bound it to
  // about 5 seconds of waiting.
  for (int i = 0; i < 50 && n >= 0; ++i) {
    n = platform::sendSome(pair.client, data.data(), data.size(), &error);
    if (n >= 0) {
      platform::PollEntry e{pair.client, platform::kPollRead, 0};
      platform::pollSockets(&e, 1, 100, &error);
    }
  }
  EXPECT_EQ(n, -1);
  // The kernel may report the broken connection as ECONNRESET or as EPIPE, depending on when the
  // send happens. Both map to this number, so the test does not depend on the timing.
  EXPECT_EQ(error, w::kConnectionReset);
}

TEST(PlatformSocket, ReceiveWouldBlockThenData) {
  TcpPair pair;
  uint8_t byte = 0;
  int error = 0;
  // An empty but open connection reads as -1 with kWouldBlock, which keeps it apart from the 0
  // that stands for the end of the stream further down.
  EXPECT_EQ(platform::recvSome(pair.server, &byte, 1, &error), -1);
  EXPECT_EQ(error, w::kWouldBlock);
  const uint8_t sent = 0xA5;
  ASSERT_EQ(platform::sendSome(pair.client, &sent, 1, &error), 1);
  platform::PollEntry e{pair.server, platform::kPollRead, 0};
  ASSERT_EQ(platform::pollSockets(&e, 1, 5000, &error), 1);
  EXPECT_NE(e.got & platform::kPollRead, 0u);
  EXPECT_EQ(platform::recvSome(pair.server, &byte, 1, &error), 1);
  EXPECT_EQ(byte, 0xA5);
  platform::shutdownSend(pair.client);
  // The one byte has been consumed, so what makes the socket readable now is the peer's shutdown.
  // The same entry serves again because its handle and wanted events have not changed.
  ASSERT_EQ(platform::pollSockets(&e, 1, 5000, &error), 1);
  EXPECT_EQ(platform::recvSome(pair.server, &byte, 1, &error), 0) << "end of stream";
}

// A socket whose receives wait: recvWaiting waits one slice for data that
// does not come, returns what has arrived at once, reads the end of stream;
// recvSome on it still never waits.
TEST(PlatformSocket, ReceivesThatWaitASliceAtATime) {
  TcpPair pair;
  ASSERT_EQ(platform::setReceiveWaits(pair.server, 200), 0);
  uint8_t byte = 0;
  int error = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::recvSome(pair.server, &byte, 1, &error), -1);
  EXPECT_EQ(error, w::kWouldBlock);
  // Half a slice is the limit: a call that had waited its 200 ms could not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  // Cleared so that the kWouldBlock checked below must come from recvWaiting and is not left over
  // from recvSome.
  error = 0;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::recvWaiting(pair.server, &byte, 1, &error), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(error, w::kWouldBlock);
  // The lower bound leaves 5 ms for timer rounding. The upper one is two slices, so a call that
  // waited a second time would fail.
  EXPECT_GE(waited, std::chrono::milliseconds(195));
  EXPECT_LT(waited, std::chrono::milliseconds(400));
  const uint8_t sent = 0x5A;
  ASSERT_EQ(platform::sendSome(pair.client, &sent, 1, &error), 1);
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform::recvWaiting(pair.server, &byte, 1, &error), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(byte, 0x5A);
  platform::shutdownSend(pair.client);
  EXPECT_EQ(platform::recvWaiting(pair.server, &byte, 1, &error), 0) << "end of stream";
}

// poll has no descriptor limit: a socket numbered above 1024 is waited on
// like any other.
TEST(PlatformSocket, WaitsOnDescriptorsAbove1024) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Descriptor 1090 needs a soft limit above 1090. The soft limit can be raised as far as the hard
  // one: soft 1024 with hard 4096 becomes 1100, while soft 256 with hard 1024 becomes 1024 and the
  // test is skipped.
  if (limit.rlim_cur < 1100) {
    limit.rlim_cur = limit.rlim_max < 1100 ? limit.rlim_max : 1100;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (limit.rlim_cur < 1100) GTEST_SKIP() << "descriptor limit too low";
  platform::SocketHandle a = platform::kInvalidSocket;
  platform::SocketHandle b = platform::kInvalidSocket;
  ASSERT_EQ(platform::socketPair(&a, &b), 0);
  // dup2 gives b's socket a second descriptor with a chosen high number, which avoids opening a
  // thousand files to get there. What a sends is then readable through either descriptor.
  const int high = ::dup2(b, 1090);
  ASSERT_EQ(high, 1090);
  int error = 0;
  platform::PollEntry e{high, platform::kPollRead, 0};
  // A timeout of 0 asks without waiting, and the answer 0 means no entry is ready. This shows that
  // the later 1 is caused by the byte sent.
  EXPECT_EQ(platform::pollSockets(&e, 1, 0, &error), 0);
  const uint8_t byte = 1;
  ASSERT_EQ(platform::sendSome(a, &byte, 1, &error), 1);
  EXPECT_EQ(platform::pollSockets(&e, 1, 5000, &error), 1);
  // The duplicate and b are separate descriptors of one socket, so each needs its own close.
  platform::closeSocket(high);
  platform::closeSocket(a);
  platform::closeSocket(b);
}

TEST(PlatformSocket, ListenerNeedsAnIpv4Literal) {
  int error = 0;
  EXPECT_EQ(platform::openListener("not-an-address", 0, 1, &error), platform::kInvalidSocket);
  EXPECT_EQ(error, w::kAddressNotAvailable);
}

TEST(PlatformClock, DeadlineCountsDown) {
  const platform::Deadline passed = platform::Deadline::after(0, 0);
  EXPECT_TRUE(passed.passed());
  EXPECT_EQ(passed.remainingMs(), 0);
  // The arguments are seconds and nanoseconds: 1 s and 500000000 ns make 1500 ms. More than 1000
  // ms left proves that the nanoseconds count, and leaves half a second of slack for a slow
  // machine. A negative time, as in the last check, has already passed.
  const platform::Deadline later = platform::Deadline::after(1, 500000000);
  EXPECT_FALSE(later.passed());
  EXPECT_GT(later.remainingMs(), 1000);
  EXPECT_LE(later.remainingMs(), 1500);
  EXPECT_TRUE(platform::Deadline::after(-3, 0).passed());
}

TEST(PlatformHeap, AllocatesAndFrees) {
  // A request for zero bytes still yields a pointer, so callers may read null as a failed
  // allocation.
  void* p = platform::heapAlloc(0);
  EXPECT_NE(p, nullptr);
  platform::heapFree(p);
  auto* bytes = static_cast<uint8_t*>(platform::heapAlloc(100));
  ASSERT_NE(bytes, nullptr);
  bytes[99] = 1;
  // Memory from heapAlloc is released here with trp_free instead of heapFree, so the two must
  // share one allocator. Null is accepted and does nothing.
  trp_free(bytes);
  trp_free(nullptr);
}

}  // namespace
