// Message texts with inserts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message/format_message.h"

namespace {

// Checks how message texts are expanded: numbered inserts, percent escapes and texts looked up by
// system error code. The table pairs a text and its inserts with the exact result, including
// inserts that don't exist.
TEST(FormatMessage, InsertsTable) {
  const std::vector<std::string> three = {"Initialize", "ResourceName", "0"};
  struct Case {
    const char* text;
    std::vector<std::string> inserts;
    std::string expected;
  };
  // An insert number without a matching entry becomes empty text, and up to two digits are read:
  // with ten inserts, %10 is the tenth, not the first followed by a 0.
  const Case cases[] = {
      {"Invalid value '%1' for method '%2', parameter '%3'.", {"0", "Initialize", "ResourceName"},
       "Invalid value '0' for method 'Initialize', parameter 'ResourceName'."},
      {"%2 before %1", three, "ResourceName before Initialize"},
      {"missing '%3' and '%4'", {"a"}, "missing '' and ''"},
      {"never re-expanded: %1", {"%2 %n %%"}, "never re-expanded: %2 %n %%"},
      {"a printf form %1!s! is skipped", {"x"}, "a printf form x is skipped"},
      {"two digits %10 and %1", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "two digits ten and 1"},
      {"100%% sure%. %!", {}, "100% sure. !"},
      {"line%nbreak", {}, "line\r\nbreak"},
      {"stops%0 here", {}, "stops"},
      {"trailing %", {}, "trailing %"},
      {"ZrixOhmlane: Instrument error detected.  Use ErrorQuery() to determine error(s).\r\n", {},
       "ZrixOhmlane: Instrument error detected.  Use ErrorQuery() to determine error(s).\r\n"},
      {"%99 far out", three, " far out"},
  };
  for (const auto& c : cases) EXPECT_EQ(zrix::formatMessage(c.text, c.inserts), c.expected) << c.text;
}

TEST(FormatMessage, SystemText) {
  EXPECT_EQ(zrix::systemMessage(2), "No such file or directory");
  // A code with no known text must still give the caller something to show.
  EXPECT_FALSE(zrix::systemMessage(99999).empty());
}

}  // namespace
