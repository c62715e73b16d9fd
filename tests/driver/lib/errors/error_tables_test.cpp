// The code tables below every layer: each code has one row in its family
// (a second row would be hidden by the first), the TRP constants carry the
// codes of their rows, and the formatter works without any session.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "trp/trp_status.h"
#include "errors/error_codes.h"
#include "errors/error_message.h"
#include "errors/error_texts.h"

namespace {

using error_tables::ErrorCodeText;

// Codes listed more than once across the given tables, end rows left out.
std::map<uint32_t, int> repeatedCodes(std::initializer_list<std::span<const ErrorCodeText>> tables) {
  std::map<uint32_t, int> seen;
  for (auto table : tables) {
    for (const ErrorCodeText& row : table) {
      if (row.code != error_tables::kEndRowCode) ++seen[row.code];
    }
  }
  std::erase_if(seen, [](const auto& entry) { return entry.second == 1; });
  return seen;
}

TEST(ErrorTables, EveryCodeHasOneRowInItsFamily) {
  EXPECT_EQ(repeatedCodes({error_tables::iviMessageTexts(), error_tables::driverMessageTexts()}),
            (std::map<uint32_t, int>{}));
  EXPECT_EQ(repeatedCodes({error_tables::deviceCodeTexts()}), (std::map<uint32_t, int>{}));
  EXPECT_EQ(repeatedCodes({error_tables::classCodeTexts()}), (std::map<uint32_t, int>{}));
}

TEST(ErrorTables, TrpConstantsAreTheCodesOfTheirRows) {
  struct Case {
    int32_t constant;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {TRP_E_NOT_IMPLEMENTED, 0xBAAD0001u, "Stack function not yet implemented."},
      {TRP_E_TIMEOUT, 0xBAAD001Au, "Network timeout."},
      {TRP_E_ARGUMENT_MISMATCH, 0xBAAD002Cu, "Operation arguments do not match expected."},
      {TRP_E_PERMISSION, 0xBAAD002Du, "Network permission denied."},
      {TRP_E_NOT_SUPPORTED, 0xBAADF00Du, "Operation is not supported on this resource."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(c.constant), c.code);
    EXPECT_EQ(error_tables::lookupText(c.constant), c.text) << std::hex << c.code;
  }
}

TEST(ErrorTables, MessagesAreFormattedWithoutASession) {
  struct Case {
    int32_t code;
    std::string a1, a2;
    std::string message;
  };
  const Case cases[] = {
      {error_codes::internalError, "DDS failed to initialize", "", "An internal error has occurred: DDS failed to initialize."},
      {error_codes::unknownOptionValue, "%s", "ignored", "The %s value in the option string is unknown."},
      {error_codes::invalidMethodValue, "true", "", "Invalid value (true) for method , parameter ."},
      {error_codes::success, "", "", "Success"},
      {error_codes::code(0x80044FFEu), "x", "", "(undefined error)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_tables::formatMessage(c.code, c.a1, c.a2), c.message) << std::hex << c.code;
  }
}

}  // namespace
