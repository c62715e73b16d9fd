// Memory exhaustion at every allocation of the C layer's helpers and the
// session library: each returns a status (IVI_ERROR_OUT_OF_MEMORY or its
// own), none lets an exception out, and a later call succeeds.
//
// This program's operator new fails, on the calling thread, once a given
// number of allocations has been made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "capi/attribute_table.h"
#include "capi_session.h"
#include "platform/ivi/ivi_session.h"
#include "capi/rep_cap_selector.h"
#include "capi/status_codes.h"
#include "test_driver.h"

namespace {

thread_local long allocationsLeft = -1;  // -1: never fail

void* allocate(std::size_t size) {
  if (allocationsLeft == 0) {
    throw std::bad_alloc();
  }
  if (allocationsLeft > 0) {
    --allocationsLeft;
  }
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using capi_test::SessionFixture;
using capi_test::takeError;

constexpr ViStatus kAnyFailure = VI_SUCCESS;

// Runs `call` with the n-th allocation failing, n = 0, 1, ..., until it
// succeeds; every failing run must give `failure` (any nonzero status for
// kAnyFailure). Returns the number of failing runs.
template <typename Call>
int underExhaustion(Call call, ViStatus failure = IVI_ERROR_OUT_OF_MEMORY) {
  for (long n = 0; n < 10000; ++n) {
    allocationsLeft = n;
    ViStatus status = VI_SUCCESS;
    try {
      status = call();
    } catch (...) {
      allocationsLeft = -1;
      ADD_FAILURE() << "an exception left the call at allocation " << n;
      return -1;
    }
    allocationsLeft = -1;
    if (status == VI_SUCCESS) {
      return static_cast<int>(n);
    }
    if (failure != kAnyFailure) {
      EXPECT_EQ(status, failure) << "allocation " << n;
    }
  }
  ADD_FAILURE() << "never succeeded";
  return -1;
}

class MemoryExhaustionTest : public SessionFixture {};

TEST_F(MemoryExhaustionTest, SessionLibrary) {
  EXPECT_GT(underExhaustion([] {
              ViSession vi = 0;
              const ViStatus status = IviSession_New(&vi);
              EXPECT_EQ(status == VI_SUCCESS, vi != 0);
              if (vi != 0) {
                IviSession_Dispose(vi);
              }
              return status;
            }),
            0);
  const std::string longText(300, 'x');
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "before"), VI_SUCCESS);
  allocationsLeft = 0;
  EXPECT_EQ(IviSession_SetError(vi_, IVI_ERROR_NOT_INITIALIZED, longText.c_str()), IVI_ERROR_OUT_OF_MEMORY);
  allocationsLeft = -1;
  const auto kept = takeError(vi_);
  EXPECT_EQ(kept.code, IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(kept.text, "before");
  EXPECT_GT(underExhaustion([&] { return IviSession_SetError(0, IVI_ERROR_NOT_INITIALIZED, longText.c_str()); }), 0);
  EXPECT_EQ(takeError(0).text, longText);
}

TEST_F(MemoryExhaustionTest, SelectorParsing) {
  const int failures = underExhaustion([this] {
    capi::RepCapSelector selector("[CH1-CH40,CH41]:[c,d,e]");
    return selector.Parse(vi_, true);
  });
  EXPECT_GT(failures, 10);
  std::vector<std::string> names;
  EXPECT_GT(underExhaustion([&] { return capi::ChannelNamesFromSelector(vi_, " CH1 , CH2-CH9 ", true, names); }), 0);
  EXPECT_EQ(names.size(), 9u);
  // A failure is still a failure when memory runs out.
  allocationsLeft = 3;
  const ViStatus status = capi::ChannelNamesFromSelector(vi_, "CH1,CH1", true, names);
  allocationsLeft = -1;
  EXPECT_TRUE(status == IVI_ERROR_OUT_OF_MEMORY || status == IVI_ERROR_BADLY_FORMED_SELECTOR) << status;
  EXPECT_TRUE(names.empty());
}

TEST_F(MemoryExhaustionTest, StatusConversionAndAttributeChecksKeepTheirStatus) {
  for (long n = 0; n < 4; ++n) {
    allocationsLeft = n;
    const ViStatus converted = capi::ConvertHResult(
        vi_, static_cast<std::int32_t>(0x80047066u), [](std::string& description) noexcept {
          try {
            description = std::string(100, 'd');
            return true;
          } catch (...) {
            return false;
          }
        });
    const ViStatus checked = capi::CheckAttributeCall(vi_, 42, IVI_VAL_TYPE_VIINT32, false);
    allocationsLeft = -1;
    EXPECT_EQ(converted, IVI_ERROR_BADLY_FORMED_SELECTOR);
    EXPECT_EQ(checked, IVI_ERROR_INVALID_ATTRIBUTE);
  }
}

// Every export that reaches the driver object, with its n-th allocation
// failing: it returns a nonzero status, lets no exception out and leaves
// no driver object behind.
template <typename Call>
void eachAllocationFails(const char* what, Call call) {
  SCOPED_TRACE(what);
  underExhaustion(call, kAnyFailure);
}

TEST(ExportsUnderMemoryExhaustion, EveryExportReturnsAStatus) {
  capi_test::TestDriverClass driverClass;
  eachAllocationFails("init and close", [] {
    ViSession vi = 0;
    const ViStatus status = ZrixOhmlane_init(const_cast<ViChar*>("TCPIP::127.0.0.1::INSTR"), VI_FALSE, VI_FALSE, &vi);
    allocationsLeft = -1;
    if (status == VI_SUCCESS) {
      EXPECT_NE(vi, 0u);
      EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
    } else if (vi != 0) {
      // The table could not take the driver: the session holds the error
      // (when there was memory for its text), and close disposes of it.
      EXPECT_EQ(status, IVI_ERROR_CANNOT_RECOVER);
      EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_CANNOT_RECOVER);
      EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
    }
    return status;
  });
  EXPECT_EQ(capi_test::liveObjects(), 0);

  ViSession vi = 0;
  ASSERT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("x"), VI_FALSE, VI_FALSE, &vi), VI_SUCCESS);
  capi_test::script().resetResult = static_cast<HRESULT>(0x8004705Fu);
  capi_test::script().resetError = std::string(200, 'r');
  ViChar message[256];
  ViChar other[256];
  ViInt16 result = 0;
  ViInt32 code = 0;
  eachAllocationFails("reset", [&] { return ZrixOhmlane_reset(vi) == IVI_ERROR_RESET_FAILED ? VI_SUCCESS : 1; });
  eachAllocationFails("self_test", [&] { return ZrixOhmlane_self_test(vi, &result, message); });
  eachAllocationFails("error_query", [&] { return ZrixOhmlane_error_query(vi, &code, message); });
  eachAllocationFails("revision_query", [&] { return ZrixOhmlane_revision_query(vi, message, other); });
  eachAllocationFails("Disable", [&] { return ZrixOhmlane_Disable(vi); });
  eachAllocationFails("close", [&] { return ZrixOhmlane_close(vi); });
  EXPECT_EQ(capi_test::liveObjects(), 0);
}

}  // namespace
