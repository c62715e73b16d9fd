// Formats read once into their items: the items up to the first fault, the
// pointers they take and the fault, at run time and by the compiler alike.
#include <string>

#include "trp_fixtures.h"

namespace {

using namespace trp_test;

// Items as text: the width, "a" before an array, "w" after an 8-byte value
// sent as two words.
std::string itemsOf(const TrpFormat& f) {
  std::string out;
  for (int k = 0; k < f.itemCount; ++k) {
    if (!out.empty()) out += ' ';
    if (f.items[k].array) out += 'a';
    out += std::to_string(f.items[k].width);
    if (f.items[k].words) out += 'w';
  }
  return out;
}

struct ParseCase {
  const char* format;
  const char* items;
  int arguments;
  int fault;
};

TEST(TrpFormat, ItemsUpToTheFirstFault) {
  const ParseCase cases[] = {
      {"", "", 0, 0},
      {"%4 %8", "4 8", 2, 0},
      {"%2 %2 %4", "2 2 4", 3, 0},
      {"%4 %a1 %a1", "4 a1 a1", 5, 0},
      {"%4 %4 %a1", "4 4 a1", 4, 0},
      {"%84 %a84", "8w a8w", 3, 0},
      {"%48 %88 %14", "4 8 1", 3, 0},  // sub-sizes without effect
      {"  %4%1   ", "4 1", 2, 0},
      {"%4 %", "4", 1, 0},
      {"%4 %a", "4", 1, 0},
      {"%4 %3 %4", "4", 1, TRP_E_BAD_SIZE},
      {"%a9", "", 0, TRP_E_BAD_SIZE},
      {"%4 x %4", "4", 1, TRP_E_BAD_FORMAT},
      {"%40", "4", 1, TRP_E_BAD_FORMAT},  // a 0 is no sub-size: the next character
      {"%0", "", 0, TRP_E_BAD_FORMAT},
      {"%ab", "", 0, TRP_E_BAD_FORMAT},
      {"4", "", 0, TRP_E_BAD_FORMAT},
      {"%1 %x %3", "1", 1, TRP_E_BAD_FORMAT},
      {"%3 %x", "", 0, TRP_E_BAD_SIZE},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.format);
    const TrpParsedFormat<> parsed(c.format);
    const TrpFormat f = parsed.format();
    EXPECT_EQ(itemsOf(f), c.items);
    EXPECT_EQ(f.argumentCount, c.arguments);
    EXPECT_EQ(f.fault, c.fault);
    EXPECT_EQ(f.result(), c.fault != 0 ? c.fault : c.arguments);
  }
  const TrpParsedFormat<> none(nullptr);
  EXPECT_EQ(none.format().itemCount, 0);
  EXPECT_EQ(none.format().result(), 0);
}

TEST(TrpFormat, OnlyTheFirst1024CharactersAreRead) {
  std::string widest;
  for (int k = 0; k < TRP_FORMAT_MAX_ITEMS + 1; ++k) widest += "%1";
  const TrpParsedFormat<> parsed(widest.c_str());
  EXPECT_EQ(parsed.format().itemCount, TRP_FORMAT_MAX_ITEMS);
  EXPECT_EQ(parsed.format().fault, 0);
  std::string late(1022, ' ');
  late += "%4%4";
  EXPECT_EQ(TrpParsedFormat<>(late.c_str()).format().itemCount, 1);
}

// Read by the compiler into no more room than the items need.
constexpr TrpParsedFormat<3> kIdentityReply("%4 %a1 %a1");
static_assert(kIdentityReply.format().itemCount == 3 && kIdentityReply.format().argumentCount == 5);
static_assert(kIdentityReply.format().items[1].array && kIdentityReply.format().items[1].width == 1);
static_assert(TrpParsedFormat<1>("%a84").format().items[0].words);
static_assert(TrpParsedFormat<1>("%4 %0").format().fault == TRP_E_BAD_FORMAT);

TEST(TrpFormat, ASmallerFormThatOverflowsAtRunTimeIsAnInternalFault) {
  const char* format = "%4 %4";
  const TrpParsedFormat<1> parsed(format);
  EXPECT_EQ(parsed.format().itemCount, 1);
  EXPECT_EQ(parsed.format().fault, TRP_E_INTERNAL);
}

// The calls that take a format read beforehand: no format is an empty
// payload, and the items pack and unpack as the text would.
TEST(TrpFormat, ParsedCallsPackAndUnpackTheItems) {
  Peer peer({3});
  ASSERT_EQ(trp_send_parsed(peer.client, 0, 0x7FFF0003, nullptr, nullptr, 0), 0);
  const TrpParsedFormat<> request("%4 %8");
  const TrpFormat requestItems = request.format();
  int32_t channel = 7;
  double ohms = 1.5;
  void* requestArgs[] = {&channel, &ohms};
  ASSERT_EQ(trp_send_parsed(peer.client, 0, 0x40100, &requestItems, requestArgs, 2), 2);
  Bytes expected = command(3, 0, 0x7FFF0003, {});
  append(expected, command(3, 2, 0x40100, hex("00 00 00 07 3F F8 00 00 00 00 00 00")));
  EXPECT_EQ(toHex(peer.sent()), toHex(expected));

  peer.write(reply(3, 0, ~0x40101u, hex("00 00 00 00 C0 5E DD 2F 1A 9F BE 77")));
  const TrpParsedFormat<> answer("%4 %8");
  const TrpFormat answerItems = answer.format();
  int32_t status = -1;
  double read = 0;
  void* replyArgs[] = {&status, &read};
  int index = 0;
  EXPECT_EQ(trp_receive_parsed(peer.client, &index, ~0x40101u, &answerItems, replyArgs, 2), 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read, -123.456);
  EXPECT_EQ(trp_receive_parsed(nullptr, &index, ~0x40101u, nullptr, nullptr, 0), TRP_E_BAD_CLIENT);
  EXPECT_EQ(trp_send_parsed(nullptr, 0, 0x40100, &requestItems, requestArgs, 2), TRP_E_BAD_CLIENT);
}

}  // namespace
