/*
 * Expands a selector text into a list of full names. The text is split at colons into levels and
 * each level at commas into items; names from the items gather in the last entry of levels_, and
 * Flatten turns finished levels into names_. A comma outside brackets closes one selector and
 * starts the next, so names_ can grow over several rounds before duplicates are sought. The first
 * failure stops the work, leaves its text for the caller and empties the result.
 */
#include "capi/rep_cap_selector.h"

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <unordered_set>

#include "platform/ivi/ivi_session.h"
#include "platform/text.h"

namespace capi {
namespace {

constexpr const char* kBadlyFormed = "The repeated capability selector is badly-formed.";
constexpr const char* kLevels = "Invalid or inconsistent number of levels specified in repeated capability selector.";
constexpr const char* kRange = "Invalid range specified in repeated capability selector.";
constexpr const char* kNoMemory = "Could not allocate necessary memory.";

// Stores a failure on the session; the session library's status wins when
// storing fails.
ViStatus storeFailure(ViSession vi, ViStatus status, const char* text) {
  const ViStatus stored = IviSession_SetError(vi, status, text);
  return stored != VI_SUCCESS ? stored : status;
}

// Blanks between the parts of one name or range: space and tab only.
bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
// Underscore and exclamation mark count as letters, so they may also stand in the prefix of a
// range.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c); }

// Reads characters of one class from `pos`; empty when there is none.
template <typename Class>
std::string_view run(std::string_view text, std::size_t& pos, Class inClass) {
  // On return pos stands on the first character outside the class, or at the end; the result is a
  // view into the text, not a copy.
  const std::size_t start = pos;
  while (pos < text.size() && inClass(text[pos])) {
    ++pos;
  }
  return text.substr(start, pos - start);
}

// An item: blanks, then either prefix number blanks "-" blanks prefix number
// (a range) or one name of letters and digits, then blanks; nothing else.
struct Item {
  bool range = false;
  std::string_view name;
  std::string_view prefix, first, lastPrefix, last;
};

// The position is taken by value, so a failed attempt costs the caller nothing: matchItem then
// reads a name from the same place.
std::optional<Item> matchRange(std::string_view text, std::size_t pos) {
  Item item;
  item.range = true;
  item.prefix = run(text, pos, isLetter);
  item.first = run(text, pos, isDigit);
  run(text, pos, isSpaceOrTab);
  // The end is tested before text[pos] is read. "CH1" leaves here, as no "-" follows its number.
  if (item.prefix.empty() || item.first.empty() || pos >= text.size() || text[pos] != '-') {
    return std::nullopt;
  }
  ++pos;
  run(text, pos, isSpaceOrTab);
  item.lastPrefix = run(text, pos, isLetter);
  item.last = run(text, pos, isDigit);
  run(text, pos, isSpaceOrTab);
  // The second prefix is required: "CH1-3" is no range, and being no name either it ends up badly
  // formed.
  if (item.lastPrefix.empty() || item.last.empty() || pos != text.size()) {
    return std::nullopt;
  }
  return item;
}

std::optional<Item> matchItem(std::string_view text) {
  std::size_t pos = 0;
  run(text, pos, isSpaceOrTab);
  // The range goes first because a name would match its beginning: in "CH1-CH3" the name stops at
  // "CH1" and the rest would be refused.
  if (auto range = matchRange(text, pos)) {
    return range;
  }
  Item item;
  item.name = run(text, pos, isNameChar);
  run(text, pos, isSpaceOrTab);
  // Anything left over refuses the item: in "CH 1" the name ends at the blank and the "1" remains.
  if (item.name.empty() || pos != text.size()) {
    return std::nullopt;
  }
  return item;
}

// A decimal number of at most 2^31 - 1.
std::optional<std::int64_t> readNumber(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Tested after each digit, so the value is at most 2^31 - 1 before the next multiplication and
    // cannot overflow 64 bits, however long the text.
    if (value > std::numeric_limits<ViInt32>::max()) {
      return std::nullopt;
    }
  }
  return value;
}

// The second prefix against the first, without regard to case, over the
// second prefix's length.
bool prefixesAgree(std::string_view prefix, std::string_view lastPrefix) {
  // A shorter second prefix is accepted, a longer one is not: "CHAN1-ch3" agrees over two letters,
  // "CH1-CHAN3" fails.
  if (lastPrefix.size() > prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lastPrefix.size(); ++i) {
    if (platform::toLowerAscii(prefix[i]) != platform::toLowerAscii(lastPrefix[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

ViStatus RepCapSelector::Parse(ViSession vi, bool forSetting) noexcept {
  const char* failure = nullptr;
  const ViStatus status = ParseText(forSetting, &failure);
  // Nothing is written to the session on success, so an earlier error stored there stays.
  if (status == VI_SUCCESS) {
    return status;
  }
  return storeFailure(vi, status, failure);
}

ViStatus RepCapSelector::ParseText(bool forSetting, const char** failureText) noexcept {
  *failureText = nullptr;
  if (parsed_) {
    return VI_SUCCESS;
  }
  // Set before the work starts, so a failed parse is not run again: a later call returns 0 with an
  // empty name list.
  parsed_ = true;
  ViStatus status = VI_SUCCESS;
  try {
    status = parseLevels(forSetting);
  } catch (const std::bad_alloc&) {
    status = IVI_ERROR_OUT_OF_MEMORY;
    failureText_ = kNoMemory;
  }
  // The levels are working storage only. After a failure the names go too, since earlier selectors
  // of the list may already have been expanded.
  levels_.clear();
  if (status != VI_SUCCESS) {
    names_.clear();
    *failureText = failureText_;
  }
  return status;
}

ViStatus RepCapSelector::parseLevels(bool forSetting) {
  // The empty text stands for one name with one empty component, not for an empty list.
  if (text_.empty()) {
    names_.push_back(FullName{std::string()});
    return VI_SUCCESS;
  }
  // For "a:b,c:d" the tokens are "a", "b,c" and "d". The comma in the second closes a:b and makes
  // "c" the first level of the next selector, which "d" completes.
  for (std::string_view token : platform::splitAtSkippingEmpty<std::string_view>(text_, ':')) {
    levels_.emplace_back();
    token = platform::trimBlanks(token);
    const bool bracketed = !token.empty() && token.front() == '[';
    if (bracketed) {
      // Brackets must enclose the whole level: "[A,B]x" is refused.
      if (token.size() < 2 || token.back() != ']') {
        failureText_ = kBadlyFormed;
        return IVI_ERROR_BADLY_FORMED_SELECTOR;
      }
      token = token.substr(1, token.size() - 2);
    }
    const std::vector<std::string_view> items = platform::splitAtSkippingEmpty<std::string_view>(token, ',');
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (const ViStatus status = ParseItem(items[index], bracketed, index, forSetting); status != VI_SUCCESS) {
        return status;
      }
    }
  }
  // No comma ends the last selector, so it is checked and expanded here.
  if (const ViStatus status = checkLevelCount(); status != VI_SUCCESS) {
    return status;
  }
  if (const ViStatus status = Flatten(); status != VI_SUCCESS) {
    return status;
  }
  return findDuplicates();
}

ViStatus RepCapSelector::ParseItem(std::string_view item, bool bracketed, std::size_t index, bool forSetting) {
  // Inside brackets a comma only adds another name to the same level.
  if (index > 0 && !bracketed) {
    // A comma outside brackets ends one complete selector.
    if (const ViStatus status = checkLevelCount(); status != VI_SUCCESS) {
      return status;
    }
    if (const ViStatus status = Flatten(); status != VI_SUCCESS) {
      return status;
    }
    // The names are in names_ now; the new selector starts with one empty level, which the code
    // below needs for levels_.back().
    levels_.clear();
    levels_.emplace_back();
  }
  const std::optional<Item> match = matchItem(item);
  // A well-formed range is also refused when the selector is not for setting.
  if (!match || (match->range && !forSetting)) {
    failureText_ = kBadlyFormed;
    return IVI_ERROR_BADLY_FORMED_SELECTOR;
  }
  if (match->range) {
    return appendRange(match->prefix, match->first, match->lastPrefix, match->last);
  }
  // Keeps each level at 4096 names or fewer, which the multiplication in Flatten relies on.
  if (levels_.back().size() >= kMaxNames) {
    failureText_ = kRange;
    return IVI_ERROR_INVALID_RANGE_IN_SELECTOR;
  }
  levels_.back().emplace_back(match->name);
  return VI_SUCCESS;
}

ViStatus RepCapSelector::appendRange(std::string_view prefix, std::string_view first, std::string_view lastPrefix,
                                     std::string_view last) {
  const std::optional<std::int64_t> lower = readNumber(first);
  const std::optional<std::int64_t> upper = readNumber(last);
  std::vector<std::string>& level = levels_.back();
  // The order matters: both numbers must exist and be ascending before the unsigned width is
  // computed. CH1-CH3 adds 3 - 1 + 1 = 3 names to those the level already has.
  if (!prefixesAgree(prefix, lastPrefix) || !lower || !upper || *upper < *lower ||
      static_cast<std::uint64_t>(*upper - *lower) + 1 + level.size() > kMaxNames) {
    failureText_ = kRange;
    return IVI_ERROR_INVALID_RANGE_IN_SELECTOR;
  }
  for (std::int64_t i = *lower; i <= *upper; ++i) {
    // Names are built from the first prefix and the plain number, so leading zeros are lost:
    // CH01-CH03 gives CH1, CH2, CH3.
    level.push_back(std::string(prefix) + std::to_string(i));
  }
  return VI_SUCCESS;
}

ViStatus RepCapSelector::checkLevelCount() {
  // The first expanded selector sets the level count for the rest: "a:b,c" fails because c has one
  // level and a:b has two. With no names yet there is nothing to compare.
  if (!names_.empty() && levels_.size() != names_.front().size()) {
    failureText_ = kLevels;
    return IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR;
  }
  return VI_SUCCESS;
}

ViStatus RepCapSelector::Flatten() {
  // Every combination of one name per level, the first level slowest; a
  // level without names (or no level at all) gives none.
  std::uint64_t combinations = levels_.empty() ? 0 : 1;
  for (const auto& level : levels_) {
    // Limits are tested after each factor. The product so far is at most 4096 and so is the next
    // level, so it stays within 2^24 and cannot wrap.
    combinations *= level.size();
    if (combinations + names_.size() > kMaxNames ||
        (combinations * levels_.size()) + components_ > kMaxComponents) {
      failureText_ = kRange;
      return IVI_ERROR_INVALID_RANGE_IN_SELECTOR;
    }
  }
  // Kept over all selectors of the text, so a list of many small selectors meets the same limit as
  // one large one.
  components_ += combinations * levels_.size();
  std::vector<std::size_t> position(levels_.size(), 0);
  for (std::uint64_t n = 0; n < combinations; ++n) {
    FullName name;
    name.reserve(levels_.size());
    for (std::size_t level = 0; level < levels_.size(); ++level) {
      name.push_back(levels_[level][position[level]]);
    }
    names_.push_back(std::move(name));
    // Counts like an odometer, last level first: a position that passes its end returns to 0 and
    // carries to the left. [A,B]:[x,y] gives A:x, A:y, B:x, B:y.
    for (std::size_t level = levels_.size(); level-- > 0;) {
      if (++position[level] < levels_[level].size()) {
        break;
      }
      position[level] = 0;
    }
  }
  return VI_SUCCESS;
}

ViStatus RepCapSelector::findDuplicates() {
  std::unordered_set<std::string> seen;
  seen.reserve(names_.size());
  for (const FullName& name : names_) {
    std::string key;
    for (const std::string& component : name) {
      // Each component is closed with a colon, which no name can contain, so AB:1 and A:B1 get
      // different keys. Case counts: ch1 and CH1 are not duplicates.
      key += component;
      key += ':';
    }
    if (!seen.insert(std::move(key)).second) {
      failureText_ = kBadlyFormed;
      return IVI_ERROR_BADLY_FORMED_SELECTOR;
    }
  }
  return VI_SUCCESS;
}

std::optional<std::string_view> PlainSelectorName(const char* selector) noexcept {
  const std::string_view text = selector == nullptr ? std::string_view() : std::string_view(selector);
  for (char c : text) {
    // A blank, comma, colon, bracket or "-" sends the selector to the full parser.
    if (!isNameChar(c)) {
      return std::nullopt;
    }
  }
  return text;
}

ViStatus ChannelNamesFromSelector(ViSession vi, const char* selector, bool forSetting,
                                  std::vector<std::string>& names) noexcept {
  names.clear();
  try {
    // Holds only a view of the selector, which therefore has to stay valid until the names are
    // copied below.
    RepCapSelector parsed(selector);
    if (const ViStatus status = parsed.Parse(vi, forSetting); status != VI_SUCCESS) {
      return status;
    }
    for (const FullName& name : parsed.names()) {
      // Names copied so far are dropped, so the caller gets the complete list or none.
      if (name.size() != 1) {
        names.clear();
        return storeFailure(vi, IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR, kLevels);
      }
      names.push_back(name.front());
    }
    return VI_SUCCESS;
  } catch (const std::bad_alloc&) {
    names.clear();
    return storeFailure(vi, IVI_ERROR_OUT_OF_MEMORY, kNoMemory);
  }
}

}  // namespace capi
