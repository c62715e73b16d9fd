#pragma once
// Test helpers for the C API: a session of the session library for one test,
// and the error it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ivi/ivi_session.h"

namespace capi_test {

struct StoredError {
  ViStatus code = 0;
  std::string text;
};

// Reads (and clears) the error of `vi`, the thread's for handle 0.
inline StoredError takeError(ViSession vi) {
  StoredError error;
  std::vector<ViChar> buffer(1024, '\0');
  IviSession_GetError(vi, static_cast<ViInt32>(buffer.size()), &error.code, buffer.data());
  error.text = buffer.data();
  return error;
}

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(IviSession_New(&vi_), VI_SUCCESS);
    IviSession_ClearError(0);
  }
  void TearDown() override { IviSession_Dispose(vi_); }
  ViSession vi_ = 0;
};

}  // namespace capi_test
