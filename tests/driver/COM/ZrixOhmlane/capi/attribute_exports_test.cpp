// The ten attribute functions over every id: the table's checks first (for
// any handle, no session looked up), then the session; handle 0 answered by
// a driver object made for the call for the identity attributes only.
#include <gtest/gtest.h>

#include <string>

#include "capi/attribute_table.h"
#include "capi_session.h"
#include "test_driver.h"

namespace {

using capi::AttributeInfo;
using capi_test::takeError;

enum Function { kGet, kSet };

// Calls the function of `type` on `id`; values and buffers are valid.
ViStatus call(ViSession vi, ViInt32 id, int type, Function f, std::string* text = nullptr) {
  ViInt32 i = 0;
  ViReal64 r = 0;
  ViBoolean b = 0;
  ViSession s = 0;
  ViChar buffer[256] = "";
  ViStatus status = VI_SUCCESS;
  switch (type) {
    case IVI_VAL_TYPE_VIINT32:
      status = f == kGet ? ZrixOhmlane_GetAttributeViInt32(vi, "", id, &i) : ZrixOhmlane_SetAttributeViInt32(vi, "", id, 1);
      break;
    case IVI_VAL_TYPE_VIREAL64:
      status = f == kGet ? ZrixOhmlane_GetAttributeViReal64(vi, "", id, &r) : ZrixOhmlane_SetAttributeViReal64(vi, "", id, 1);
      break;
    case IVI_VAL_TYPE_VIBOOLEAN:
      status = f == kGet ? ZrixOhmlane_GetAttributeViBoolean(vi, "", id, &b) : ZrixOhmlane_SetAttributeViBoolean(vi, "", id, 1);
      break;
    case IVI_VAL_TYPE_VISESSION:
      status = f == kGet ? ZrixOhmlane_GetAttributeViSession(vi, "", id, &s) : ZrixOhmlane_SetAttributeViSession(vi, "", id, 1);
      break;
    default:
      status = f == kGet ? ZrixOhmlane_GetAttributeViString(vi, "", id, 256, buffer)
                         : ZrixOhmlane_SetAttributeViString(vi, "", id, "x");
      break;
  }
  if (text != nullptr) {
    *text = buffer;
  }
  return status;
}

constexpr int kTypes[] = {IVI_VAL_TYPE_VIINT32, IVI_VAL_TYPE_VIREAL64, IVI_VAL_TYPE_VIBOOLEAN, IVI_VAL_TYPE_VISESSION,
                          IVI_VAL_TYPE_VISTRING};

TEST(AttributeExports, EveryIdThroughTheTenFunctionsOnAClosedHandle) {
  ViSession gone = 0;
  ASSERT_EQ(IviSession_New(&gone), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(gone), VI_SUCCESS);
  for (const AttributeInfo& a : capi::Attributes()) {
    for (const int type : kTypes) {
      for (const Function f : {kGet, kSet}) {
        const ViStatus check = capi::CheckAttributeCall(0, a.id, type, f == kSet);
        ViStatus expected = check;
        if (check == VI_SUCCESS) {
          expected = a.session == ZRIXOHMLANE_SESSION_NONE ? VI_SUCCESS : IVI_ERROR_INVALID_SESSION_HANDLE;
        }
        EXPECT_EQ(call(gone, a.id, type, f), expected) << a.name << " type " << type << (f == kSet ? " set" : " get");
      }
    }
  }
  for (const int type : kTypes) {
    EXPECT_EQ(call(gone, 42, type, kGet), IVI_ERROR_INVALID_ATTRIBUTE);
    EXPECT_EQ(call(gone, 42, type, kSet), IVI_ERROR_INVALID_ATTRIBUTE);
  }
}

TEST(AttributeExports, NullValuePointersOfNumericGetters) {
  IviSession_ClearError(0);
  EXPECT_EQ(ZrixOhmlane_GetAttributeViReal64(0, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, nullptr), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(takeError(0).text, "Parameter AttributeValue is VI_NULL.");
  EXPECT_EQ(ZrixOhmlane_GetAttributeViInt32(0, "", ZRIXOHMLANE_ATTR_CHANNEL_COUNT, nullptr), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(takeError(0).text, "Parameter AttributeValue is VI_NULL.");
  // The query-status getter looks up its session first.
  EXPECT_EQ(ZrixOhmlane_GetAttributeViBoolean(0, "", IVI_ATTR_QUERY_INSTRUMENT_STATUS, nullptr),
            IVI_ERROR_INVALID_SESSION_HANDLE);
}

// Handle 0: the identity attributes come from a driver object made for the
// call and gone when it returns; the others need a session.
TEST(AttributeExports, HandleZeroUsesADriverObjectMadeForTheCall) {
  capi_test::TestDriverClass driverClass;
  std::string text;
  EXPECT_EQ(call(0, IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, IVI_VAL_TYPE_VISTRING, kGet, &text), VI_SUCCESS);
  EXPECT_EQ(text, "Test driver");
  EXPECT_EQ(call(0, IVI_ATTR_SPECIFIC_DRIVER_REVISION, IVI_VAL_TYPE_VISTRING, kGet, &text), VI_SUCCESS);
  EXPECT_EQ(text, "4.3.0.0");
  EXPECT_EQ(capi_test::liveObjects(), 0);
  ViInt32 major = -1;
  EXPECT_EQ(ZrixOhmlane_GetAttributeViInt32(0, "", IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, &major),
            VI_SUCCESS);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(call(0, IVI_ATTR_INSTRUMENT_MODEL, IVI_VAL_TYPE_VISTRING, kGet), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(call(0, IVI_ATTR_CACHE, IVI_VAL_TYPE_VIBOOLEAN, kGet), IVI_ERROR_INVALID_SESSION_HANDLE);
  // Without a driver class the identity attributes fail without a text.
  const capi::DriverClass installed = capi::SetDriverClass({});
  IviSession_ClearError(0);
  EXPECT_EQ(call(0, IVI_ATTR_SPECIFIC_DRIVER_VENDOR, IVI_VAL_TYPE_VISTRING, kGet), VI_ERROR_GENERIC);
  EXPECT_EQ(takeError(0).code, 0);
  capi::SetDriverClass(installed);
  EXPECT_EQ(capi_test::liveObjects(), 0);
}

TEST(AttributeExports, PrefixNeedsNoSession) {
  EXPECT_EQ(ZrixOhmlane_GetAttributeViString(0, "anything", IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 0, nullptr), 12);
  ViChar buffer[5];
  EXPECT_EQ(ZrixOhmlane_GetAttributeViString(0, "", IVI_ATTR_SPECIFIC_DRIVER_PREFIX, 5, buffer), 12);
  EXPECT_STREQ(buffer, "Zrix");
}

}  // namespace
