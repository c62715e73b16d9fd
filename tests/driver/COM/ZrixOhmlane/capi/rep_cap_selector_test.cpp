// The channel selector: every example of its syntax, the failures with the
// texts they store, and the limits that keep any selector cheap.
#include "capi/rep_cap_selector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi_session.h"

namespace {

using capi::RepCapSelector;
using capi_test::SessionFixture;
using capi_test::takeError;

constexpr const char* kBadlyFormed = "The repeated capability selector is badly-formed.";
constexpr const char* kLevels = "Invalid or inconsistent number of levels specified in repeated capability selector.";
constexpr const char* kRange = "Invalid range specified in repeated capability selector.";

// Chooses the directions a row is run in: kSet with forSetting true, kGet with it false, kBoth
// with each in turn. A selector whose result depends on the direction needs two rows: "CH1-CH3"
// gives three names under kSet and is badly formed under kGet.
enum Mode { kSet, kGet, kBoth };

// One row gives the returned status and the names left in the selector. Failing rows leave names
// as "", so they also check that a failed parse keeps no partial result.
struct SelectorCase {
  const char* selector;
  Mode mode;
  ViStatus status;
  // The full names, components joined by ":", names by " "; "" for none.
  const char* names;
};

// Flattens the parsed names for comparison with a row: {A,x} and {B,y} become "A:x B:y". No names
// and one empty name both become "", so a row can't tell them apart; tests that care check the
// size themselves.
std::string joined(const std::vector<capi::FullName>& names) {
  std::string text;
  for (const capi::FullName& name : names) {
    if (!text.empty()) {
      text += ' ';
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
      // The parentheses matter: without them the name would join the "" branch, and components
      // after the first would be reduced to a bare colon.
      text += (i > 0 ? ":" : "") + name[i];
    }
  }
  return text;
}

// Success falls to the default, so rows that parse expect an empty stored text.
const char* textOf(ViStatus status) {
  switch (status) {
    case IVI_ERROR_BADLY_FORMED_SELECTOR: return kBadlyFormed;
    case IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR: return kLevels;
    case IVI_ERROR_INVALID_RANGE_IN_SELECTOR: return kRange;
    default: return "";
  }
}

constexpr ViStatus kOk = VI_SUCCESS;
constexpr ViStatus kBad = IVI_ERROR_BADLY_FORMED_SELECTOR;
constexpr ViStatus kLevelCount = IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR;
constexpr ViStatus kBadRange = IVI_ERROR_INVALID_RANGE_IN_SELECTOR;

// clang-format off
const SelectorCase kCases[] = {
    // The syntax.
    {"CH1", kBoth, kOk, "CH1"},
    {"CH1,CH3", kBoth, kOk, "CH1 CH3"},
    {"[CH1,CH3]", kBoth, kOk, "CH1 CH3"},
    {"CH1-CH3", kSet, kOk, "CH1 CH2 CH3"},
    {"CH2-CH2", kSet, kOk, "CH2"},
    {"ch1-CH3", kSet, kOk, "ch1 ch2 ch3"},
    {"CH1-ch1", kSet, kOk, "CH1"},
    {"CH01-CH02", kSet, kOk, "CH1 CH2"},
    {"AB1-A3", kSet, kOk, "AB1 AB2 AB3"},
    {"[A,B]:[x,y]", kBoth, kOk, "A:x A:y B:x B:y"},
    {"[a,b]:c", kBoth, kOk, "a:c b:c"},
    {"a:b,c:d", kBoth, kOk, "a:b c:d"},
    {"CH1,ch1", kBoth, kOk, "CH1 ch1"},
    {":CH1:", kBoth, kOk, "CH1"},
    {"CH1::CH2", kBoth, kOk, "CH1:CH2"},
    {"CH1,,CH2", kBoth, kOk, "CH1 CH2"},
    {",CH1,", kBoth, kOk, "CH1"},
    {" CH1 ,\tCH2 ", kBoth, kOk, "CH1 CH2"},
    {"\n[ CH1 , CH2 ]\r", kBoth, kOk, "CH1 CH2"},
    {" CH1 - CH3 ", kSet, kOk, "CH1 CH2 CH3"},
    {"Ch_!1,_!", kBoth, kOk, "Ch_!1 _!"},
    {"7", kBoth, kOk, "7"},
    {"   ", kBoth, kOk, ""},
    {"[]", kBoth, kOk, ""},
    {"[ , ]", kBoth, kBad, ""},
    {"::", kBoth, kOk, ""},
    // Failures.
    {"a:b,c", kBoth, kLevelCount, ""},
    {"a,b:c", kBoth, kLevelCount, ""},
    {"CH1,CH1", kBoth, kBad, ""},
    {"CH1-CH3,CH2", kSet, kBad, ""},
    {"CH1-CH2,CH2", kSet, kBad, ""},
    {"[A,A]:x", kBoth, kBad, ""},
    {"CH3-CH1", kSet, kBadRange, ""},
    {"CH1-XY3", kSet, kBadRange, ""},
    {"A1-AB3", kSet, kBadRange, ""},
    {"CH1-CH3", kGet, kBad, ""},
    {"CH2-CH2", kGet, kBad, ""},
    {"CH3-CH1", kGet, kBad, ""},
    {"CH 1", kBoth, kBad, ""},
    {"[CH1", kBoth, kBad, ""},
    {"[", kBoth, kBad, ""},
    {"CH1]", kBoth, kBad, ""},
    {"[CH1]:[CH2", kBoth, kBad, ""},
    {"CH1\n,CH2", kBoth, kBad, ""},
    {"CH-1", kSet, kBad, ""},
    {"1-3", kSet, kBad, ""},
    {"CH1-CH2-CH3", kSet, kBad, ""},
    {"CH1.5", kBoth, kBad, ""},
    {"CH\xc3\xa9", kBoth, kBad, ""},
    // Limits: numbers past 2^31 - 1, ranges up to the largest number, and
    // the number of names of one selector.
    {"CH2147483647-CH2147483647", kSet, kOk, "CH2147483647"},
    {"CH2147483646-CH2147483647", kSet, kOk, "CH2147483646 CH2147483647"},
    {"CH0-CH0", kSet, kOk, "CH0"},
    {"CH1-CH2147483648", kSet, kBadRange, ""},
    {"CH1-CH99999999999999999999999999", kSet, kBadRange, ""},
    {"CH4294967297-CH4294967298", kSet, kBadRange, ""},
    {"CH1-CH2147483647", kSet, kBadRange, ""},
    {"CH1-CH4097", kSet, kBadRange, ""},
    {"CH1-CH4096,X1", kSet, kBadRange, ""},
    {"[a1-a64]:[b1-b65]", kSet, kBadRange, ""},
    {"[a1-a4096,b]", kSet, kBadRange, ""},
};
// clang-format on

class SelectorTest : public SessionFixture {};

TEST_F(SelectorTest, EveryExampleAndFailure) {
  for (const SelectorCase& c : kCases) {
    for (bool forSetting : {true, false}) {
      // A row limited to one direction is skipped in the other, where its expected status need not
      // hold.
      if ((c.mode == kSet && !forSetting) || (c.mode == kGet && forSetting)) {
        continue;
      }
      SCOPED_TRACE(std::string("selector '") + c.selector + (forSetting ? "' set" : "' get"));
      // The rows share one session, and a successful row expects no stored error, so each run
      // starts from a cleared one.
      IviSession_ClearError(vi_);
      RepCapSelector selector(c.selector);
      EXPECT_EQ(selector.Parse(vi_, forSetting), c.status);
      EXPECT_EQ(joined(selector.names()), c.names);
      const auto error = takeError(vi_);
      // The status must be both returned and stored on the session, with the text that belongs to
      // it.
      EXPECT_EQ(error.code, c.status);
      EXPECT_EQ(error.text, textOf(c.status));
    }
  }
}

// The selectors taken without parsing are exactly those whose parse is
// one name of one component, the text itself, whether reading or setting.
TEST_F(SelectorTest, PlainNamesAreWhatTheParserMakesOfThem) {
  // Text that would need trimming, splitting or expanding isn't plain, while the empty text is.
  // The non-ASCII literal is written in two pieces because a hex escape takes in every hex digit
  // that follows, and B is one.
  const struct {
    const char* text;
    bool plain;
  } cases[] = {{"CH1", true},     {"ch_1!", true},  {"A", true},       {"123", true},    {"", true},
               {"CH1-CH3", false}, {" CH1", false}, {"CH1 ", false},   {"CH1,", false},  {"[CH1]", false},
               {":CH1", false},    {"CH\t1", false}, {"CH1\n", false}, {"\xC3\x84" "B", false}, {"CH1,CH1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("selector '") + c.text + "'");
    const std::optional<std::string_view> plain = capi::PlainSelectorName(c.text);
    // Stops the test on a mismatch, so an empty optional isn't dereferenced below.
    ASSERT_EQ(plain.has_value(), c.plain);
    if (c.plain) {
      EXPECT_EQ(*plain, c.text);
      for (bool forSetting : {true, false}) {
        RepCapSelector selector(c.text);
        ASSERT_EQ(selector.Parse(vi_, forSetting), VI_SUCCESS);
        // Ties the shortcut to the full parser: a plain text, "" included, must parse to exactly
        // one name holding that text as its single component.
        EXPECT_EQ(selector.names(), std::vector<capi::FullName>{capi::FullName{std::string(c.text)}});
      }
    }
  }
  EXPECT_EQ(capi::PlainSelectorName(nullptr), std::optional<std::string_view>(""));
}

TEST_F(SelectorTest, EmptyAndNullSelectorsAreOneEmptyName) {
  // The cast lets the braced list deduce one element type; a bare nullptr next to a string literal
  // would not compile.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    RepCapSelector selector(text);
    ASSERT_EQ(selector.Parse(vi_, false), VI_SUCCESS);
    // Null and "" mean one empty name, which differs from "[]", where ChannelNamesFromSelector
    // yields no names.
    ASSERT_EQ(selector.names().size(), 1u);
    EXPECT_EQ(selector.names()[0], capi::FullName{""});
  }
}

// Pins the accepted side of the limit: 4096 names pass, from one range or from 64 * 64
// combinations. The table holds the refused side, such as CH1-CH4097 and 64 * 65 = 4160.
TEST_F(SelectorTest, TheLargestSelectorsStillParseAndFindDuplicates) {
  RepCapSelector all("CH1-CH4096");
  ASSERT_EQ(all.Parse(vi_, true), VI_SUCCESS);
  ASSERT_EQ(all.names().size(), 4096u);
  EXPECT_EQ(all.names().back(), capi::FullName{"CH4096"});
  RepCapSelector product("[a1-a64]:[b1-b64]");
  ASSERT_EQ(product.Parse(vi_, true), VI_SUCCESS);
  EXPECT_EQ(product.names().size(), 4096u);
  // The range gives 4095 names and the extra one makes 4096, still within the limit, so the
  // failure comes from the duplicate and not from the count.
  RepCapSelector duplicate("CH1-CH4095,CH4095");
  EXPECT_EQ(duplicate.Parse(vi_, true), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_TRUE(duplicate.names().empty());
}

// The first selector describes a single name but has 70001 levels, so a bound on the number of
// names alone would not stop it.
TEST_F(SelectorTest, ManyLevelsAreBoundedToo) {
  std::string deep = "a";
  for (int i = 0; i < 70000; ++i) {
    deep += ":a";
  }
  RepCapSelector selector(deep.c_str());
  EXPECT_EQ(selector.Parse(vi_, true), IVI_ERROR_INVALID_RANGE_IN_SELECTOR);
  std::string wide = "[a1-a8]";
  // Five levels of eight names each combine to 8^5 = 32768 names, past the limit although each
  // level is small.
  for (int i = 0; i < 4; ++i) {
    wide += ":[a1-a8]";
  }
  RepCapSelector product(wide.c_str());
  EXPECT_EQ(product.Parse(vi_, true), IVI_ERROR_INVALID_RANGE_IN_SELECTOR);
}

TEST_F(SelectorTest, ParsesOnceAndReportsOnTheSessionGiven) {
  RepCapSelector selector("CH1-CH2");
  // The range is refused because forSetting is false, and the error goes to handle 0, the one
  // passed in.
  EXPECT_EQ(selector.Parse(0, false), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(takeError(0).text, kBadlyFormed);
  // A repeated call returns success and stores nothing, even after a failed first parse, so a
  // caller must act on the status of the first call.
  EXPECT_EQ(selector.Parse(vi_, true), VI_SUCCESS);  // already parsed
  EXPECT_EQ(takeError(vi_).code, VI_SUCCESS);

  // Creating and disposing a session yields a handle that was valid once. The duplicate name would
  // be badly formed, but with no session to store that on, the invalid handle is reported instead.
  ViSession gone = 0;
  ASSERT_EQ(IviSession_New(&gone), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(gone), VI_SUCCESS);
  RepCapSelector orphan("CH1,CH1");
  EXPECT_EQ(orphan.Parse(gone, true), IVI_ERROR_INVALID_SESSION_HANDLE);
}

TEST_F(SelectorTest, ChannelNamesHaveOneLevel) {
  // The old entry shows that the output vector is replaced and not appended to.
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(capi::ChannelNamesFromSelector(vi_, "CH1-CH3", true, names), VI_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"CH1", "CH2", "CH3"}));
  EXPECT_EQ(capi::ChannelNamesFromSelector(vi_, nullptr, false, names), VI_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{""}));
  EXPECT_EQ(capi::ChannelNamesFromSelector(vi_, "[]", false, names), VI_SUCCESS);
  EXPECT_TRUE(names.empty());

  // The table shows the last two parsing successfully with two levels, so the refusal here comes
  // from the one-level rule for channel names.
  for (const char* selector : {"CH1:x", "[A,B]:[x,y]", "a:b,c:d"}) {
    IviSession_ClearError(vi_);
    // Refilled for each selector, so the check for an empty vector proves that a failure clears
    // it.
    names = {"stale"};
    EXPECT_EQ(capi::ChannelNamesFromSelector(vi_, selector, true, names),
              IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR)
        << selector;
    EXPECT_TRUE(names.empty());
    const auto error = takeError(vi_);
    EXPECT_EQ(error.code, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR);
    EXPECT_EQ(error.text, kLevels);
  }
  // The direction is passed on to the parser: the range accepted above for setting is refused for
  // reading.
  EXPECT_EQ(capi::ChannelNamesFromSelector(vi_, "CH1-CH2", false, names), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(takeError(vi_).text, kBadlyFormed);
}

}  // namespace
