// Commands on the wire: frame layout, markers and the format language of
// the send side, byte for byte.
#include <functional>
#include <string>
#include <vector>

#include "trp_fixtures.h"

namespace {

using namespace trp_test;

constexpr uint32_t kIdentify = 0x7FFF0003;

// The send is a function because each case passes other argument types, and the variables whose
// addresses it hands over must live until the call returns.
struct PackCase {
  const char* name;
  std::function<int(TrpClient*)> send;
  // Counts the arguments taken, not the items: an array takes two, its count and its buffer.
  int result;           // of trp_send_command
  const char* payload;  // hex of the payload frame's data
};

void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class PackTable : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackTable, PayloadFrameHoldsTheItemsBigEndian) {
  const PackCase& c = GetParam();
  Peer peer({3});
  // The send only queues the command; sent() below flushes it and collects the bytes from the
  // module's end.
  ASSERT_EQ(c.send(peer.client), c.result);
  // Marker counter 0: the first command on the socket.
  EXPECT_EQ(toHex(peer.sent()), toHex(command(3, 0, 0x40100, hex(c.payload))));
}

int32_t i32(int32_t v) { return v; }

// Every value is passed by address, and an array as the address of its count followed by the
// address of the pointer to its data. All cases send the same command to index 0, so only the
// payload differs. A null format behaves as an empty one.
const PackCase kPackCases[] = {
    {"EmptyFormat", [](TrpClient* t) { return trp_send_command(t, 0, 0x40100, ""); }, 0, ""},
    {"NullFormat", [](TrpClient* t) { return trp_send_command(t, 0, 0x40100, nullptr); }, 0, ""},
    {"ChannelAndResistance",
     [](TrpClient* t) {
       int32_t channel = 7;
       // The double travels as its IEEE 754 bits, high byte first: 1.5 is 3F F8 followed by six
       // zero bytes.
       double ohms = 1.5;
       return trp_send_command(t, 0, 0x40100, "%4 %8", &channel, &ohms);
     },
     2, "00 00 00 07 3F F8 00 00 00 00 00 00"},
    {"OneByte",
     [](TrpClient* t) {
       uint8_t flag = 0xFF;
       return trp_send_command(t, 0, 0x40100, "%1", &flag);
     },
     1, "FF"},
    {"TwoBytes",
     [](TrpClient* t) {
       uint16_t v = 0x1234;
       return trp_send_command(t, 0, 0x40100, "%2", &v);
     },
     1, "12 34"},
    {"NegativeWord",
     [](TrpClient* t) {
       int32_t v = i32(-1);
       return trp_send_command(t, 0, 0x40100, "%4", &v);
     },
     1, "FF FF FF FF"},
    {"EightBytesAsTwoWords",
     [](TrpClient* t) {
       // With %84 the low word goes first and each word is big-endian in itself, so
       // 0x1122334455667788 is sent as 55667788 and then 11223344. A plain %8 would start with 11.
       uint64_t v = 0x1122334455667788ull;
       return trp_send_command(t, 0, 0x40100, "%84", &v);
     },
     1, "55 66 77 88 11 22 33 44"},
    {"SubSizeWithoutEffect",
     [](TrpClient* t) {
       // The second digit matters only in 84; here the 4-byte value goes out as with %4.
       uint32_t v = 0x01020304;
       return trp_send_command(t, 0, 0x40100, "%48", &v);
     },
     1, "01 02 03 04"},
    {"ItemsWithoutSpace",
     [](TrpClient* t) {
       int32_t a = 1;
       int32_t b = 2;
       return trp_send_command(t, 0, 0x40100, "%4%4", &a, &b);
     },
     2, "00 00 00 01 00 00 00 02"},
    {"ManySpaces",
     [](TrpClient* t) {
       int32_t a = 5;
       uint8_t b = 0xAB;
       return trp_send_command(t, 0, 0x40100, "  %4    %1 ", &a, &b);
     },
     2, "00 00 00 05 AB"},
    {"TextArray",
     [](TrpClient* t) {
       // The count is sent as a 4-byte word ahead of the elements, so three characters take 7
       // bytes.
       int32_t n = 3;
       const char* text = "abc";
       return trp_send_command(t, 0, 0x40100, "%a1", &n, &text);
     },
     2, "00 00 00 03 61 62 63"},
    {"WordArray",
     [](TrpClient* t) {
       int32_t n = 2;
       int32_t values[] = {1, -1};
       int32_t* p = values;
       return trp_send_command(t, 0, 0x40100, "%a4", &n, &p);
     },
     2, "00 00 00 02 00 00 00 01 FF FF FF FF"},
    {"EmptyArray",
     [](TrpClient* t) {
       // One variable serves as the %4 value and as the array's count. The array still sends its
       // count of 0, and its pointer must not be null even though nothing is read through it.
       int32_t n = 0;
       const char* text = "";
       return trp_send_command(t, 0, 0x40100, "%4 %a1", &n, &n, &text);
     },
     3, "00 00 00 00 00 00 00 00"},
    {"EndsAfterPercent",
     [](TrpClient* t) {
       // A format that breaks off after the percent sign is no fault: the items before it are sent
       // and the open end takes no argument.
       int32_t v = 9;
       return trp_send_command(t, 0, 0x40100, "%4 %", &v);
     },
     1, "00 00 00 09"},
    {"EndsAfterArrayLetter",
     [](TrpClient* t) {
       // The same holds after the array letter, as long as the text ends there; any other
       // character than a size would be a fault.
       int32_t v = 9;
       return trp_send_command(t, 0, 0x40100, "%4 %a", &v);
     },
     1, "00 00 00 09"},
    {"ChannelAndFlag",
     [](TrpClient* t) {
       int32_t channel = 2;
       uint8_t flag = 0xFF;
       return trp_send_command(t, 0, 0x40100, "%4 %1", &channel, &flag);
     },
     2, "00 00 00 02 FF"},
    {"TwoWords",
     [](TrpClient* t) {
       int32_t channel = 2;
       int32_t mode = -2;
       return trp_send_command(t, 0, 0x40100, "%4 %4", &channel, &mode);
     },
     2, "00 00 00 02 FF FF FF FE"},
    {"HeaderFormat",
     [](TrpClient* t) {
       uint16_t marker = 0xA55A;
       uint16_t flags = 1;
       uint32_t code = 0x7FFF0003;
       return trp_send_command(t, 0, 0x40100, "%2 %2 %4", &marker, &flags, &code);
     },
     3, "A5 5A 00 01 7F FF 00 03"},
    {"StatusAndText",
     [](TrpClient* t) {
       int32_t status = 0;
       int32_t n = 2;
       const char* text = "ok";
       return trp_send_command(t, 0, 0x40100, "%4 %a1", &status, &n, &text);
     },
     3, "00 00 00 00 00 00 00 02 6F 6B"},
    {"StatusAndWordArray",
     [](TrpClient* t) {
       int32_t status = 7;
       int32_t n = 2;
       // 123456 is 0x0001E240, which gives the bytes 00 01 E2 40; each element is turned to
       // big-endian on its own.
       int32_t values[] = {123456, 0x01020304};
       int32_t* p = values;
       return trp_send_command(t, 0, 0x40100, "%4 %a4", &status, &n, &p);
     },
     3, "00 00 00 07 00 00 00 02 00 01 E2 40 01 02 03 04"},
    {"StatusResultAndText",
     [](TrpClient* t) {
       int32_t status = 0;
       int32_t result = 1;
       int32_t n = 3;
       const char* text = "bad";
       return trp_send_command(t, 0, 0x40100, "%4 %4 %a1", &status, &result, &n, &text);
     },
     4, "00 00 00 00 00 00 00 01 00 00 00 03 62 61 64"},
    {"StatusAndTwoTexts",
     [](TrpClient* t) {
       // The payload is 4 bytes of status, 4 + 1 for the first text and 4 for the count of the
       // empty second one, 13 in all.
       int32_t status = 0;
       int32_t n1 = 1;
       const char* first = "S";
       int32_t n2 = 0;
       const char* second = "";
       return trp_send_command(t, 0, 0x40100, "%4 %a1 %a1", &status, &n1, &first, &n2, &second);
     },
     5, "00 00 00 00 00 00 00 01 53 00 00 00 00"},
    {"TriggerLineBpl3",
     [](TrpClient* t) {
       // 1003 is 3 * 256 + 235, so the last two bytes are 03 and EB.
       int32_t line = 1003;
       return trp_send_command(t, 0, 0x40100, "%4", &line);
     },
     1, "00 00 03 EB"},
};

INSTANTIATE_TEST_SUITE_P(Formats, PackTable, ::testing::ValuesIn(kPackCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Spells the bytes out by hand instead of using the builders from the fixtures, so a mistake
// shared by the builders and the library would show up here.
TEST(TrpPack, EmptyCommandIsA12ByteHeaderFrameAndAnEmptyPayloadFrame) {
  Peer peer({3});
  ASSERT_EQ(trp_send_command(peer.client, 0, kIdentify, ""), 0);
  // The marker is the frame counter XORed with the constant, so for the first frame, with counter
  // 0, it is the constant itself.
  const uint16_t m = TRP_MARKER_CONSTANT;
  // The header frame has 4 bytes of frame head and 8 of data, the second frame a head with length
  // 0. An empty payload still needs its own frame, since the flags word 1 announces one.
  const Bytes expected = {0xB6, 3, 0x00, 0x08, static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m),
                          0x00, 0x01, 0x7F, 0xFF, 0x00, 0x03,
                          0xB6, 3, 0x00, 0x00};
  EXPECT_EQ(toHex(peer.sent()), toHex(expected));
}

// The counter belongs to the socket, not to the index, and payload frames advance it although they
// carry no marker. Three commands thus have the markers of positions 0, 2 and 4 and leave the
// counter at 6.
TEST(TrpPack, MarkersCountEveryFrameOfTheSocketAcrossIndices) {
  Peer peer({3, 5});
  ASSERT_EQ(trp_send_command(peer.client, 0, kIdentify, ""), 0);
  ASSERT_EQ(trp_send_command(peer.client, 1, kIdentify, ""), 0);
  int32_t v = 1;
  ASSERT_EQ(trp_send_command(peer.client, 0, 0x40200, "%4", &v), 1);
  Bytes expected = command(3, 0, kIdentify, {});
  append(expected, command(5, 2, kIdentify, {}));
  append(expected, command(3, 4, 0x40200, be32(1)));
  EXPECT_EQ(toHex(peer.sent()), toHex(expected));
  EXPECT_EQ(peer.client->connections->framesSent, 6);
}

TEST(TrpPack, CommandsQueueUntilTheNextReceive) {
  Peer peer({3});
  ASSERT_EQ(trp_send_command(peer.client, 0, kIdentify, ""), 0);
  int error = 0;
  uint8_t byte;
  // The result -1 with a would-block error means an open but silent connection; a closed one would
  // give 0.
  EXPECT_EQ(platform::recvSome(peer.peer, &byte, 1, &error), -1) << "nothing may go out before a receive";
  EXPECT_EQ(error, platform::wsa::kWouldBlock);
  EXPECT_EQ(peer.client->pendingSend, 1);
  // With a limit of 0 the receive fails at once, as the test sends no reply. The timeout must not
  // lose or repeat the queued command: the check below expects it exactly once.
  peer.client->timeoutSeconds = 0;
  int index = 0;
  EXPECT_EQ(trp_receive_reply(peer.client, &index, ~kIdentify, ""), TRP_E_TIMEOUT);
  EXPECT_EQ(toHex(peer.sent()), toHex(command(3, 0, kIdentify, {})));
}

struct BadPackCase {
  const char* name;
  std::function<int(TrpClient*)> send;
  int result;
};

void PrintTo(const BadPackCase& c, std::ostream* os) { *os << c.name; }

class BadPackTable : public ::testing::TestWithParam<BadPackCase> {};

// A command whose payload cannot be packed leaves nothing behind: the next
// command is the first the module sees, with marker counter 0.
TEST_P(BadPackTable, FailsAndQueuesNothing) {
  const BadPackCase& c = GetParam();
  Peer peer({3});
  EXPECT_EQ(c.send(peer.client), c.result);
  // The counter must not move for a rejected command, or the next header would carry the marker of
  // a position that never reached the module.
  EXPECT_EQ(peer.client->connections->framesSent, 0);
  ASSERT_EQ(trp_send_command(peer.client, 0, kIdentify, ""), 0);
  EXPECT_EQ(toHex(peer.sent()), toHex(command(3, 0, kIdentify, {})));
}

// Each case fails with a negative status, whether the fault lies in the format, a value, an array
// or the index. Items that were fine before the fault do not save the command.
const BadPackCase kBadPackCases[] = {
    {"SizeThree", [](TrpClient* t) { int32_t v = 1; return trp_send_command(t, 0, 0x40100, "%3", &v); },
     TRP_E_BAD_SIZE},
    {"SizeNineInArray",
     [](TrpClient* t) {
       int32_t n = 1;
       const char* p = "x";
       return trp_send_command(t, 0, 0x40100, "%a9", &n, &p);
     },
     TRP_E_BAD_SIZE},
    {"DigitZero", [](TrpClient* t) { int32_t v = 1; return trp_send_command(t, 0, 0x40100, "%0", &v); },
     TRP_E_BAD_FORMAT},
    {"ZeroAfterSize", [](TrpClient* t) { int32_t v = 1; return trp_send_command(t, 0, 0x40100, "%40", &v); },
     TRP_E_BAD_FORMAT},
    {"LetterAfterPercent",
     [](TrpClient* t) { int32_t v = 1; return trp_send_command(t, 0, 0x40100, "%x", &v); }, TRP_E_BAD_FORMAT},
    {"FormatStartsWithDigit",
     [](TrpClient* t) { int32_t v = 1; return trp_send_command(t, 0, 0x40100, "4", &v); }, TRP_E_BAD_FORMAT},
    {"CharacterBetweenItems",
     [](TrpClient* t) {
       // The first %4 is valid and has its value, yet the stray x rejects the whole command, so
       // packing may not leave that item in the buffer.
       int32_t v = 1;
       return trp_send_command(t, 0, 0x40100, "%4 x %4", &v, &v);
     },
     TRP_E_BAD_FORMAT},
    {"LetterAfterArray",
     [](TrpClient* t) {
       int32_t n = 1;
       const char* p = "x";
       return trp_send_command(t, 0, 0x40100, "%ab", &n, &p);
     },
     TRP_E_BAD_FORMAT},
    {"NullValue", [](TrpClient* t) { return trp_send_command(t, 0, 0x40100, "%4", nullptr); }, TRP_E_BAD_BUFFER},
    {"NullArrayBuffer",
     [](TrpClient* t) {
       int32_t n = 2;
       const char* p = nullptr;
       return trp_send_command(t, 0, 0x40100, "%a1", &n, &p);
     },
     TRP_E_BAD_BUFFER},
    {"NullBufferOfEmptyArray",
     [](TrpClient* t) {
       // A null buffer is refused even for a count of 0, unlike the empty text in the table above,
       // whose pointer is not null.
       int32_t n = 0;
       const char* p = nullptr;
       return trp_send_command(t, 0, 0x40100, "%a1", &n, &p);
     },
     TRP_E_BAD_BUFFER},
    {"NegativeCount",
     [](TrpClient* t) {
       // The count is signed, so it has to be tested for being below 0 before it is used as a
       // size.
       int32_t n = -1;
       const char* p = "x";
       return trp_send_command(t, 0, 0x40100, "%a1", &n, &p);
     },
     TRP_E_BAD_SIZE},
    {"Payload32768Bytes",
     [](TrpClient* t) {
       static const std::vector<char> big(32764, 'z');
       // 32764 bytes and the 4-byte count make 32768, one more than the 32767 that the 15-bit
       // length of a frame can hold.
       int32_t n = 32764;
       const char* p = big.data();
       return trp_send_command(t, 0, 0x40100, "%a1", &n, &p);
     },
     TRP_E_BAD_SIZE},
    {"HugeCountDoesNotOverflow",
     [](TrpClient* t) {
       // 0x7FFFFFFF elements of 8 bytes are 17179869176 bytes, which wraps to -8 in 32 bits and
       // would slip under an upper limit. The size must also be refused before copying, since the
       // buffer holds only two bytes.
       int32_t n = 0x7FFFFFFF;
       const char* p = "x";
       return trp_send_command(t, 0, 0x40100, "%a8", &n, &p);
     },
     TRP_E_BAD_SIZE},
    {"IndexOutOfRange", [](TrpClient* t) { return trp_send_command(t, 1, kIdentify, ""); }, TRP_E_BAD_INDEX},
    {"NegativeIndex", [](TrpClient* t) { return trp_send_command(t, -1, kIdentify, ""); }, TRP_E_BAD_INDEX},
    {"ArgumentListTooShort",
     [](TrpClient* t) {
       // The list form knows how many pointers it was given, so a second item without one is
       // reported instead of being read past the end of the list.
       int32_t v = 1;
       void* args[] = {&v};
       return trp_send_command_argv(t, 0, 0x40100, "%4 %4", args, 1);
     },
     TRP_E_BAD_BUFFER},
    {"NullArgumentList", [](TrpClient* t) { return trp_send_command_argv(t, 0, 0x40100, "%4", nullptr, 0); },
     TRP_E_BAD_BUFFER},
};

INSTANTIATE_TEST_SUITE_P(Errors, BadPackTable, ::testing::ValuesIn(kBadPackCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(TrpPack, LargestPayloadCrossesTheSendBufferIntact) {
  Peer peer({9});
  // 32763 bytes plus the 4-byte count give 32767, the largest length a frame can state.
  std::vector<char> big(32763);
  // The values change from byte to byte and repeat only after 256, so most lost, doubled or
  // shifted pieces change the comparison, which a constant fill would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  int32_t n = static_cast<int32_t>(big.size());
  const char* p = big.data();
  ASSERT_EQ(trp_send_command(peer.client, 0, 0x40100, "%a1", &n, &p), 2);
  Bytes payload = be32(static_cast<uint32_t>(n));
  payload.insert(payload.end(), big.begin(), big.end());
  ASSERT_EQ(payload.size(), 32767u);
  EXPECT_EQ(peer.sent(), command(9, 0, 0x40100, payload));
}

// Each command is 12 bytes of header frame and 8 of payload frame, so 600 of them make 12000
// bytes. They are all queued without a receive in between, and filling the buffer may neither fail
// a send nor reorder the bytes.
TEST(TrpPack, ManyCommandsOverflowTheBufferAndAllArriveInOrder) {
  Peer peer({3});
  Bytes expected;
  for (int i = 0; i < 600; ++i) {
    int32_t v = i;
    ASSERT_EQ(trp_send_command(peer.client, 0, 0x40200, "%4", &v), 1);
    // Two frames per command put header i at position 2 * i; with the value i in the payload, each
    // command can be told from the others.
    append(expected, command(3, 2 * i, 0x40200, be32(static_cast<uint32_t>(i))));
  }
  Bytes got = peer.sent();
  EXPECT_EQ(got.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of byte values.
  EXPECT_TRUE(got == expected);
}

TEST(TrpPack, MarkerTakesTheLow16BitsOfTheFrameCounter) {
  Peer peer({3});
  // Sets the counter just below the 16-bit limit. The first header uses 0xFFFF, its payload frame
  // 0x10000, and the second header 0x10001, whose low 16 bits are 1.
  peer.client->connections->framesSent = 0xFFFF;
  ASSERT_EQ(trp_send_command(peer.client, 0, kIdentify, ""), 0);
  ASSERT_EQ(trp_send_command(peer.client, 0, kIdentify, ""), 0);
  const Bytes got = peer.sent();
  ASSERT_EQ(got.size(), 32u);
  // An empty command takes 16 bytes and the marker follows the 4-byte frame head, so the two
  // markers stand at offsets 4 and 20.
  EXPECT_EQ(toHex({got[4], got[5]}), toHex(be16(static_cast<uint16_t>(0xFFFF ^ TRP_MARKER_CONSTANT))));
  EXPECT_EQ(toHex({got[20], got[21]}), toHex(be16(static_cast<uint16_t>(0x0001 ^ TRP_MARKER_CONSTANT))));
}

TEST(TrpPack, FormatBeyond1024CharactersIsNotRead) {
  Peer peer({3});
  std::string format(1022, ' ');
  format += "%4%4";  // the second item starts at character 1024
  int32_t a = 1;
  int32_t b = 2;
  // Text past the limit is ignored and not a fault: the call reports one argument taken and leaves
  // b unused.
  EXPECT_EQ(trp_send_command(peer.client, 0, 0x40100, format.c_str(), &a, &b), 1);
  EXPECT_EQ(toHex(peer.sent()), toHex(command(3, 0, 0x40100, be32(1))));
}

TEST(TrpPack, NullAndSimulatedClients) {
  EXPECT_EQ(trp_send_command(nullptr, 0, kIdentify, ""), TRP_E_BAD_CLIENT);
  Peer peer({3}, TRP_FLAG_SIMULATE);
  int32_t v = 1;
  // A simulated client returns 0 where a real one would return 1 for this format, and it queues
  // nothing, so the flush in sent() yields no bytes.
  EXPECT_EQ(trp_send_command(peer.client, 0, 0x40100, "%4", &v), 0);
  EXPECT_TRUE(peer.sent().empty());
}

}  // namespace
