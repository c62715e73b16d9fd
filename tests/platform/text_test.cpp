// The text helpers of every layer: splitting, trimming, the two ways paths
// fold "//", ASCII letter case on UTF-8 text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace {

using platform::collapseDoubleSlashes;
using platform::collapseSlashRuns;
using platform::splitAt;

// N separators make N + 1 pieces, whatever lies between them: ",3," has two separators and gives
// three pieces. Empty text has none and gives one empty piece, not an empty list.
TEST(SplitAt, KeepsEmptyPieces) {
  using Slots = std::vector<std::string>;
  EXPECT_EQ(splitAt("3,5", ','), (Slots{"3", "5"}));
  EXPECT_EQ(splitAt("", ','), (Slots{""}));
  EXPECT_EQ(splitAt(",3,", ','), (Slots{"", "3", ""}));
  EXPECT_EQ(splitAt("a||b|", '|'), (Slots{"a", "", "b", ""}));
  EXPECT_EQ(splitAt("no separator", ','), (Slots{"no separator"}));
}

TEST(SplitAt, ViewsPointIntoTheText) {
  // The pieces are views, so the text has to be a named string that outlives them; a temporary
  // would leave them dangling.
  const std::string text = "ab,,cd";
  const std::vector<std::string_view> pieces = splitAt<std::string_view>(text, ',');
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], "ab");
  EXPECT_EQ(pieces[1], "");
  EXPECT_EQ(pieces[2], "cd");
  // In "ab,,cd" the separators are at 2 and 3, so the last piece starts at offset 4 of the
  // original buffer. Comparing addresses proves that nothing was copied.
  EXPECT_EQ(pieces[2].data(), text.data() + 4);
}

TEST(SplitAtSkippingEmpty, RunsAndEndsOfSeparatorsMakeNoPiece) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(platform::splitAtSkippingEmpty("CH1,CH2", ','), (Pieces{"CH1", "CH2"}));
  EXPECT_EQ(platform::splitAtSkippingEmpty("", ','), Pieces{});
  // splitAt would return three empty pieces for the same text.
  EXPECT_EQ(platform::splitAtSkippingEmpty(",,", ','), Pieces{});
  EXPECT_EQ(platform::splitAtSkippingEmpty(":a::b:", ':'), (Pieces{"a", "b"}));
  // Being empty is what drops a piece, not being blank: the single spaces on both sides survive
  // untrimmed.
  EXPECT_EQ(platform::splitAtSkippingEmpty(" , ", ','), (Pieces{" ", " "}));
}

TEST(CollapseDoubleSlashes, OnePassLeftToRight) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Each pair is replaced and the pass goes on behind it, without looking at its own output again.
  // In "h///x" the first two slashes become one and the third is copied, which leaves "h//x"; four
  // slashes are two pairs and give the same.
  for (const auto& c : std::vector<Case>{{"h//card/", "h/card/"},
                                         {"h/card/", "h/card/"},
                                         {"h///x", "h//x"},
                                         {"h////x", "h//x"},
                                         {"//", "/"},
                                         {"", ""},
                                         {"h/3//", "h/3/"}}) {
    EXPECT_EQ(collapseDoubleSlashes(c.in), c.out) << c.in;
  }
}

// The other folding: a run of any length becomes one "/". The two differ
// from three slashes on.
TEST(CollapseSlashRuns, EveryRunBecomesOne) {
  struct Case {
    const char* in;
    const char* runs;
    const char* onePass;
  };
  // For a run of n slashes the single pass leaves half of n, rounded up: three give two, four give
  // two. Runs of one or two come out the same from both functions, so swapping them would go
  // unnoticed on most ordinary paths.
  for (const auto& c : std::vector<Case>{{"h//card", "h/card", "h/card"},
                                         {"h///card", "h/card", "h//card"},
                                         {"h////card///", "h/card/", "h//card//"},
                                         {"///", "/", "//"},
                                         {"/", "/", "/"},
                                         {"", "", ""},
                                         {"a/b/c/", "a/b/c/", "a/b/c/"}}) {
    EXPECT_EQ(collapseSlashRuns(c.in), c.runs) << c.in;
    EXPECT_EQ(collapseDoubleSlashes(c.in), c.onePass) << c.in;
  }
}

TEST(TrimBlanks, BothEndsAsciiBlanksOnly) {
  // The fields are string_view because one case contains NUL bytes: built from a plain literal it
  // would end at the first NUL and test nothing.
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  for (const auto& c : std::vector<Case>{{" \t\v\f\r\n a b \r\n", "a b"},
                                         {"   ", ""},
                                         {"", ""},
                                         {"x", "x"},
                                         {" relay 1\t", "relay 1"},
                                         // No byte of a UTF-8 sequence is a blank: U+00A0 and U+3000 stay.
                                         {"\xc2\xa0x\xe3\x80\x80", "\xc2\xa0x\xe3\x80\x80"},
                                         {std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)}}) {
    EXPECT_EQ(platform::trimBlanks(c.in), c.out) << c.in;
  }
  // All byte values are tried, including those from 128 up, which are negative where char is
  // signed.
  for (int i = 0; i < 256; ++i) {
    const char c = static_cast<char>(i);
    EXPECT_EQ(platform::isBlank(c), c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') << i;
  }
}

TEST(AsciiCase, LettersOnlyAndUtf8Untouched) {
  EXPECT_EQ(platform::toLowerAscii("TCPIP0::Slot2_1::INSTR"), "tcpip0::slot2_1::instr");
  // These four characters are the direct neighbours of A to Z and a to z, so a range check that is
  // off by one would change one of them.
  EXPECT_EQ(platform::toLowerAscii("\xc3\x84@[`{"), "\xc3\x84@[`{");
  EXPECT_TRUE(platform::equalsIgnoringCase("Content-Type", "content-TYPE"));
  EXPECT_TRUE(platform::equalsIgnoringCase("", ""));
  EXPECT_FALSE(platform::equalsIgnoringCase("CH1", "CH1 "));
  EXPECT_FALSE(platform::equalsIgnoringCase("\xc3\x84", "\xc3\xa4")) << "Ä and ä differ outside ASCII";
  // "@" is 0x40 and "`" is 0x60, apart by the same bit 0x20 that separates upper from lower case.
  // A comparison that merely ignored that bit would call them equal, and likewise 0x84 and 0xA4 in
  // the line above.
  EXPECT_FALSE(platform::equalsIgnoringCase("@", "`"));
}

}  // namespace
