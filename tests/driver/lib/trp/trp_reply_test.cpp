// Replies from the wire: matching, markers, payload unpacking and every way
// a reply can be malformed. Each malformed reply must give its code and leave
// the stream in step, so the reply after it still parses.
#include <chrono>
#include <cstring>
#include <thread>

#include "trp_fixtures.h"

namespace {

using namespace trp_test;

constexpr uint32_t kIdentifyReply = 0x8000FFFC;  // complement of 0x7FFF0003
constexpr uint32_t kOutputReply = 0xFFFBFEFE;    // complement of 0x40101

// One identify reply read with "%4 %4".
struct Identify {
  int rc = 0;
  int index = 0;
  int32_t status = -1;
  int32_t id = -1;
};

Identify readIdentify(Peer& peer, int wantedIndex = 0) {
  Identify r;
  r.index = wantedIndex;
  r.rc = trp_receive_reply(peer.client, &r.index, kIdentifyReply, "%4 %4", &r.status, &r.id);
  return r;
}

// A reply that must still parse after a fault: status 0, module id 7.
void expectIdentifyReply(Peer& peer, int32_t position, int wantedIndex = 0) {
  peer.write(reply(3, position, kIdentifyReply, hex("00000000 00000007")));
  const Identify r = readIdentify(peer, wantedIndex);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.id, 7);
}

TEST(TrpReply, UnpacksStatusAndModuleId) {
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, hex("00000000 00000007")));
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(peer.client->connections->framesReceived, 1);
  EXPECT_EQ(peer.client->currentIndex, -1);
}

TEST(TrpReply, UnpacksEveryItemKind) {
  Peer peer({3});
  peer.write(reply(3, 0, kOutputReply,
                   hex("FFFFFFFB 3FF8000000000000 AB 1234 55667788 11223344 00000002 0000000A FFFFFFFF")));
  int32_t status = 0;
  double ohms = 0;
  uint8_t flag = 0;
  uint16_t half = 0;
  uint64_t words = 0;
  int32_t n = 0;
  int32_t* counts = nullptr;
  int index = 0;
  ASSERT_EQ(trp_receive_reply(peer.client, &index, kOutputReply, "%4 %8 %1 %2 %84 %a4", &status, &ohms, &flag,
                              &half, &words, &n, &counts),
            7);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(ohms, 1.5);
  EXPECT_EQ(flag, 0xAB);
  EXPECT_EQ(half, 0x1234);
  EXPECT_EQ(words, 0x1122334455667788ull);
  ASSERT_EQ(n, 2);
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts[0], 10);
  EXPECT_EQ(counts[1], -1);
  trp_free(counts);
}

TEST(TrpReply, MarkerCounterFollowsEveryFrameReceived) {
  Peer peer({3});
  expectIdentifyReply(peer, 0);  // frames 0 and 1
  expectIdentifyReply(peer, 2);  // frames 2 and 3
  // A reply without payload frame takes one position.
  peer.write(frame(3, headerData(trpMarker(4), 0, 0x8000FFFE)));
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, 0x8000FFFE, ""), 0);
  expectIdentifyReply(peer, 5);
}

TEST(TrpReply, WrongMarkerFailsAndTheReplyAfterItParses) {
  Peer peer({3});
  peer.write(reply(3, 7, kIdentifyReply, hex("00000000 00000007")));  // counter should be 0
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, TRP_E_BAD_RESPONSE);
  EXPECT_EQ(r.id, -1);
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, ReplyWithoutPayloadToAnEmptyFormatReturnsZero) {
  Peer peer({3});
  peer.write(frame(3, headerData(trpMarker(0), 0, 0x8000FFFE)));
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, 0x8000FFFE, nullptr), 0);
  expectIdentifyReply(peer, 1);
}

// A reply without payload frame is an acknowledgement without values: it
// succeeds with no item, and every output keeps what it held.
TEST(TrpReply, ReplyWithoutPayloadToAFormatIsAnAcknowledgement) {
  Peer peer({3});
  peer.write(frame(3, headerData(trpMarker(0), 0, kIdentifyReply)));
  int32_t status = 55;
  int32_t id = 99;
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, "%4 %4", &status, &id), 0);
  EXPECT_EQ(status, 55);
  EXPECT_EQ(id, 99);
  EXPECT_EQ(peer.client->currentIndex, -1);
  expectIdentifyReply(peer, 1);
}

// Payload frames shorter than their format. One that ends between two items
// hands out the items it holds and says how many: fewer than the format
// has, which callers refuse; the items after the end keep their values. One
// that ends inside an item, or whose array count runs past its end, is
// malformed and gives its code. Either way the stream stays in step.
struct ShortCase {
  const char* name;
  Bytes payload;       // payload of the reply 0x8000FFFC on slot 3, position 0
  const char* format;  // "%4 %4", "%4 %a1" or "%4 %4 %a1"
  int result;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortPayload : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortPayload, CountsTheItemsItHoldsOrGivesItsCode) {
  const ShortCase& c = GetParam();
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, c.payload));
  int32_t status = -1;
  int32_t value = -7;
  int32_t n = -3;
  char* text = nullptr;
  int index = 0;
  const std::string format = c.format;
  int rc;
  if (format == "%4 %4") {
    rc = trp_receive_reply(peer.client, &index, kIdentifyReply, c.format, &status, &value);
  } else if (format == "%4 %a1") {
    rc = trp_receive_reply(peer.client, &index, kIdentifyReply, c.format, &status, &n, &text);
  } else {
    rc = trp_receive_reply(peer.client, &index, kIdentifyReply, c.format, &status, &value, &n, &text);
  }
  EXPECT_EQ(rc, c.result);
  if (rc > 0) {
    EXPECT_EQ(status, 0x12345678);
    if (rc < 2) {
      EXPECT_EQ(value, -7);
    }
    EXPECT_EQ(n, -3);
    EXPECT_EQ(text, nullptr);
  }
  trp_free(text);
  expectIdentifyReply(peer, 2);
}

const ShortCase kShort[] = {
    {"StatusAloneForAWord", hex("12345678"), "%4 %4", 1},
    {"StatusAloneForAText", hex("12345678"), "%4 %a1", 1},
    {"StatusAndResultForAText", hex("12345678 00000009"), "%4 %4 %a1", 2},
    // Not even the status word every reply payload begins with.
    {"EmptyPayload", {}, "%4 %4", TRP_E_BAD_RESPONSE},
    {"EndsInsideAWord", hex("00000000 0000"), "%4 %4", TRP_E_BAD_RESPONSE},
    {"EndsInsideTheStatus", hex("000000"), "%4 %4", TRP_E_BAD_RESPONSE},
    {"TextShorterThanItsCount", hex("00000000 00000005 616263"), "%4 %a1", TRP_E_BAD_FRAME},
    {"CountFarBeyondTheFrame", hex("00000000 7FFFFFF0 61626364"), "%4 %a1", TRP_E_BAD_FRAME},
    {"NegativeCount", hex("00000000 FFFFFFFF"), "%4 %a1", TRP_E_BAD_FRAME},
    {"CountCutInTwo", hex("00000000 0000"), "%4 %a1", TRP_E_BAD_RESPONSE},
};

INSTANTIATE_TEST_SUITE_P(Replies, ShortPayload, ::testing::ValuesIn(kShort),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TrpReply, SurplusPayloadIsDiscarded) {
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, hex("00000000 00000007 DEADBEEF")));
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.id, 7);
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, ArrayAboveTheCallersCapacityFails) {
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, hex("00000000 00000008 4142434445464748")));
  int32_t status = 0;
  int32_t n = 5;
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  char* p = buffer;
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, "%4 %a1", &status, &n, &p),
            TRP_E_ARRAY_TOO_LONG);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(std::string(buffer, 5), "xxxxx");
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, ArrayIntoTheCallersBuffer) {
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, hex("00000000 00000003 414243")));
  int32_t status = -1;
  int32_t n = 5;
  char buffer[5] = {'x', 'x', 'x', 'x', 'x'};
  char* p = buffer;
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, "%4 %a1", &status, &n, &p), 3);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(p, buffer);
  EXPECT_EQ(std::string(buffer, 5), "ABCxx");
}

// With no capacity the library cannot know the size of the caller's buffer.
TEST(TrpReply, CallersBufferWithoutCapacityIsNeverWritten) {
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, hex("00000000 00000003 414243")));
  int32_t status = -1;
  int32_t n = 0;
  char buffer[2] = {'x', 'x'};
  char* p = buffer;
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, "%4 %a1", &status, &n, &p), TRP_E_BAD_BUFFER);
  EXPECT_EQ(std::string(buffer, 2), "xx");
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, AllocatedTextEndsInANul) {
  Peer peer({3});
  peer.write(reply(3, 0, 0x8000FFFA, hex("00000000 00000004 54313233 00000000")));
  int32_t status = -1;
  int32_t serialLength = 0;
  char* serial = nullptr;
  int32_t secondLength = 0;
  char* second = nullptr;
  int index = 0;
  ASSERT_EQ(trp_receive_reply(peer.client, &index, 0x8000FFFA, "%4 %a1 %a1", &status, &serialLength, &serial,
                              &secondLength, &second),
            5);
  ASSERT_EQ(serialLength, 4);
  ASSERT_NE(serial, nullptr);
  EXPECT_STREQ(serial, "T123");
  EXPECT_EQ(secondLength, 0);
  EXPECT_EQ(second, nullptr) << "an empty array allocates nothing";
  trp_free(serial);
}

TEST(TrpReply, ReplyForAnotherIndexWithoutSkipping) {
  Peer peer({3, 5});
  peer.write(reply(5, 0, kIdentifyReply, hex("00000000 00000007")));
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, TRP_E_UNEXPECTED);
  EXPECT_EQ(r.index, 1) << "the index of the reply that was read";
  EXPECT_EQ(r.id, -1);
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, ReplyForAnotherIndexIsSkippedWhenAsked) {
  Peer peer({3, 5}, TRP_FLAG_SKIP_UNEXPECTED);
  Bytes both = reply(5, 0, kIdentifyReply, hex("00000000 00000009"));
  append(both, reply(3, 2, kIdentifyReply, hex("00000000 00000007")));
  peer.write(both);
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.id, 7);
}

TEST(TrpReply, AnotherCommandCodeIsUnexpected) {
  Peer peer({3});
  peer.write(reply(3, 0, 0x7FFF0003, hex("00000000 00000007")));  // not complemented
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, TRP_E_UNEXPECTED);
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, AnyIndexTakesTheFirstReplyAndNamesItsIndex) {
  Peer peer({3, 5});
  peer.write(reply(5, 0, kIdentifyReply, hex("00000000 00000007")));
  const Identify r = readIdentify(peer, -1);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.index, 1);
}

// A slot byte that no index of the socket uses is an error, and the index
// variable never turns into a negative index.
TEST(TrpReply, UnknownSlotFailsAndTheReplyAfterItParses) {
  Peer peer({3});
  peer.write(reply(77, 0, kIdentifyReply, hex("00000000 00000007")));
  const Identify r = readIdentify(peer, -1);
  EXPECT_EQ(r.rc, TRP_E_BAD_INDEX);
  EXPECT_EQ(r.index, -1);
  expectIdentifyReply(peer, 2, -1);
}

TEST(TrpReply, PayloadFrameOnAnotherSlotFails) {
  Peer peer({3, 5});
  Bytes bytes = frame(3, headerData(trpMarker(0), 1, kIdentifyReply));
  append(bytes, frame(5, hex("00000000 00000007")));
  peer.write(bytes);
  const Identify r = readIdentify(peer, 0);
  EXPECT_EQ(r.rc, TRP_E_BAD_RESPONSE);
  expectIdentifyReply(peer, 2);
}

TEST(TrpReply, HeaderFrameOfAnotherLengthFails) {
  Peer peer({3});
  peer.write(frame(3, hex("0000 0001 8000FFFC 0000")));
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_BAD_RESPONSE);
  expectIdentifyReply(peer, 1);
}

TEST(TrpReply, FrameMarkOtherThanB6Fails) {
  Peer peer({3});
  peer.write(frame(3, headerData(trpMarker(0), 1, kIdentifyReply), 0xB7));
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_BAD_FRAME);
}

TEST(TrpReply, LengthWithBit15SetFails) {
  Peer peer({3});
  peer.write(hex("B6 03 80 08"));
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_BAD_FRAME);
}

// A time-out that is no multiple of the receive's wait slices: the wait ends
// at the deadline, not at the end of a slice after it.
TEST(TrpReply, SilentPeerTimesOutWithinTheClientsTimeOut) {
  Peer peer({3});
  peer.client->timeoutSeconds = 1;
  peer.client->timeoutNanoseconds = 100'000'000;
  const auto start = std::chrono::steady_clock::now();
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_TIMEOUT);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1100));
  EXPECT_LT(waited, std::chrono::milliseconds(1220));
}

// A reply that arrives a byte at a time, its last byte shortly before the
// deadline, is read whole.
TEST(TrpReply, ReplyInSingleBytesUntilJustBeforeTheDeadlineIsRead) {
  Peer peer({3});
  peer.client->timeoutSeconds = 1;
  const Bytes bytes = reply(3, 0, kIdentifyReply, hex("00000000 00000007"));
  const auto start = std::chrono::steady_clock::now();
  std::thread module([&] {
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      peer.write({bytes[i]});
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_until(start + std::chrono::milliseconds(850));
    peer.write({bytes.back()});
  });
  const Identify r = readIdentify(peer);
  const auto waited = std::chrono::steady_clock::now() - start;
  module.join();
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.id, 7);
  EXPECT_GE(waited, std::chrono::milliseconds(850));
}

TEST(TrpReply, PeerThatClosesIsALostConnection) {
  Peer peer({3});
  peer.write(hex("B6 03 00 08 00"));  // closes inside a header frame
  peer.closePeer();
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_CONNECTION_LOST);
}

TEST(TrpReply, NullArgumentsAndSimulation) {
  int index = 0;
  EXPECT_EQ(trp_receive_reply(nullptr, &index, kIdentifyReply, ""), TRP_E_BAD_CLIENT);
  Peer peer({3});
  EXPECT_EQ(trp_receive_reply(peer.client, nullptr, kIdentifyReply, ""), TRP_E_BAD_INDEX);
  index = 4;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_BAD_INDEX);

  Peer simulated({3}, TRP_FLAG_SIMULATE);
  int32_t status = 0;
  int32_t id = 42;
  index = 0;
  EXPECT_EQ(trp_receive_reply(simulated.client, &index, kIdentifyReply, "%4 %4", &status, &id), 0);
  EXPECT_EQ(id, 42);
}

// A receive sends what is queued before it looks at the index it was given:
// the commands before it are on their way even when that index is unknown.
TEST(TrpReply, AnUnknownIndexStillSendsTheQueuedCommands) {
  Peer peer({3});
  ASSERT_EQ(trp_send_command(peer.client, 0, 0x7FFF0003, ""), 0);
  for (int unknown : {4, 1000}) {
    SCOPED_TRACE(unknown);
    int index = unknown;
    EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, ""), TRP_E_BAD_INDEX);
    EXPECT_EQ(peer.client->pendingSend, 0);
  }
  Bytes arrived(64);
  int error = 0;
  const long n = platform::recvSome(peer.peer, arrived.data(), arrived.size(), &error);
  arrived.resize(n > 0 ? static_cast<size_t>(n) : 0);
  EXPECT_EQ(arrived, command(3, 0, 0x7FFF0003, {}));
}

TEST(TrpReply, ClientWithoutConnectionsHasNothingToDo) {
  TrpClient* client = nullptr;
  TrpLineList lines;
  TrpLineList ok;
  TrpLineList failed;
  ASSERT_EQ(trp_open(&client, TRP_FLAG_NO_LINES, &lines, &ok, &failed), 0);
  int index = -1;
  EXPECT_EQ(trp_receive_reply(client, &index, kIdentifyReply, ""), TRP_E_NOTHING_TO_DO);
  EXPECT_EQ(trp_send_command(client, 0, 0x7FFF0003, ""), TRP_E_BAD_INDEX);
  trp_close(client);
}

TEST(TrpReply, MalformedFormatStillConsumesTheReply) {
  Peer peer({3});
  peer.write(reply(3, 0, kIdentifyReply, hex("00000000 00000007")));
  int32_t status = -1;
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, kIdentifyReply, "%4 %3", &status, &status), TRP_E_BAD_SIZE);
  EXPECT_EQ(status, -1);
  expectIdentifyReply(peer, 2);
}

}  // namespace
