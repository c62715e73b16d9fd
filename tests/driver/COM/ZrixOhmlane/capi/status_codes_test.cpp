// The status map from COM results to IVI-C statuses, the status texts byte
// for byte, and the error that a converted failure leaves in the session.
#include "capi/status_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capi_session.h"

namespace {

using capi::ConvertHResult;
using capi::GetStatusText;
using capi::MapHResult;
using capi_test::SessionFixture;
using capi_test::takeError;

struct Mapping {
  std::uint32_t hr;
  std::uint32_t status;
};

// Every entry of the map.
constexpr Mapping kMap[] = {
    {0x00000000u, 0x00000000u},
    {0x80044214u, 0xBFFA4214u}, {0x80044215u, 0xBFFA4215u}, {0x80044216u, 0xBFFA4216u},
    {0x80047000u, 0xBFFA0000u}, {0x80047001u, 0xBFFA0001u}, {0x80047002u, 0xBFFA0002u},
    {0x80047003u, 0xBFFA0003u}, {0x80047004u, 0xBFFA0004u}, {0x8004700Bu, 0xBFFA000Bu},
    {0x80047010u, 0xBFFA0010u}, {0x80047011u, 0xBFFA0011u}, {0x80047012u, 0xBFFA0012u},
    {0x80047013u, 0xBFFA0013u}, {0x8004701Du, 0xBFFA001Du}, {0x80047020u, 0xBFFA0020u},
    {0x80047023u, 0xBFFA0023u}, {0x80047044u, 0xBFFA0044u}, {0x80047049u, 0xBFFA0049u},
    {0x8004704Au, 0xBFFA004Au}, {0x8004704Bu, 0xBFFA004Bu}, {0x8004704Cu, 0xBFFA004Cu},
    {0x80047056u, 0xBFFA0056u}, {0x80047057u, 0xBFFA0057u}, {0x80047058u, 0xBFFA0058u},
    {0x80047059u, 0xBFFA0059u}, {0x8004705Bu, 0xBFFA005Bu}, {0x8004705Cu, 0xBFFA005Cu},
    {0x8004705Du, 0xBFFA005Du}, {0x8004705Eu, 0xBFFA005Eu}, {0x8004705Fu, 0xBFFA005Fu},
    {0x80047060u, 0xBFFA0060u}, {0x80047061u, 0xBFFA0061u}, {0x80047062u, 0xBFFA0062u},
    {0x80047063u, 0xBFFA0063u}, {0x80047064u, 0xBFFA0064u}, {0x80047065u, 0xBFFA0065u},
    {0x80047066u, 0xBFFA0066u}, {0x80047067u, 0xBFFA0067u},
    {0x00047065u, 0x3FFA0065u}, {0x00047066u, 0x3FFA0066u}, {0x00047067u, 0x3FFA0067u},
    {0x00047068u, 0x3FFA0068u}, {0x00047069u, 0x3FFA0069u},
};
static_assert(std::size(kMap) == 44);

TEST(StatusMap, EveryEntryOfTheMap) {
  for (const Mapping& row : kMap) {
    EXPECT_EQ(static_cast<std::uint32_t>(MapHResult(static_cast<std::int32_t>(row.hr))), row.status)
        << std::hex << row.hr;
  }
}

TEST(StatusMap, EverythingElseIsTheGenericError) {
  for (std::uint32_t hr : {0x00000001u /* S_FALSE */, 0x00000002u, 0x8004705Au, 0x80047005u, 0x80047068u,
                           0x80070057u /* E_INVALIDARG */, 0x80004003u /* E_POINTER */, 0x80044213u, 0x80044217u,
                           0x80044000u, 0x00047064u, 0x0004706Au, 0x00047001u, 0xBAAD0001u, 0xFFFFFFFFu,
                           0x7FFFFFFFu, 0x80000000u}) {
    EXPECT_EQ(MapHResult(static_cast<std::int32_t>(hr)), VI_ERROR_GENERIC) << std::hex << hr;
  }
  // Over the whole neighbourhood of the mapped codes only the map's entries
  // give anything else.
  int mapped = 0;
  for (std::uint32_t base : {0x80047000u, 0x00047000u, 0x80044200u, 0x00000000u}) {
    for (std::uint32_t n = 0; n < 0x100; ++n) {
      mapped += MapHResult(static_cast<std::int32_t>(base + n)) != VI_ERROR_GENERIC ? 1 : 0;
    }
  }
  EXPECT_EQ(mapped, 44);
}

struct Text {
  std::uint32_t status;
  const char* text;
};

// clang-format off
constexpr Text kTexts[] = {
    {0x00000000u, "Success."},
    {0xBFFA0000u, "Failure cannot recover."},
    {0xBFFA0001u, "Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
    {0xBFFA0002u, "Cannot open file."},
    {0xBFFA0003u, "Error reading file."},
    {0xBFFA0004u, "Error writing file."},
    {0xBFFA000Bu, "The pathname is invalid."},
    {0xBFFA000Cu, "Attribute ID '%1' not recognized."},
    {0xBFFA000Du, "Attribute '%1' is read-only."},
    {0xBFFA000Eu, "Attribute '%1' is write-only."},
    {0xBFFA0010u, "Invalid value '%1' for function '%2', parameter '%3'."},
    {0xBFFA0011u, "Does not support this class-compliant feature: function '%1'"},
    {0xBFFA0012u, "Does not support this class-compliant feature: attribute '%1'."},
    {0xBFFA0013u, "Does not support this class-compliant feature:  Enumeration value '%1' passed as the value for parameter '%2' in function '%3'."},
    {0xBFFA0015u, "%1Attribute%2 called for attribute '%3' of type '%4'."},
    {0xBFFA001Du, "A connection to the instrument has not been established."},
    {0xBFFA0020u, "Unknown channel name."},
    {0xBFFA0023u, "Too many files are open."},
    {0xBFFA0044u, "A channel name is required."},
    {0xBFFA0049u, "The option string is missing an option name."},
    {0xBFFA004Au, "The option string is missing an option value."},
    {0xBFFA004Bu, "The '%1' name in the option string is unknown."},
    {0xBFFA004Cu, "The '%1' value in the option string is unknown."},
    {0xBFFA0056u, "Could not allocate necessary memory."},
    {0xBFFA0057u, "Operation in progress."},
    {0xBFFA0058u, "Null pointer passed for function '%1', parameter '%2'."},
    {0xBFFA0059u, "Unexpected response from instrument."},
    {0xBFFA005Bu, "File not found."},
    {0xBFFA005Cu, "Invalid file format."},
    {0xBFFA005Du, "The instrument status is not available."},
    {0xBFFA005Eu, "Instrument ID query failed."},
    {0xBFFA005Fu, "Instrument reset failed."},
    {0xBFFA0060u, "Unknown resource."},
    {0xBFFA0061u, "The driver is already initialized."},
    {0xBFFA0062u, "The simulation state cannot be changed."},
    {0xBFFA0063u, "The number of levels in the selector is not valid for the '%1' repeated capability."},
    {0xBFFA0064u, "The range '%1' is not valid for the repeated capability '%2'."},
    {0xBFFA0065u, "Unknown name in selector."},
    {0xBFFA0066u, "The repeated capability selector is badly-formed."},
    {0xBFFA0067u, "Unknown physical repeated capability selector."},
    {0xBFFA1190u, "Invalid session handle."},
    {0xBFFA4214u, "I/O error."},
    {0xBFFA4215u, "I/O timeout error."},
    {0xBFFA4216u, "Instrument model does not support this feature."},
    {0x3FFA0065u, "ID Query is not supported by this instrument."},
    {0x3FFA0066u, "Reset is not supported by this instrument."},
    {0x3FFA0067u, "Self test is not supported by this instrument."},
    {0x3FFA0068u, "Error query is not supported by this instrument."},
    {0x3FFA0069u, "Firmware revision query is not supported by this instrument."},
};
// clang-format on
static_assert(std::size(kTexts) == 49);

TEST(StatusTexts, EveryTextByteForByte) {
  for (const Text& row : kTexts) {
    const std::string_view text = GetStatusText(static_cast<ViStatus>(row.status));
    EXPECT_EQ(text, row.text) << std::hex << row.status;
    EXPECT_EQ(text.data()[text.size()], '\0');
  }
}

TEST(StatusTexts, StatusesOutsideTheTableHaveNoText) {
  for (std::uint32_t status : {0xBFFA0005u, 0xBFFA005Au, 0x3FFA0064u, 0x3FFA006Au, 0x80000000u, 0x00000001u,
                               0xBFFA4213u, 0xBFFA4217u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(GetStatusText(static_cast<ViStatus>(status)).empty()) << std::hex << status;
  }
}

// A stand-in for the thread's COM error information: taken once.
thread_local std::string pendingDescription;
thread_local bool descriptionPending = false;
thread_local int takes = 0;

bool takePending(std::string& description) noexcept {
  ++takes;
  if (!descriptionPending) {
    return false;
  }
  descriptionPending = false;
  description = pendingDescription;
  return true;
}

void raise(const char* description) {
  pendingDescription = description;
  descriptionPending = true;
}

class ConvertHResultTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    descriptionPending = false;
    takes = 0;
  }
};

TEST_F(ConvertHResultTest, SuccessTouchesNeitherTheErrorInformationNorTheSession) {
  raise("ZrixOhmlane: pending");
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "earlier"), VI_SUCCESS);
  EXPECT_EQ(ConvertHResult(vi_, 0, takePending), VI_SUCCESS);
  EXPECT_EQ(takes, 0);
  EXPECT_TRUE(descriptionPending);
  EXPECT_EQ(takeError(vi_).text, "earlier");
}

TEST_F(ConvertHResultTest, AFailureStoresTheCOMDescriptionWithTheMappedStatus) {
  raise("ZrixOhmlane: The session is not initialized.\n");
  EXPECT_EQ(ConvertHResult(vi_, static_cast<std::int32_t>(0x8004701Du), takePending), IVI_ERROR_NOT_INITIALIZED);
  EXPECT_FALSE(descriptionPending);
  const auto error = takeError(vi_);
  EXPECT_EQ(error.code, IVI_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(error.text, "ZrixOhmlane: The session is not initialized.\n");
}

TEST_F(ConvertHResultTest, UnmappedResultsAndSFalseStoreTheirDescriptionWithTheGenericError) {
  for (std::uint32_t hr : {0x00000001u, 0x8004705Au, 0x80070057u, 0x80004003u, 0x80044001u}) {
    raise("ZrixOhmlane: instrument says no");
    EXPECT_EQ(ConvertHResult(vi_, static_cast<std::int32_t>(hr), takePending), VI_ERROR_GENERIC);
    const auto error = takeError(vi_);
    EXPECT_EQ(error.code, VI_ERROR_GENERIC);
    EXPECT_EQ(error.text, "ZrixOhmlane: instrument says no");
  }
}

TEST_F(ConvertHResultTest, AWarningKeepsTheCOMDescriptionNotTheTableText) {
  raise("ZrixOhmlane: Reset is not supported by this instrument.\n");
  EXPECT_EQ(ConvertHResult(vi_, 0x00047066, takePending), IVI_WARN_NSUP_RESET);
  EXPECT_EQ(takeError(vi_).text, "ZrixOhmlane: Reset is not supported by this instrument.\n");
  EXPECT_EQ(GetStatusText(IVI_WARN_NSUP_RESET), "Reset is not supported by this instrument.");
}

TEST_F(ConvertHResultTest, AFailureWithoutDescriptionLeavesThePreviousError) {
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_BADLY_FORMED_SELECTOR, "earlier text"), VI_SUCCESS);
  EXPECT_EQ(ConvertHResult(vi_, static_cast<std::int32_t>(0x80044215u), takePending), ZRIXOHMLANE_ERROR_IO_TIMEOUT);
  EXPECT_EQ(takes, 1);
  const auto error = takeError(vi_);
  EXPECT_EQ(error.code, IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(error.text, "earlier text");
}

TEST_F(ConvertHResultTest, HandleZeroStoresTheThreadsError) {
  raise("ZrixOhmlane: Unknown resource.\n");
  EXPECT_EQ(ConvertHResult(0, static_cast<std::int32_t>(0x80047060u), takePending), IVI_ERROR_RESOURCE_UNKNOWN);
  const auto error = takeError(0);
  EXPECT_EQ(error.code, IVI_ERROR_RESOURCE_UNKNOWN);
  EXPECT_EQ(error.text, "ZrixOhmlane: Unknown resource.\n");
}

TEST_F(ConvertHResultTest, SetSessionErrorReturnsItsStatusWhateverTheSessionLibrarySays) {
  EXPECT_EQ(capi::SetSessionError(vi_, IVI_ERROR_CANNOT_RECOVER, "Could not access global interface table."),
            IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(takeError(vi_).text, "Could not access global interface table.");
  ViSession gone = 0;
  ASSERT_EQ(IviSession_New(&gone), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(gone), VI_SUCCESS);
  EXPECT_EQ(capi::SetSessionError(gone, IVI_ERROR_CANNOT_RECOVER, "x"), IVI_ERROR_CANNOT_RECOVER);
  raise("y");
  EXPECT_EQ(ConvertHResult(gone, static_cast<std::int32_t>(0x80047000u), takePending), IVI_ERROR_CANNOT_RECOVER);
}

}  // namespace
