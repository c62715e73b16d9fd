// The attribute table over all 37 ids, as C and C++ see it, and the checks
// of the ten attribute functions before any session is reached.
#include "capi/attribute_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "attribute_list_c.h"
#include "capi_session.h"

namespace {

using capi::Attributes;
using capi::CheckAttributeCall;
using capi::FindAttribute;
using capi_test::SessionFixture;
using capi_test::takeError;

constexpr int kInt32 = IVI_VAL_TYPE_VIINT32;
constexpr int kReal64 = IVI_VAL_TYPE_VIREAL64;
constexpr int kBoolean = IVI_VAL_TYPE_VIBOOLEAN;
constexpr int kSession = IVI_VAL_TYPE_VISESSION;
constexpr int kString = IVI_VAL_TYPE_VISTRING;
constexpr int kR = ZRIXOHMLANE_ACCESS_READ;
constexpr int kRW = ZRIXOHMLANE_ACCESS_READ_WRITE;

// One expected row, with the id as a literal number rather than the header's macro, so that a
// changed number in the attribute list fails here. How far an attribute needs a session is not
// part of the row; OnlyTheIdentityAttributesNeedNoSession checks that.
struct Golden {
  ViInt32 id;
  const char* name;
  int type;
  int access;
  bool channel;
};

// clang-format off
constexpr Golden kGolden[] = {
    {1050514, "IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION", kString, kR, false},
    {1050302, "IVI_ATTR_SPECIFIC_DRIVER_PREFIX", kString, kR, false},
    {1050513, "IVI_ATTR_SPECIFIC_DRIVER_VENDOR", kString, kR, false},
    {1050551, "IVI_ATTR_SPECIFIC_DRIVER_REVISION", kString, kR, false},
    {1050515, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION", kInt32, kR, false},
    {1050516, "IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION", kInt32, kR, false},
    {1050002, "IVI_ATTR_RANGE_CHECK", kBoolean, kRW, false},
    {1050003, "IVI_ATTR_QUERY_INSTRUMENT_STATUS", kBoolean, kRW, false},
    {1050004, "IVI_ATTR_CACHE", kBoolean, kRW, false},
    {1050005, "IVI_ATTR_SIMULATE", kBoolean, kRW, false},
    {1050006, "IVI_ATTR_RECORD_COERCIONS", kBoolean, kRW, false},
    {1050021, "IVI_ATTR_INTERCHANGE_CHECK", kBoolean, kRW, false},
    {1050305, "IVI_ATTR_LOGICAL_NAME", kString, kR, false},
    {1050304, "IVI_ATTR_IO_RESOURCE_DESCRIPTOR", kString, kR, false},
    {1050007, "IVI_ATTR_DRIVER_SETUP", kString, kR, false},
    {1050401, "IVI_ATTR_GROUP_CAPABILITIES", kString, kR, false},
    {1050327, "IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS", kString, kR, false},
    {1050510, "IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION", kString, kR, false},
    {1050511, "IVI_ATTR_INSTRUMENT_MANUFACTURER", kString, kR, false},
    {1050512, "IVI_ATTR_INSTRUMENT_MODEL", kString, kR, false},
    {1150002, "ZRIXOHMLANE_ATTR_BACKPLANE_FAILSAFE", kBoolean, kR, false},
    {1150007, "ZRIXOHMLANE_ATTR_OVER_TEMPERATURE", kInt32, kR, false},
    {1150010, "ZRIXOHMLANE_ATTR_SERIAL_NUMBER", kString, kR, false},
    {1150014, "ZRIXOHMLANE_ATTR_INSTRUMENT_HARDWARE_REVISION", kString, kR, false},
    {1150008, "ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT", kInt32, kRW, false},
    {1150009, "ZRIXOHMLANE_ATTR_OUTPUT_SOURCE", kInt32, kRW, false},
    {1150003, "ZRIXOHMLANE_ATTR_ENABLED", kBoolean, kRW, true},
    {1150004, "ZRIXOHMLANE_ATTR_OUTPUT", kReal64, kRW, true},
    {1150005, "ZRIXOHMLANE_ATTR_OVER_VOLTAGE", kBoolean, kR, true},
    {1150006, "ZRIXOHMLANE_ATTR_OVER_CURRENT", kBoolean, kR, true},
    {1150011, "ZRIXOHMLANE_ATTR_SWITCH_MODE", kInt32, kRW, true},
    {1150001, "ZRIXOHMLANE_ATTR_CHANNEL_COUNT", kInt32, kR, false},
    {1150012, "ZRIXOHMLANE_ATTR_BUS_CONNECTION", kBoolean, kRW, true},
    {1150013, "ZRIXOHMLANE_ATTR_SENSE_CONNECTION", kBoolean, kRW, true},
    {1150015, "ZRIXOHMLANE_ATTR_BOARD_TEMPERATURE", kReal64, kR, false},
    {1150016, "ZRIXOHMLANE_ATTR_TEMPERATURE_UNITS", kInt32, kRW, false},
    {1150017, "ZRIXOHMLANE_ATTR_SELF_TEST_REPORT", kString, kR, false},
};
// clang-format on
static_assert(std::size(kGolden) == 37);

// Compares by position, so a row that is right in itself but has moved in the table fails too.
TEST(AttributeTable, AllAttributesInOrderWithTypeAccessAndChannel) {
  // Must be an ASSERT: the loop below indexes Attributes() with positions of kGolden and would
  // read past the end of a shorter table.
  ASSERT_EQ(Attributes().size(), std::size(kGolden));
  for (std::size_t i = 0; i < std::size(kGolden); ++i) {
    const capi::AttributeInfo& a = Attributes()[i];
    SCOPED_TRACE(kGolden[i].name);
    EXPECT_EQ(a.id, kGolden[i].id);
    EXPECT_STREQ(a.name, kGolden[i].name);
    EXPECT_EQ(a.type, kGolden[i].type);
    EXPECT_EQ(a.access, kGolden[i].access);
    EXPECT_EQ(a.perChannel, kGolden[i].channel);
    // Compares addresses, not contents: the lookup has to return the table's own row. Two rows
    // with the same id would fail here as well, since one lookup result cannot equal both
    // addresses.
    EXPECT_EQ(FindAttribute(a.id), &a);
  }
  // Unknown ids give a null pointer. 42 is far from the ids in use, while 1150000 and 1150018 lie
  // directly below and above the run 1150001 to 1150017, so a lookup by range that is off by one
  // would show.
  EXPECT_EQ(FindAttribute(42), nullptr);
  EXPECT_EQ(FindAttribute(1150000), nullptr);
  EXPECT_EQ(FindAttribute(1150018), nullptr);
}

// Splits the whole table three ways: the prefix (1050302) needs no session at all, the seven ids
// in the set can do without one, and the remaining 29 of the 37 require one. A new attribute
// counts as requiring a session until it is added here.
TEST(AttributeTable, OnlyTheIdentityAttributesNeedNoSession) {
  const std::set<ViInt32> optional = {1050514, 1050513, 1050551, 1050515, 1050516, 1050401, 1050327};
  for (const capi::AttributeInfo& a : Attributes()) {
    const int expected = a.id == 1050302            ? ZRIXOHMLANE_SESSION_NONE
                         : optional.contains(a.id) ? ZRIXOHMLANE_SESSION_OPTIONAL
                                                   : ZRIXOHMLANE_SESSION_REQUIRED;
    EXPECT_EQ(a.session, expected) << a.name;
  }
}

TEST(AttributeTable, CSeesTheSameTable) {
  // Stops the test on a mismatch, because cAttributeRow returns the address of the row without
  // checking the index.
  ASSERT_EQ(cAttributeCount(), static_cast<int>(Attributes().size()));
  for (int i = 0; i < cAttributeCount(); ++i) {
    const CAttributeRow* row = cAttributeRow(i);
    const capi::AttributeInfo& a = Attributes()[static_cast<std::size_t>(i)];
    EXPECT_EQ(row->id, a.id);
    EXPECT_STREQ(row->name, a.name);
    EXPECT_EQ(row->type, a.type);
    EXPECT_EQ(row->access, a.access);
    // The C row carries the channel flag as an int and the C++ row as a bool, so it is reduced to
    // zero or nonzero before the comparison.
    EXPECT_EQ(row->channel != 0, a.perChannel);
    EXPECT_EQ(row->session, a.session);
  }
  // A nonzero result tells which step failed in C: 1 making the session or its data pointer, 2
  // storing an error, 3 reading it back into a buffer too short for it, 4 the constants, 5 the
  // disposal.
  EXPECT_EQ(cSessionRoundTrip(), 0);
}

// Adds nothing to the fixture but a suite name of its own; each test gets a fresh session in vi_
// and starts with the thread's error cleared.
class AttributeCheckTest : public SessionFixture {};

// The ten functions on every id: the value type first, then the access.
TEST_F(AttributeCheckTest, TenFunctionsOnEveryId) {
  for (const Golden& g : kGolden) {
    for (int type : {kInt32, kReal64, kBoolean, kSession, kString}) {
      for (bool setting : {false, true}) {
        // The order of the conditions is the rule under test: a wrong type wins over a missing
        // write access. Setting the read-only string 1050305 as an Int32 therefore gives the type
        // error, and only setting it as a string gives the not-writable one. No row has the
        // session type, so calls with kSession expect a mismatch for every id.
        const ViStatus expected = type != g.type                ? IVI_ERROR_TYPES_DO_NOT_MATCH
                                  : (setting && g.access == kR) ? IVI_ERROR_ATTR_NOT_WRITABLE
                                                                : VI_SUCCESS;
        EXPECT_EQ(CheckAttributeCall(vi_, g.id, type, setting), expected)
            << g.name << " type " << type << (setting ? " set" : " get");
      }
    }
  }
}

// One failing call with the status it returns and the error text it leaves behind. The text is
// compared literally, so placeholders such as %1 are expected to be stored unfilled.
struct CheckCase {
  ViInt32 id;
  int type;
  bool setting;
  ViStatus status;
  const char* text;
};

// Runs each case on three handles: a live session, handle 0, whose error belongs to the thread,
// and a handle already disposed. The check must give the same status on all three, because it
// comes before any session is looked up.
TEST_F(AttributeCheckTest, FailuresStoreTheTableTextOnAnyHandle) {
  const CheckCase cases[] = {
      {1150004, kInt32, false, IVI_ERROR_TYPES_DO_NOT_MATCH, "%1Attribute%2 called for attribute '%3' of type '%4'."},
      {42, kInt32, false, IVI_ERROR_INVALID_ATTRIBUTE, "Attribute ID '%1' not recognized."},
      {42, kString, true, IVI_ERROR_INVALID_ATTRIBUTE, "Attribute ID '%1' not recognized."},
      {1050305, kString, true, IVI_ERROR_ATTR_NOT_WRITABLE, "Attribute '%1' is read-only."},
      {1050305, kInt32, true, IVI_ERROR_TYPES_DO_NOT_MATCH, "%1Attribute%2 called for attribute '%3' of type '%4'."},
      {1050004, kSession, false, IVI_ERROR_TYPES_DO_NOT_MATCH,
       "%1Attribute%2 called for attribute '%3' of type '%4'."},
  };
  ViSession gone = 0;
  ASSERT_EQ(IviSession_New(&gone), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(gone), VI_SUCCESS);
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(CheckAttributeCall(vi_, c.id, c.type, c.setting), c.status);
    // Reading also clears the error, so a text found in the next round comes from that round's
    // call and is not left over from this one.
    auto error = takeError(vi_);
    EXPECT_EQ(error.code, c.status);
    EXPECT_EQ(error.text, c.text);
    EXPECT_EQ(CheckAttributeCall(0, c.id, c.type, c.setting), c.status);
    error = takeError(0);
    EXPECT_EQ(error.code, c.status);
    EXPECT_EQ(error.text, c.text);
    // Only the status is compared here; the session that could hold the text has been disposed.
    EXPECT_EQ(CheckAttributeCall(gone, c.id, c.type, c.setting), c.status);
  }
}

}  // namespace
