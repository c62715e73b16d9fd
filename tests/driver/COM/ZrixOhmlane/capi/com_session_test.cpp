// Sessions over the driver object: creation, lookup and close, the
// thread's COM state, errors kept on the session (and on handle 0 for a
// failed init), and several threads on one session.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include "capi_session.h"
#include "capi/com_session.h"
#include "platform/com/runtime.h"
#include "test_driver.h"

namespace {

using capi_test::closeCalls;
using capi_test::liveObjects;
using capi_test::script;
using capi_test::takeError;

constexpr HRESULT kNotInitialized = makeHresult(0x8004701D);
constexpr HRESULT kResourceUnknown = makeHresult(0x80047060);

class ComSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { IviSession_ClearError(0); }
  void TearDown() override { EXPECT_EQ(liveObjects(), 0) << "a driver object outlived its session"; }

  ViSession open(const char* options = "Simulate=true") {
    ViSession vi = 0;
    EXPECT_EQ(ZrixOhmlane_InitWithOptions(const_cast<ViChar*>("TCPIP::127.0.0.1::INSTR"), VI_TRUE, VI_FALSE, options,
                                          &vi),
              VI_SUCCESS);
    EXPECT_NE(vi, 0u);
    return vi;
  }

  // A reset on another thread, parked inside the member until releaseReset.
  static std::future<ViStatus> startHeldReset(ViSession vi) {
    script().holdReset = true;
    auto reset = std::async(std::launch::async, [vi] { return ZrixOhmlane_reset(vi); });
    capi_test::waitForResetEntered();
    return reset;
  }

  capi_test::TestDriverClass driverClass_;
};

TEST_F(ComSessionTest, InitPassesItsArgumentsAndCloseDestroysTheObject) {
  const ViSession vi = open("Simulate=true, DriverSetup=Model:PQM-2104");
  EXPECT_EQ(script().resource, u"TCPIP::127.0.0.1::INSTR");
  EXPECT_EQ(script().options, u"Simulate=true, DriverSetup=Model:PQM-2104");
  EXPECT_EQ(script().idQuery, VARIANT_TRUE);
  EXPECT_EQ(script().reset, VARIANT_FALSE);
  EXPECT_EQ(liveObjects(), 1);
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
  EXPECT_EQ(closeCalls(), 1);
  EXPECT_EQ(liveObjects(), 0);
}

TEST_F(ComSessionTest, InitWithoutOptionsAndNonzeroBooleans) {
  ViSession vi = 0;
  ASSERT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("PQM"), 7, 2, &vi), VI_SUCCESS);
  EXPECT_EQ(script().options, u"");
  EXPECT_EQ(script().idQuery, VARIANT_TRUE);
  EXPECT_EQ(script().reset, VARIANT_TRUE);
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

TEST_F(ComSessionTest, NullHandleOutCreatesNothing) {
  IviSession_SetError(0, IVI_ERROR_CANNOT_RECOVER, "before");
  EXPECT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("x"), VI_FALSE, VI_FALSE, nullptr), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(ZrixOhmlane_InitWithOptions(const_cast<ViChar*>("x"), VI_FALSE, VI_FALSE, "", nullptr),
            IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(liveObjects(), 0);
  EXPECT_EQ(takeError(0).text, "before");  // no text of its own
}

TEST_F(ComSessionTest, FailedInitIsReadBackWithHandleZero) {
  script().initResult = kResourceUnknown;
  script().initError = "ZrixOhmlane: Unknown resource: TCPIP::x::INSTR.\n";
  ViSession vi = 1234;
  EXPECT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("TCPIP::x::INSTR"), VI_FALSE, VI_FALSE, &vi),
            IVI_ERROR_RESOURCE_UNKNOWN);
  EXPECT_EQ(vi, 0u);
  EXPECT_EQ(liveObjects(), 0);
  const auto error = takeError(0);
  EXPECT_EQ(error.code, IVI_ERROR_RESOURCE_UNKNOWN);
  EXPECT_EQ(error.text, "ZrixOhmlane: Unknown resource: TCPIP::x::INSTR.\n");
}

TEST_F(ComSessionTest, FailedInitOutsideTheMapGivesTheGenericError) {
  script().initResult = E_INVALIDARG;
  ViSession vi = 0;
  EXPECT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("x"), VI_FALSE, VI_FALSE, &vi), VI_ERROR_GENERIC);
  EXPECT_EQ(vi, 0u);
}

TEST_F(ComSessionTest, InitWithAWarningGivesAValidSession) {
  script().initResult = makeHresult(0x00047065);
  script().initError = "ZrixOhmlane: The instrument does not support ID query.\n";
  ViSession vi = 0;
  EXPECT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("x"), VI_TRUE, VI_FALSE, &vi), IVI_WARN_NSUP_ID_QUERY);
  ASSERT_NE(vi, 0u);
  const auto error = takeError(vi);
  EXPECT_EQ(error.code, IVI_WARN_NSUP_ID_QUERY);
  EXPECT_EQ(error.text, "ZrixOhmlane: The instrument does not support ID query.\n");
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

TEST_F(ComSessionTest, WithoutADriverClassInitFailsWithoutText) {
  const capi::DriverClass installed = capi::SetDriverClass({});
  ViSession vi = 5;
  EXPECT_EQ(ZrixOhmlane_init(const_cast<ViChar*>("x"), VI_FALSE, VI_FALSE, &vi), VI_ERROR_GENERIC);
  EXPECT_EQ(vi, 0u);
  EXPECT_EQ(takeError(0).code, 0);
  capi::SetDriverClass(installed);
}

TEST_F(ComSessionTest, CloseTwice) {
  const ViSession vi = open();
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
  EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(closeCalls(), 1);
  EXPECT_EQ(ZrixOhmlane_reset(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(capi_test::resetCalls(), 0);
}

TEST_F(ComSessionTest, FailedCloseStillDisposesTheSession) {
  const ViSession vi = open();
  script().closeResult = kNotInitialized;
  script().closeError = "ZrixOhmlane: Not initialized.\n";
  EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(liveObjects(), 0);
  EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
}

TEST_F(ComSessionTest, HandleZeroTakesNoLockAndReportsTheSessionLibrary) {
  EXPECT_EQ(ZrixOhmlane_reset(0), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(ZrixOhmlane_close(0), IVI_ERROR_INVALID_SESSION_HANDLE);
}

TEST_F(ComSessionTest, MemberFailureCarriesTheComDescription) {
  const ViSession vi = open();
  script().resetResult = makeHresult(0x8004705F);
  script().resetError = "ZrixOhmlane: Reset failed.\n";
  EXPECT_EQ(ZrixOhmlane_reset(vi), IVI_ERROR_RESET_FAILED);
  auto error = takeError(vi);
  EXPECT_EQ(error.code, IVI_ERROR_RESET_FAILED);
  EXPECT_EQ(error.text, "ZrixOhmlane: Reset failed.\n");
  // Without error information the previous text stays; S_FALSE is the
  // generic error.
  IviSession_SetError(vi, IVI_ERROR_CANNOT_RECOVER, "kept");
  script().resetResult = S_FALSE;
  script().resetError.clear();
  EXPECT_EQ(ZrixOhmlane_reset(vi), VI_ERROR_GENERIC);
  error = takeError(vi);
  EXPECT_EQ(error.code, IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(error.text, "kept");
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

TEST_F(ComSessionTest, InterfaceTheObjectLacksIsTheGenericError) {
  const ViSession vi = open();
  EXPECT_EQ(ZrixOhmlane_InvalidateAllAttributes(vi), VI_ERROR_GENERIC);
  ViChar buffer[16] = "x";
  EXPECT_EQ(ZrixOhmlane_GetNextCoercionRecord(vi, 16, buffer), VI_ERROR_GENERIC);
  EXPECT_STREQ(buffer, "x");
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

TEST_F(ComSessionTest, SelfTestErrorQueryAndRevisionQuery) {
  const ViSession vi = open();
  ViInt16 result = 41;
  ViChar message[256] = {};
  EXPECT_EQ(ZrixOhmlane_self_test(vi, &result, message), VI_SUCCESS);
  EXPECT_EQ(result, 42);  // the caller's value goes in
  EXPECT_STREQ(message, "Self test passed.");
  ViInt32 code = 7;
  EXPECT_EQ(ZrixOhmlane_error_query(vi, &code, message), VI_SUCCESS);
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(message, "No error.");
  ViChar driverRev[256] = {};
  ViChar instrRev[256] = {};
  EXPECT_EQ(ZrixOhmlane_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
  EXPECT_STREQ(driverRev, "4.3.0.0");
  EXPECT_STREQ(instrRev, "{\"3\": \"1.2\"}");
  // A firmware text longer than the fixed buffer is cut and reports its size.
  script().firmware = std::string(300, 'f');
  EXPECT_EQ(ZrixOhmlane_revision_query(vi, driverRev, instrRev), 301);
  EXPECT_EQ(std::string(instrRev), std::string(255, 'f'));
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

TEST_F(ComSessionTest, NullOutPointersAreRefusedBeforeTheDriver) {
  const ViSession vi = open();
  ViChar message[256];
  EXPECT_EQ(ZrixOhmlane_self_test(vi, nullptr, message), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(takeError(vi).text, "Parameter TestResult is VI_NULL.");
  EXPECT_EQ(ZrixOhmlane_error_query(vi, nullptr, message), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(takeError(vi).text, "Parameter ErrorCode is VI_NULL.");
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

// A thread in the multithreaded apartment of its own keeps its count; a
// thread in a single-threaded apartment keeps its apartment.
TEST_F(ComSessionTest, AThreadAlreadyInComKeepsItsState) {
  const ViSession vi = open();
  for (const DWORD mode : {COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED}) {
    std::thread([&] {
      ASSERT_EQ(CoInitializeEx(nullptr, mode), S_OK);
      ASSERT_EQ(zrix::comInitCount(), 1u);
      EXPECT_EQ(ZrixOhmlane_reset(vi), VI_SUCCESS);
      EXPECT_EQ(ZrixOhmlane_reset(vi), VI_SUCCESS);
      EXPECT_EQ(zrix::comInitCount(), 1u);
      CoUninitialize();
      EXPECT_EQ(zrix::comInitCount(), 0u);
    }).join();
  }
  // A thread that comes to COM through the C API stays in it.
  std::thread([&] {
    EXPECT_EQ(ZrixOhmlane_reset(vi), VI_SUCCESS);
    EXPECT_EQ(zrix::comInitCount(), 1u);
    EXPECT_EQ(ZrixOhmlane_reset(vi), VI_SUCCESS);
    EXPECT_EQ(zrix::comInitCount(), 1u);
  }).join();
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

TEST_F(ComSessionTest, TwoThreadsOnOneSession) {
  const ViSession vi = open();
  auto worker = [vi] {
    int failures = 0;
    for (int i = 0; i < 200; ++i) {
      ViChar message[256];
      ViInt16 result = 0;
      failures += ZrixOhmlane_reset(vi) != VI_SUCCESS;
      failures += ZrixOhmlane_self_test(vi, &result, message) != VI_SUCCESS;
    }
    return failures;
  };
  auto first = std::async(std::launch::async, worker);
  auto second = std::async(std::launch::async, worker);
  EXPECT_EQ(first.get(), 0);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(capi_test::resetCalls(), 400);
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

// The lookup holds the session lock only while it fetches the object: a
// caller holding the lock on another thread delays it, a member running on
// another thread does not.
TEST_F(ComSessionTest, TheLockIsHeldOnlyForTheLookup) {
  const ViSession vi = open();
  auto reset = startHeldReset(vi);
  ViChar driverRev[256];
  ViChar instrRev[256];
  EXPECT_EQ(ZrixOhmlane_revision_query(vi, driverRev, instrRev), VI_SUCCESS);
  capi_test::releaseReset();
  EXPECT_EQ(reset.get(), VI_SUCCESS);

  ViBoolean hasLock = VI_FALSE;
  ASSERT_EQ(ZrixOhmlane_LockSession(vi, &hasLock), VI_SUCCESS);
  auto blocked = std::async(std::launch::async, [vi] { return ZrixOhmlane_revision_query(vi, nullptr, nullptr); });
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_EQ(ZrixOhmlane_UnlockSession(vi, &hasLock), VI_SUCCESS);
  EXPECT_EQ(blocked.get(), 13);  // the firmware text's size, nothing copied
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
}

// A close while a member runs on another thread: the running call keeps
// the object alive until it returns; later calls find no session.
TEST_F(ComSessionTest, CloseWhileAnotherCallRuns) {
  const ViSession vi = open();
  auto reset = startHeldReset(vi);
  EXPECT_EQ(ZrixOhmlane_close(vi), VI_SUCCESS);
  EXPECT_EQ(liveObjects(), 1);
  EXPECT_EQ(ZrixOhmlane_reset(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
  capi_test::releaseReset();
  EXPECT_EQ(reset.get(), VI_SUCCESS);
  EXPECT_EQ(liveObjects(), 0);
}

// Two threads closing one session at once: exactly one close closes it
// and succeeds; the other answers as for a closed session, with nothing
// stored on either side, and the driver is closed once.
TEST_F(ComSessionTest, TwoThreadsClosingOneSessionCloseItOnce) {
  for (int round = 0; round < 300; ++round) {
    const ViSession vi = open();
    closeCalls() = 0;
    std::barrier start(2);
    auto closer = [&] {
      IviSession_ClearError(0);
      start.arrive_and_wait();
      const ViStatus status = ZrixOhmlane_close(vi);
      return std::pair(status, takeError(0));
    };
    auto other = std::async(std::launch::async, closer);
    const auto mine = closer();
    const auto theirs = other.get();
    const ViStatus failed = mine.first == VI_SUCCESS ? theirs.first : mine.first;
    ASSERT_TRUE(mine.first == VI_SUCCESS || theirs.first == VI_SUCCESS)
        << std::hex << mine.first << " " << theirs.first << " in round " << std::dec << round;
    ASSERT_EQ(static_cast<uint32_t>(failed), 0xBFFA1190u) << "in round " << round;
    for (const auto& seen : {mine.second, theirs.second}) {
      EXPECT_EQ(seen.code, VI_SUCCESS);
      EXPECT_EQ(seen.text, "");
    }
    EXPECT_EQ(closeCalls(), 1);
    EXPECT_EQ(liveObjects(), 0);
    // The session is gone for both, as after any close.
    EXPECT_EQ(ZrixOhmlane_reset(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
  }
  ViChar text[256] = {};
  EXPECT_EQ(ZrixOhmlane_error_message(0, IVI_ERROR_INVALID_SESSION_HANDLE, text), VI_SUCCESS);
  EXPECT_STREQ(text, "Invalid session handle.");
}

// A second close while the first is inside the driver's Close answers at
// once, as for a closed session, and touches nothing; the first then
// closes the session as usual.
TEST_F(ComSessionTest, ACloseDuringAnotherCloseFindsNoSession) {
  const ViSession vi = open();
  script().holdClose = true;
  auto first = std::async(std::launch::async, [vi] { return ZrixOhmlane_close(vi); });
  capi_test::waitForCloseEntered();
  auto second = std::async(std::launch::async, [vi] {
    IviSession_ClearError(0);
    const ViStatus status = ZrixOhmlane_close(vi);
    return std::pair(status, takeError(0));
  });
  const bool answered = second.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(answered) << "the second close waited for the first";
  EXPECT_EQ(closeCalls(), 1);
  EXPECT_EQ(liveObjects(), 1);
  capi_test::releaseClose();
  const auto [status, error] = second.get();
  EXPECT_EQ(status, IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(error.code, VI_SUCCESS);
  EXPECT_EQ(error.text, "");
  EXPECT_EQ(first.get(), VI_SUCCESS);
  EXPECT_EQ(closeCalls(), 1);
  EXPECT_EQ(liveObjects(), 0);
  EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
}

// A lookup that fails gives the session lock back: another thread can take
// it at once.
TEST_F(ComSessionTest, AFailedLookupReleasesTheLock) {
  ViSession vi = 0;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetDataPtr(vi, reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFF0u})), VI_SUCCESS);
  EXPECT_EQ(ZrixOhmlane_reset(vi), IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(takeError(vi).text, "Could not retrieve pointer to IVI-COM driver from global interface table.");
  auto other = std::async(std::launch::async, [vi] {
    ViBoolean hasLock = VI_FALSE;
    const ViStatus locked = ZrixOhmlane_LockSession(vi, &hasLock);
    ZrixOhmlane_UnlockSession(vi, &hasLock);
    return locked;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(other.get(), VI_SUCCESS);
  // Close of such a session: the lookup fails, nothing is disposed.
  EXPECT_EQ(ZrixOhmlane_close(vi), IVI_ERROR_CANNOT_RECOVER);
  EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
}

}  // namespace
