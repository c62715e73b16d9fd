// The exported functions that need no driver object: error_message and the
// forwarders to the session library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "capi/ZrixOhmlane.h"
#include "capi_session.h"

namespace {

using capi_test::SessionFixture;

TEST(ErrorMessage, TableTextsWithoutAnySession) {
  struct Case {
    ViSession vi;
    ViStatus code;
    const char* text;
  };
  ViSession closed = 0;
  ASSERT_EQ(IviSession_New(&closed), VI_SUCCESS);
  ASSERT_EQ(IviSession_Dispose(closed), VI_SUCCESS);
  const Case cases[] = {
      {0, IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed."},
      {closed, IVI_WARN_NSUP_RESET, "Reset is not supported by this instrument."},
      {0, ZRIXOHMLANE_ERROR_MODEL_NOT_SUPPORTED, "Instrument model does not support this feature."},
      {0, VI_SUCCESS, "Success."},
      {0, IVI_ERROR_BASE + 0x05, ""},
      {12345, VI_ERROR_GENERIC, ""},
  };
  for (const Case& c : cases) {
    ViChar message[256];
    std::memset(message, '#', sizeof message);
    EXPECT_EQ(ZrixOhmlane_error_message(c.vi, c.code, message), VI_SUCCESS) << c.code;
    EXPECT_STREQ(message, c.text);
  }
  EXPECT_EQ(ZrixOhmlane_error_message(0, IVI_ERROR_CANNOT_RECOVER, nullptr), 24);  // "Failure cannot recover."
}

class SessionExportsTest : public SessionFixture {};

TEST_F(SessionExportsTest, GetErrorPassesTheBufferSizeBeforeTheCode) {
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_NOT_INITIALIZED, "ZrixOhmlane: not initialized"), VI_SUCCESS);
  ViStatus code = 0;
  ViChar text[12];
  EXPECT_EQ(ZrixOhmlane_GetError(vi_, &code, 0, nullptr), 29);
  EXPECT_EQ(ZrixOhmlane_GetError(vi_, &code, sizeof text, text), 29);
  EXPECT_EQ(code, IVI_ERROR_NOT_INITIALIZED);
  EXPECT_STREQ(text, "ZrixOhmlane");
  ViChar whole[64];
  EXPECT_EQ(ZrixOhmlane_GetError(vi_, &code, sizeof whole, whole), VI_SUCCESS);
  EXPECT_STREQ(whole, "ZrixOhmlane: not initialized");
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "x"), VI_SUCCESS);
  EXPECT_EQ(ZrixOhmlane_ClearError(vi_), VI_SUCCESS);
  EXPECT_EQ(ZrixOhmlane_GetError(vi_, &code, sizeof whole, whole), VI_SUCCESS);
  EXPECT_EQ(code, VI_SUCCESS);
  EXPECT_STREQ(whole, "");
}

TEST_F(SessionExportsTest, HandleZeroReadsTheThreadsErrorOfAFailedInit) {
  ASSERT_EQ(IviSession_SetError(0, IVI_ERROR_RESOURCE_UNKNOWN, "ZrixOhmlane: Unknown resource."), VI_SUCCESS);
  ViStatus code = 0;
  ViChar text[64];
  EXPECT_EQ(ZrixOhmlane_GetError(0, &code, sizeof text, text), VI_SUCCESS);
  EXPECT_EQ(code, IVI_ERROR_RESOURCE_UNKNOWN);
  EXPECT_STREQ(text, "ZrixOhmlane: Unknown resource.");
  EXPECT_EQ(ZrixOhmlane_ClearError(0), VI_SUCCESS);
}

TEST_F(SessionExportsTest, LockSessionAndUnlockSessionAreTheSessionLock) {
  ViBoolean has = VI_FALSE;
  ASSERT_EQ(ZrixOhmlane_LockSession(vi_, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_TRUE);
  ViStatus fromOther = VI_SUCCESS;
  std::thread([&] { fromOther = ZrixOhmlane_UnlockSession(vi_, nullptr); }).join();
  EXPECT_EQ(fromOther, IVI_ERROR_CANNOT_RECOVER);
  ASSERT_EQ(ZrixOhmlane_UnlockSession(vi_, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_FALSE);
  EXPECT_EQ(ZrixOhmlane_LockSession(0, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(ZrixOhmlane_UnlockSession(0, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
}

}  // namespace
