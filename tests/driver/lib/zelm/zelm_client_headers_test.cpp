// Reading the reply headers of a transfer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelm/zelm_reply_headers.h"

namespace {

using zelm::parseReplyHeader;
using zelm::ReplyHeaderState;

// Runs the lines in order through one state, so a later header adds to what an earlier one left.
// The length is passed along with the pointer, so a line may hold a NUL and needs no terminator.
ReplyHeaderState parsed(std::initializer_list<std::string> lines) {
  ReplyHeaderState state;
  for (const std::string& line : lines) parseReplyHeader(state, line.data(), line.size());
  return state;
}

TEST(ZelmReplyHeaders, ContentTypeSetsTheReplyMode) {
  const struct {
    const char* line;
    int32_t mode;
    bool noCache;
  } cases[] = {
      {"Content-Type: application/zelm\r\n", zelm::replyZelm, false},
      {"Content-Type: application/zelm; version=1\r\n", zelm::replyZelm, false},
      {"content-type: application/zelm\r\n", zelm::replyZelm, false},
      {"CONTENT-TYPE:application/ZELM\r\n", zelm::replyZelm, false},
      {"Content-Type: text/plain; charset=utf-8\r\n", zelm::replyText, true},
      {"Content-type:\t Text/HTML\r\n", zelm::replyText, true},
      {"Content-Type: application/json\r\n", zelm::replyUnknown, false},
      {"Content-Type:\r\n", zelm::replyUnknown, false},
      // Other fields, however they begin, are not the content type.
      {"Content-Typex: text/plain\r\n", zelm::replyUnknown, false},
      {"Content-Type-Override: application/zelm\r\n", zelm::replyUnknown, false},
      {"Content: application/zelm\r\n", zelm::replyUnknown, false},
      {"Content-Type application/zelm\r\n", zelm::replyUnknown, false},
      {"HTTP/1.1 200 OK\r\n", zelm::replyUnknown, false},
      {"\r\n", zelm::replyUnknown, false},
      {"", zelm::replyUnknown, false},
  };
  // Each row starts from a fresh state; otherwise the mode set by one row would still be there for
  // the rows that expect replyUnknown.
  for (const auto& c : cases) {
    const ReplyHeaderState state = parsed({c.line});
    EXPECT_EQ(state.mode, c.mode) << c.line;
    EXPECT_EQ(state.noCache, c.noCache) << c.line;
    EXPECT_TRUE(state.invalidations.empty()) << c.line;
  }
}

TEST(ZelmReplyHeaders, CacheControlNoCacheKeepsTheReplyOutOfTheCache) {
  const struct {
    const char* line;
    bool noCache;
  } cases[] = {
      {"Cache-Control: no-cache\r\n", true},
      {"cache-control: no-cache, no-store\r\n", true},
      {"  CACHE-CONTROL:No-Cache\r\n", true},
      {"Cache-Control: max-age=60\r\n", false},
      {"Cache-Controls: no-cache\r\n", false},
      {"X-Cache-Control: no-cache\r\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed({c.line}).noCache, c.noCache) << c.line;
}

TEST(ZelmReplyHeaders, InvalidationEntriesAreTrimmedAndCollected) {
  const ReplyHeaderState state = parsed({
      "X-Cache-Invalidate: resistance, /card/C/common/ ,,\t../* \r\n",
      "x-cache-invalidate:enabled\r\n",
      "X-CACHE-INVALIDATE:  \r\n",
      "X-Cache-Invalidated: not-this\r\n",
  });
  // The first header has four comma-separated parts, of which the empty third is dropped and the
  // others lose the blanks and tabs around them. The second header appends to the same list, the
  // blank third adds nothing, and the fourth has a longer name and is ignored.
  EXPECT_EQ(state.invalidations, (std::vector<std::string>{"resistance", "/card/C/common/", "../*", "enabled"}));
  EXPECT_EQ(state.mode, zelm::replyUnknown);
  EXPECT_FALSE(state.noCache);
}

TEST(ZelmReplyHeaders, LineWithoutTerminatorOrWithEmbeddedNulIsBounded) {
  // The length is given because construction from a plain literal would stop at the NUL: 20 bytes
  // of name, colon and blank, then 6 bytes of entries.
  const std::string line("X-Cache-Invalidate: a\0b, c", 26);
  const ReplyHeaderState state = parsed({line});
  // Asserted, not expected, since the next two lines index the list.
  ASSERT_EQ(state.invalidations.size(), 2u);
  EXPECT_EQ(state.invalidations[0], std::string("a\0b", 3));
  EXPECT_EQ(state.invalidations[1], "c");
}

}  // namespace
