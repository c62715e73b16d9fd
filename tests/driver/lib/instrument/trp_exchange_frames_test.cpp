// The frames of every command the instrument functions exchange, byte for
// byte: the typed exchange packs the request values into the command's
// payload frame and unpacks the reply's payload frame into the reply values.
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>

#include "driver/lib/comm/client_manager_fakes.h"
#include "driver/lib/trp/trp_fixtures.h"
#include "instrument/trp_exchange.h"
#include "instrument/trp_received.h"

namespace {

using namespace trp_test;
using trp_exchange::Command;
using trp_exchange::Outcome;

// The peer is built for this slot, and both the waiting reply and the expected command are framed
// with it, so the three must agree. The exchange calls themselves pass 0, not the slot.
constexpr uint8_t kSlot = 3;

// One row of the table. The hex strings hold payloads only; reply() and command() add the rest of
// the frame. Each reply payload begins with the four-byte status word, which the exchange takes
// for itself, so the functions below pass pointers only for the values after it.
struct FrameCase {
  const char* name;
  Command command;
  const char* request;  // hex of the command's payload frame
  const char* reply;    // hex of the reply's payload frame
  std::function<std::string(ClientManager&, const Command&)> exchange;  // runs it; what it read
  const char* read;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrameCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// The code comes from the reply's status word. The result counts the reply items that were read,
// the status included and an array as two, so "%4 %a1" gives 3 however long the text is.
std::string outcome(const Outcome& o) {
  std::ostringstream out;
  out << "code " << o.code << " result " << o.replyResult;
  return out.str();
}

// Request values of the channel commands: device channel 2.
const int32_t kChannel = 2;

// Both tuples are empty because there is nothing to send and nothing to read after the status. The
// result is still 1, for the status itself.
std::string statusOnly(ClientManager& m, const Command& c) {
  return outcome(trp_exchange::exchange(m, 0, c, std::tuple<>(), std::tuple<>()));
}

// Value must have the width of the second reply item: double for %8, int32_t for %4, uint8_t for
// %1. The tuples carry pointers, both for what is packed and for what is filled in.
template <class Value>
std::string readOnChannel(ClientManager& m, const Command& c) {
  Value value{};
  const Outcome o = trp_exchange::exchange(m, 0, c, std::tuple(&kChannel), std::tuple(&value));
  std::ostringstream out;
  // The unary plus promotes a uint8_t to int, so that 0xFF prints as 255 and not as a character.
  out << outcome(o) << " value " << +value;
  return out.str();
}

// The counterpart of readOnChannel for commands with an empty request. Despite the name it also
// reads a single byte, as BackplaneFailsafe does.
template <class Value>
std::string readWord(ClientManager& m, const Command& c) {
  Value value{};
  const Outcome o = trp_exchange::exchange(m, 0, c, std::tuple<>(), std::tuple(&value));
  std::ostringstream out;
  out << outcome(o) << " value " << +value;
  return out.str();
}

// A text array after the status, received into a buffer of the library's.
std::string statusAndText(ClientManager& m, const Command& c) {
  TrpReceived<char> text;
  // An array takes two pointers, the count first and then the data, in the order in which the
  // frame carries them.
  const Outcome o = trp_exchange::exchange(m, 0, c, std::tuple<>(), std::tuple(&text.count, &text.data));
  return outcome(o) + " text " + text.text();
}

// The type of the value decides how many bytes are packed, so the callers spell it out:
// uint8_t{0xFF} fits %1, where a plain 0xFF would be deduced as int.
template <class Value>
std::string writeOnChannel(ClientManager& m, const Command& c, Value value) {
  return outcome(trp_exchange::exchange(m, 0, c, std::tuple(&kChannel, &value), std::tuple<>()));
}

// Numbers travel with the high byte first: channel 2 is 00 00 00 02 and the double 1500.25 is 40
// 97 71 followed by five zero bytes. Status words are read as signed, so BA AD 00 1A becomes
// -1163067366. A nonzero status does not stop the values from being read: GetOverCurrent reports
// code 5 and still result 2.
const FrameCase kFrameCases[] = {
    {"Probe", Command{0x7FFF0001u, "", "%4"}, "", "00 00 00 00", statusOnly, "code 0 result 1"},
    {"Release", Command{0x7FFF0002u, "", "%4"}, "", "00 00 00 00", statusOnly, "code 0 result 1"},
    {"Reset", Command{0x7FFF000Fu, "", "%4"}, "", "BA AD 00 1A", statusOnly, "code -1163067366 result 1"},
    {"PutOutput", Command{0x40100u, "%4 %8", "%4"}, "00 00 00 02 40 97 71 00 00 00 00 00", "00 00 00 00",
     [](ClientManager& m, const Command& c) { return writeOnChannel(m, c, 1500.25); }, "code 0 result 1"},
    {"GetOutput", Command{0x40101u, "%4", "%4 %8"}, "00 00 00 02", "00 00 00 00 C0 5E DD 2F 1A 9F BE 77",
     readOnChannel<double>, "code 0 result 2 value -123.456"},
    {"PutEnabled", Command{0x40102u, "%4 %1", "%4"}, "00 00 00 02 FF", "00 00 00 00",
     [](ClientManager& m, const Command& c) { return writeOnChannel(m, c, uint8_t{0xFF}); }, "code 0 result 1"},
    {"GetEnabled", Command{0x40103u, "%4", "%4 %1"}, "00 00 00 02", "00 00 00 00 FF", readOnChannel<uint8_t>,
     "code 0 result 2 value 255"},
    {"GetOverVoltage", Command{0x40104u, "%4", "%4 %1"}, "00 00 00 02", "00 00 00 00 01", readOnChannel<uint8_t>,
     "code 0 result 2 value 1"},
    {"GetOverCurrent", Command{0x40105u, "%4", "%4 %1"}, "00 00 00 02", "00 00 00 05 00", readOnChannel<uint8_t>,
     "code 5 result 2 value 0"},
    {"PutSwitchMode", Command{0x40300u, "%4 %4", "%4"}, "00 00 00 02 00 00 00 01", "00 00 00 00",
     [](ClientManager& m, const Command& c) { return writeOnChannel(m, c, int32_t{1}); }, "code 0 result 1"},
    {"GetSwitchMode", Command{0x40301u, "%4", "%4 %4"}, "00 00 00 02", "00 00 00 00 00 00 00 02",
     readOnChannel<int32_t>, "code 0 result 2 value 2"},
    {"PutBackplaneOutput", Command{0x40200u, "%4", "%4"}, "00 00 03 EB", "00 00 00 00",
     [](ClientManager& m, const Command& c) {
       // This request has no channel in front, so writeOnChannel does not fit; 1003 is packed
       // alone as 00 00 03 EB.
       int32_t line = 1003;
       return outcome(trp_exchange::exchange(m, 0, c, std::tuple(&line), std::tuple<>()));
     },
     "code 0 result 1"},
    {"GetOutputSource", Command{0x40203u, "", "%4 %4"}, "", "00 00 00 00 FF FF FF F9", readWord<int32_t>,
     "code 0 result 2 value -7"},
    {"BackplaneFailsafe", Command{0x40020u, "", "%4 %1"}, "", "00 00 00 00 01", readWord<uint8_t>,
     "code 0 result 2 value 1"},
    {"OverTemperature", Command{0x40021u, "", "%4 %4"}, "", "00 00 00 00 00 00 00 0C", readWord<int32_t>,
     "code 0 result 2 value 12"},
    {"RelayNames", Command{0x40022u, "", "%4 %a1"}, "", "00 00 00 00 00 00 00 05 4B 31 2C 4B 32",
     statusAndText, "code 0 result 3 text K1,K2"},
    {"RelayCounts", Command{0x40023u, "", "%4 %a4"}, "", "00 00 00 00 00 00 00 02 00 01 E2 40 FF FF FF FF",
     [](ClientManager& m, const Command& c) {
       // The count 2 is followed by two four-byte elements: 00 01 E2 40 is 123456 and FF FF FF FF
       // is -1. The result 3 counts status, count and data, not the elements.
       TrpReceived<int32_t> counts;
       const Outcome o = trp_exchange::exchange(m, 0, c, std::tuple<>(), std::tuple(&counts.count, &counts.data));
       std::ostringstream out;
       out << outcome(o) << " counts";
       for (int32_t i = 0; i < counts.count; ++i) out << " " << counts.data[i];
       return out.str();
     },
     "code 0 result 3 counts 123456 -1"},
    {"SelfTest", Command{0x7FFF0010u, "", "%4 %4 %a1"}, "", "00 00 00 00 00 00 00 01 00 00 00 04 62 61 64 21",
     [](ClientManager& m, const Command& c) {
       // Starting at -1 shows that the 1 was read from the reply. In the expected text the first
       // "result" is the item count 4 and the second is this value.
       int32_t result = -1;
       TrpReceived<char> text;
       const Outcome o =
           trp_exchange::exchange(m, 0, c, std::tuple<>(), std::tuple(&result, &text.count, &text.data));
       return outcome(o) + " result " + std::to_string(result) + " text " + text.text();
     },
     "code 0 result 4 result 1 text bad!"},
    {"Identity", Command{0x7FFF0005u, "", "%4 %a1 %a1"}, "",
     "00 00 00 00 00 00 00 04 53 4E 2D 39 00 00 00 0B 74 72 33 33 30 30 2D 35 35 30 30",
     [](ClientManager& m, const Command& c) {
       // Where the second array starts depends on the first one's count: 4 bytes of "SN-9", then
       // the count 0x0B and the 11 bytes of "tr3300-5500".
       TrpReceived<char> first;
       TrpReceived<char> second;
       const Outcome o = trp_exchange::exchange(m, 0, c, std::tuple<>(),
                                                std::tuple(&first.count, &first.data, &second.count, &second.data));
       return outcome(o) + " " + first.text() + " " + second.text();
     },
     "code 0 result 5 SN-9 tr3300-5500"},
    {"Firmware", Command{1u, "", "%4 %a1"}, "", "00 00 00 00 00 00 00 03 34 2E 33",
     statusAndText, "code 0 result 3 text 4.3"},
};

class ExchangeFrames : public ::testing::TestWithParam<FrameCase> {};

// Everything runs on one thread: the reply is queued first, the exchange then sends and receives,
// and what was sent is read from the peer last. The reply is framed with the bitwise complement of
// the command's code, 0xFFFBFEFF for 0x40100.
TEST_P(ExchangeFrames, CommandAndReplyFramesByteForByte) {
  const FrameCase& c = GetParam();
  Peer peer({kSlot});
  ohmlane_test::TestOwner owner;
  ohmlane_test::FakeClientManager manager(&owner);
  manager.trp = peer.client;
  // The module's reply is waiting before the command leaves.
  peer.write(reply(kSlot, 0, ~c.command.code, hex(c.reply)));
  const std::string read = c.exchange(manager, c.command);
  manager.trp = nullptr;  // the peer closes its client
  EXPECT_EQ(read, c.read);
  EXPECT_EQ(toHex(peer.sent()), toHex(command(kSlot, 0, c.command.code, hex(c.request))));
}

// The row names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(InstrumentCommands, ExchangeFrames, ::testing::ValuesIn(kFrameCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
