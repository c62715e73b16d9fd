// The emulator's TRP server seen from a bare socket: framing, markers in
// both directions, protocol errors, fault bookkeeping and shutdown.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "emulator/emulator.h"
#include "emulator/trp_server.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/loopback.h"

namespace {

using namespace emulator;
using Bytes = std::vector<uint8_t>;

// Drives a TrpServer over a raw TCP socket and compares its answers byte for byte, so framing and
// marker counting are checked without a client library in between. commandBytes builds a request
// as two frames, a 12-byte header and a payload frame; RawClient sends it and collects the reply.
// Both directions count frames from 0 on a new connection, and a header carries trpMarker of its
// own frame's position, so a test must advance by 2 for each command it sends. The fixture starts
// a server with slots 2 and 4 on a claimed loopback host, and the last tests build their own
// hosts.
Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// A command frame pair with an explicit marker.
Bytes commandBytes(uint8_t slot, uint16_t marker, uint32_t command, const Bytes& payload = {}) {
  // The length 8 covers what follows the four leading bytes: marker, flags and command. The flags
  // value 1 announces the payload frame, which is appended even when the payload is empty; a
  // command without arguments is therefore 12 + 4 = 16 bytes.
  Bytes out{TRP_FRAME_MARK, slot, 0, 8, static_cast<uint8_t>(marker >> 8), static_cast<uint8_t>(marker), 0, 1};
  const Bytes c = be32(command);
  out.insert(out.end(), c.begin(), c.end());
  // The payload frame has no marker of its own but still counts as a frame, which is why the next
  // command's marker is two further on.
  out.insert(out.end(), {TRP_FRAME_MARK, slot, static_cast<uint8_t>(payload.size() >> 8),
                         static_cast<uint8_t>(payload.size())});
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Owns one non-blocking socket from construction to destruction. Failed setup throws, while a
// failed connection is kept in connectResult, so that a test can expect a refusal.
class RawClient {
 public:
  RawClient(const std::string& host, uint16_t port) {
    int error = 0;
    socket = platform::openTcpSocket(&error);
    uint32_t address = 0;
    if (socket == platform::kInvalidSocket || !platform::resolveIPv4(host.c_str(), &address) ||
        platform::setNonBlocking(socket) != 0) {
      throw std::runtime_error("raw client setup failed");
    }
    connectResult = platform::startConnect(socket, address, port);
    // A non-blocking connect normally reports that it is still in progress. The socket becomes
    // writable once the attempt has ended either way, and pendingError then tells success (0) from
    // failure.
    if (connectResult == platform::wsa::kWouldBlock) {
      platform::PollEntry e{socket, platform::kPollWrite, 0};
      platform::pollSockets(&e, 1, 5000, &error);
      connectResult = platform::pendingError(socket);
    }
  }
  ~RawClient() { platform::closeSocket(socket); }

  // One send has to take the whole buffer, which holds for the small requests used here. A failed
  // ASSERT_EQ leaves write but not the calling test, which goes on to its next statement.
  void write(const Bytes& bytes) {
    int error = 0;
    ASSERT_EQ(platform::sendSome(socket, bytes.data(), bytes.size(), &error), static_cast<long>(bytes.size()));
  }
  // Up to n bytes, waiting at most 5 s; fewer when the peer closes.
  Bytes read(size_t n) {
    Bytes out;
    // The deadline spans the whole call and not each chunk, so a peer that sends slowly cannot
    // extend the wait.
    const auto deadline = platform::Deadline::after(std::chrono::seconds(5));
    while (out.size() < n) {
      uint8_t buf[4096];
      int error = 0;
      // The request is capped at what is still missing, so bytes beyond n stay in the socket for
      // the next read. Tests rely on this to take a reply apart piece by piece.
      const long got = platform::recvSome(socket, buf, std::min(sizeof buf, n - out.size()), &error);
      if (got > 0) {
        out.insert(out.end(), buf, buf + got);
        continue;
      }
      // Zero means the peer has closed its side. A negative result falls through to the poll,
      // which waits for data no longer than the time left.
      if (got == 0 || deadline.passed()) break;
      platform::PollEntry e{socket, platform::kPollRead, 0};
      platform::pollSockets(&e, 1, deadline.remainingMs(), &error);
    }
    return out;
  }
  bool closedByPeer() {
    const Bytes rest = read(1 << 20);
    return rest.size() < (1u << 20);
  }

  platform::SocketHandle socket = platform::kInvalidSocket;
  int connectResult = -1;
};

class TrpServerTest : public ::testing::Test {
 protected:
  // The port is fixed, so a server gets its own address through the claimed host. The server
  // belongs to the fixture and outlives a RawClient declared in the test body.
  void SetUp() override {
    host = ohmlane_test::claimLoopbackHost();
    server = std::make_unique<TrpServer>(host, std::vector<int>{2, 4});
    server->start();
  }
  std::string host;
  std::unique_ptr<TrpServer> server;
};

TEST_F(TrpServerTest, RepliesCarryTheComplementAndCountTheirFrames) {
  RawClient raw(host, kTrpPort);
  ASSERT_EQ(raw.connectResult, 0);
  Bytes two = commandBytes(2, trpMarker(0), trp_command::kIdentify);
  // The first command used frames 0 and 1, so this one is frame 2 although it goes to another
  // slot: the count belongs to the connection, not to the slot.
  const Bytes second = commandBytes(4, trpMarker(2), trp_command::kIdentify);
  two.insert(two.end(), second.begin(), second.end());
  raw.write(two);
  const uint16_t m0 = trpMarker(0);
  const uint16_t m2 = trpMarker(2);
  // Each reply is a 12-byte header and a 12-byte payload frame, whose 8 bytes of content are the
  // status 0 and the value 7. The reply markers advance 0, 2 just as the request markers do.
  const Bytes expected = {
      0xB6, 2, 0, 8, static_cast<uint8_t>(m0 >> 8), static_cast<uint8_t>(m0), 0, 1, 0x80, 0x00, 0xFF, 0xFC,
      0xB6, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 7,
      0xB6, 4, 0, 8, static_cast<uint8_t>(m2 >> 8), static_cast<uint8_t>(m2), 0, 1, 0x80, 0x00, 0xFF, 0xFC,
      0xB6, 4, 0, 8, 0, 0, 0, 0, 0, 0, 0, 7,
  };
  EXPECT_EQ(raw.read(expected.size()), expected);
  const auto log = server->commands();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].slot, 2);
  EXPECT_EQ(log[1].slot, 4);
  EXPECT_TRUE(log[0].markerOk);
  EXPECT_EQ(server->stats().markerErrors, 0u);
}

// Every reply header carries the bitwise complement of its command.
TEST_F(TrpServerTest, ReplyCodesAreTheComplementsOfTheCommands) {
  const std::pair<uint32_t, uint32_t> table[] = {
      {0x7FFF0003, 0x8000FFFC}, {0x7FFF0001, 0x8000FFFE}, {0x7FFF0002, 0x8000FFFD}, {0x7FFF000F, 0x8000FFF0},
      {0x7FFF0010, 0x8000FFEF}, {0x7FFF0005, 0x8000FFFA}, {0x00000001, 0xFFFFFFFE}, {0x00040200, 0xFFFBFDFF},
      {0x00040101, 0xFFFBFEFE}, {0x00040022, 0xFFFBFFDD},
  };
  RawClient raw(host, kTrpPort);
  int32_t position = 0;
  for (const auto& [command, replyCode] : table) {
    raw.write(commandBytes(2, trpMarker(position), command));
    // The reply is read in three steps because its payload length differs between commands. The
    // code sits in bytes 8 to 11 of the header; for 0x7FFF0003 it is 0x8000FFFC.
    const Bytes header = raw.read(12);
    ASSERT_EQ(header.size(), 12u);
    EXPECT_EQ(Bytes(header.begin() + 8, header.end()), be32(replyCode)) << std::hex << command;
    const Bytes payloadHeader = raw.read(4);
    ASSERT_EQ(payloadHeader.size(), 4u);
    // The payload is dropped unread, status included, since the test is about the header. It still
    // has to be drained, or the next header would be read from the middle of this reply.
    raw.read(static_cast<size_t>((payloadHeader[2] << 8) | payloadHeader[3]));
    position += 2;
  }
  EXPECT_EQ(server->stats().markerErrors, 0u);
}

TEST_F(TrpServerTest, WrongRequestMarkerIsAnsweredOutOfSync) {
  RawClient raw(host, kTrpPort);
  // The server expects the marker of frame 0 on a new connection and gets that of frame 6. It
  // answers in a normal 20-byte reply, with the status at offset 12 + 4 = 16.
  raw.write(commandBytes(2, trpMarker(6), trp_command::kProbe));
  const Bytes reply = raw.read(20);
  ASSERT_EQ(reply.size(), 20u);
  EXPECT_EQ(Bytes(reply.begin() + 16, reply.end()), be32(static_cast<uint32_t>(device_status::kOutOfSync)));
  EXPECT_EQ(server->stats().markerErrors, 1u);
  EXPECT_EQ(server->module(2).probes, 0u) << "a command out of step is not carried out";
}

TEST_F(TrpServerTest, BrokenFrameClosesTheConnection) {
  RawClient raw(host, kTrpPort);
  // The length and size are those of a normal header; the first byte is 0xB7 where the frames in
  // these tests start with 0xB6.
  raw.write({0xB7, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(raw.closedByPeer());
  EXPECT_EQ(server->stats().badFrames, 1u);
}

TEST_F(TrpServerTest, FaultAppliesAsOftenAsAsked) {
  // The fault is limited to slot 4, to the probe command and to two uses. The third probe must
  // therefore get status 0 again.
  TrpFault fault{TrpFault::Kind::Status, 4, trp_command::kProbe, 2};
  fault.status = 77;
  server->addFault(fault);
  RawClient raw(host, kTrpPort);
  for (int i = 0; i < 3; ++i) raw.write(commandBytes(4, trpMarker(2 * i), trp_command::kProbe));
  // Three replies of 20 bytes arrive in order, so their statuses start at 16, 36 and 56.
  const Bytes replies = raw.read(60);
  ASSERT_EQ(replies.size(), 60u);
  EXPECT_EQ(Bytes(replies.begin() + 16, replies.begin() + 20), be32(77));
  EXPECT_EQ(Bytes(replies.begin() + 36, replies.begin() + 40), be32(77));
  EXPECT_EQ(Bytes(replies.begin() + 56, replies.begin() + 60), be32(0));
}

// The two shapes of a reply that carries fewer values than its command's:
// an acknowledgement without payload frame (flags 0, one frame) and a
// payload of the status word alone. The marker of the reply after them
// counts the frames actually sent.
TEST_F(TrpServerTest, AnyCommandCanBeAnsweredWithoutPayloadOrWithItsStatusAlone) {
  // The two faults match the same command and last for one use each, so they are spent in the
  // order they were added and the third command gets a full reply.
  server->addFault({TrpFault::Kind::NoPayload, 2, trp_command::kGetOutput, 1});
  server->addFault({TrpFault::Kind::StatusOnly, 2, trp_command::kGetOutput, 1});
  RawClient raw(host, kTrpPort);
  const Bytes channel = be32(0);
  // The requests keep the markers 0, 2 and 4 whatever the replies look like, because the two
  // directions are counted apart.
  for (int i = 0; i < 3; ++i) raw.write(commandBytes(2, trpMarker(2 * i), trp_command::kGetOutput, channel));
  const uint16_t m0 = trpMarker(0);
  const uint16_t m1 = trpMarker(1);
  const uint16_t m3 = trpMarker(3);
  // The first reply is one frame, so the second starts at frame 1; that one is two frames, so the
  // third starts at 3. The full payload of 12 bytes is the 4-byte status and an 8-byte value.
  const Bytes expected = {
      0xB6, 2, 0, 8,  static_cast<uint8_t>(m0 >> 8), static_cast<uint8_t>(m0), 0, 0, 0xFF, 0xFB, 0xFE, 0xFE,
      0xB6, 2, 0, 8,  static_cast<uint8_t>(m1 >> 8), static_cast<uint8_t>(m1), 0, 1, 0xFF, 0xFB, 0xFE, 0xFE,
      0xB6, 2, 0, 4,  0, 0, 0, 0,
      0xB6, 2, 0, 8,  static_cast<uint8_t>(m3 >> 8), static_cast<uint8_t>(m3), 0, 1, 0xFF, 0xFB, 0xFE, 0xFE,
      0xB6, 2, 0, 12, 0, 0, 0, 0, 0x40, 0x8F, 0x40, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(raw.read(expected.size()), expected);
}

TEST_F(TrpServerTest, RefusingAndAcceptingAgain) {
  server->setRefuseConnections(true);
  {
    // The refused client is closed at the end of this block, before the server is told to accept
    // again on the same port.
    RawClient raw(host, kTrpPort);
    EXPECT_EQ(raw.connectResult, platform::wsa::kConnectionRefused);
  }
  server->setRefuseConnections(false);
  RawClient raw(host, kTrpPort);
  EXPECT_EQ(raw.connectResult, 0);
}

// Commands sent together are answered together: the replies of a pipelined
// pair never wait for the client's delayed acknowledgement (about 40 ms each
// on Linux), so many rounds stay far below what one stall per round costs.
TEST_F(TrpServerTest, PipelinedRepliesAreNotDelayed) {
  RawClient raw(host, kTrpPort);
  ASSERT_EQ(raw.connectResult, 0);
  constexpr int kRounds = 20;
  constexpr size_t kReplyBytes = 24;
  int frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    Bytes two = commandBytes(2, trpMarker(frame), trp_command::kIdentify);
    const Bytes second = commandBytes(2, trpMarker(frame + 2), trp_command::kIdentify);
    two.insert(two.end(), second.begin(), second.end());
    // Two commands of two frames each make four frames a round.
    frame += 4;
    raw.write(two);
    ASSERT_EQ(raw.read(2 * kReplyBytes).size(), 2 * kReplyBytes);
  }
  // The limit is 20 * 40 / 2 = 400 ms, half of the 800 ms that one stall in each round would add
  // up to.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRounds * 40 / 2));
  EXPECT_EQ(server->stats().markerErrors, 0u);
}

TEST_F(TrpServerTest, StopEndsEvenADrippingConnectionPromptly) {
  TrpFault fault{TrpFault::Kind::Drip, -1, std::nullopt, -1};
  fault.pause = std::chrono::seconds(10);
  server->addFault(fault);
  RawClient raw(host, kTrpPort);
  raw.write(commandBytes(2, trpMarker(0), trp_command::kIdentify));
  // Having the first byte proves that the reply is under way when stop is called. The pause of 10
  // s is longer than the 5 s allowed below, so stop must not sit it out.
  EXPECT_EQ(raw.read(1).size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  server->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(raw.closedByPeer());
}

TEST_F(TrpServerTest, ModuleStateIsSteerable) {
  server->updateModule(4, [](TrpModuleState& m) { m.failsafe = true; });
  RawClient raw(host, kTrpPort);
  raw.write(commandBytes(4, trpMarker(0), trp_command::kFailsafe));
  // A single flag byte follows the status: 12 + 4 + 4 + 1 = 21 bytes, with the flag at index 20.
  const Bytes reply = raw.read(21);
  ASSERT_EQ(reply.size(), 21u);
  EXPECT_EQ(reply[20], 1);
  EXPECT_THROW(server->module(3), std::out_of_range);
}

TEST(EmulatorHosts, EveryHostOnItsOwnAddress) {
  const std::string a = ohmlane_test::claimLoopbackHost();
  const std::string b = ohmlane_test::claimLoopbackHost();
  Emulator emu({Host(a, {1}), Host(b, {7, 8}), Host(ohmlane_test::claimLoopbackHost())});
  emu.start();
  ASSERT_NE(emu.trp(a), nullptr);
  ASSERT_NE(emu.trp(b), nullptr);
  EXPECT_EQ(emu.trp("127.0.0.1"), nullptr);
  EXPECT_EQ(emu.trp(b)->module(8).moduleId, kModuleId);
  RawClient raw(a, kTrpPort);
  EXPECT_EQ(raw.connectResult, 0);
  emu.stop();
}

TEST(EmulatorHosts, AddressInUseIsReported) {
  const std::string a = ohmlane_test::claimLoopbackHost();
  TrpServer first(a, {1});
  first.start();
  TrpServer second(a, {1});
  // Constructing a second server on the same address succeeds; the conflict shows when it starts,
  // while the first one is still listening.
  EXPECT_THROW(second.start(), std::runtime_error);
}

}  // namespace
