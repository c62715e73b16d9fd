#pragma once
// The repeated-capability selector of the channel attributes: a text naming
// one or more channels, parsed into a list of full names (one component per
// hierarchy level).
//
//   CH1            one name              CH1,CH3 / [CH1,CH3]   a list
//   CH1-CH3        a range (setters only) [A,B]:[x,y]          levels, as a product
//   a:b,c:d        complete selectors, separated by commas outside brackets
//
// Limits that keep every selector cheap: range numbers above 2^31 - 1 and
// selectors that would expand to more than kMaxNames names are refused as
// invalid ranges (as are those of more than kMaxComponents components in
// all).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi/ZrixOhmlane.h"

namespace capi {

using FullName = std::vector<std::string>;

class RepCapSelector {
 public:
  static constexpr std::size_t kMaxNames = 4096;
  // Components over all names, which bounds selectors of many levels.
  static constexpr std::size_t kMaxComponents = 65536;

  // A null text is the empty selector. The text is not copied: it must
  // outlive the object.
  explicit RepCapSelector(const char* text) noexcept : text_(text == nullptr ? "" : text) {}

  // Expands the text once (later calls return 0 at once). A failure is
  // stored on session `vi` with its own text; the result is its status, or
  // the session library's status when storing failed. Ranges are accepted
  // only when `forSetting`.
  ViStatus Parse(ViSession vi, bool forSetting) noexcept;

  // The parse without a session: 0, or the failure's status with its text in
  // *failureText.
  ViStatus ParseText(bool forSetting, const char** failureText) noexcept;

  // The expansion, in order; empty after a failure.
  const std::vector<FullName>& names() const { return names_; }

 private:
  ViStatus parseLevels(bool forSetting);
  ViStatus ParseItem(std::string_view item, bool bracketed, std::size_t index, bool forSetting);
  ViStatus appendRange(std::string_view prefix, std::string_view first, std::string_view lastPrefix,
                       std::string_view last);
  ViStatus Flatten();
  ViStatus checkLevelCount();
  ViStatus findDuplicates();

  std::string_view text_;
  bool parsed_ = false;
  std::vector<std::vector<std::string>> levels_;
  std::vector<FullName> names_;
  std::uint64_t components_ = 0;
  const char* failureText_ = nullptr;
};

// The one name of a selector that needs no parsing: the empty text (or a
// null one), which names the empty name, and a single plain name of
// letters, digits, "_" and "!" with nothing around it. Any other selector
// gives nothing. The name is a part of the selector's text.
std::optional<std::string_view> PlainSelectorName(const char* selector) noexcept;

// The channel names of a selector for the one-level channel capability:
// Parse, then every name with other than one component refused with
// IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR. Errors are stored on `vi`.
ViStatus ChannelNamesFromSelector(ViSession vi, const char* selector, bool forSetting,
                                  std::vector<std::string>& names) noexcept;

}  // namespace capi
