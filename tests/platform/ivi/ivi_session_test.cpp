// The session library: handles, the data slot, errors per session and per
// thread for handle 0, and the re-entrant session lock across threads.
#include "platform/ivi/ivi_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A session that is disposed at the end of the test unless the test did.
class IviSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(IviSession_New(&vi_), VI_SUCCESS); }
  // The result is dropped because a test may already have disposed vi_, in which case this second
  // call only returns the invalid-handle error. The same holds for the 0 that vi_ keeps if SetUp
  // could not make a session.
  void TearDown() override { IviSession_Dispose(vi_); }
  ViSession vi_ = 0;
};

// One outcome of IviSession_GetError. result is the call's own return value: 0 after a complete
// read, the needed buffer size in bytes when the text did not fit, or an error code. code is the
// stored error, a separate value.
struct StoredError {
  ViStatus code = 0;
  std::string text;
  ViStatus result = 0;
};

// Reads the error of vi, telling the library that the buffer holds size bytes. The real buffer has
// 256 bytes whatever size says, so size must not exceed 256. With the default, the short texts
// used here fit, so the read is complete and also clears the stored error: two calls in a row give
// different answers.
StoredError readError(ViSession vi, ViInt32 size = 256) {
  StoredError error;
  // The filler is not a terminator, so text can only come out empty or cut short if the library
  // wrote the terminating NUL itself.
  std::vector<ViChar> buffer(256, '#');
  error.result = IviSession_GetError(vi, size, &error.code, buffer.data());
  error.text = buffer.data();
  return error;
}

TEST(IviSessionHandles, NewGivesDistinctNonzeroHandlesAndDisposeEndsThem) {
  EXPECT_EQ(IviSession_New(nullptr), IVI_ERROR_NULL_POINTER);
  // A set drops duplicates, so a size of 8 after eight inserts proves that no handle was given
  // twice while all eight sessions were alive.
  std::set<ViSession> handles;
  for (int i = 0; i < 8; ++i) {
    ViSession vi = 0;
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    EXPECT_NE(vi, 0u);
    handles.insert(vi);
  }
  EXPECT_EQ(handles.size(), 8u);
  for (ViSession vi : handles) {
    EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
    void* data = nullptr;
    EXPECT_EQ(IviSession_GetDataPtr(vi, &data), IVI_ERROR_INVALID_SESSION_HANDLE);
    // Disposing twice is reported as an error and does no harm to the handles still waiting in the
    // loop.
    EXPECT_EQ(IviSession_Dispose(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(IviSession_SetError(vi, IVI_ERROR_CANNOT_RECOVER, "x"), IVI_ERROR_INVALID_SESSION_HANDLE);
  }
}

TEST(IviSessionHandles, HandleZeroHasNoSessionButKeepsTheThreadsError) {
  void* data = &data;
  EXPECT_EQ(IviSession_GetDataPtr(0, &data), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_SetDataPtr(0, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_Lock(0, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_Unlock(0, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(IviSession_Dispose(0), IVI_ERROR_INVALID_SESSION_HANDLE);

  // With handle 0 the error is stored for the calling thread. It stays unread until the other
  // thread has looked and been joined, so the empty result there cannot come from an earlier
  // clearing read.
  ASSERT_EQ(IviSession_SetError(0, IVI_ERROR_RESOURCE_UNKNOWN, "ZrixOhmlane: no such host"), VI_SUCCESS);
  // Another thread has an error of its own.
  std::thread([] {
    const StoredError other = readError(0);
    EXPECT_EQ(other.code, 0);
    EXPECT_EQ(other.text, "");
  }).join();
  const StoredError mine = readError(0);
  EXPECT_EQ(mine.code, IVI_ERROR_RESOURCE_UNKNOWN);
  EXPECT_EQ(mine.text, "ZrixOhmlane: no such host");
  EXPECT_EQ(readError(0).code, 0);  // read and cleared
}

TEST_F(IviSessionTest, DataSlotBelongsToItsSession) {
  ViSession other = 0;
  ASSERT_EQ(IviSession_New(&other), VI_SUCCESS);
  // Only the addresses of a and b matter: equal values but different pointers show which slot was
  // read.
  int a = 0;
  int b = 0;
  ASSERT_EQ(IviSession_SetDataPtr(vi_, &a), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetDataPtr(other, &b), VI_SUCCESS);
  void* data = nullptr;
  ASSERT_EQ(IviSession_GetDataPtr(vi_, &data), VI_SUCCESS);
  EXPECT_EQ(data, &a);
  ASSERT_EQ(IviSession_GetDataPtr(other, &data), VI_SUCCESS);
  EXPECT_EQ(data, &b);
  EXPECT_EQ(IviSession_GetDataPtr(vi_, nullptr), IVI_ERROR_NULL_POINTER);
  IviSession_Dispose(other);
}

TEST_F(IviSessionTest, ErrorIsKeptPerSessionReadByTheBufferRuleAndClearedByAFullRead) {
  ViSession other = 0;
  ASSERT_EQ(IviSession_New(&other), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_BADLY_FORMED_SELECTOR, "CH1 bad"), VI_SUCCESS);
  // The error was set on vi_ alone, so the second session still reports code 0.
  EXPECT_EQ(readError(other).code, 0);

  ViStatus code = 0;
  // "CH1 bad" has 7 characters, and the terminating NUL makes 8. A size of 0 allows a null buffer,
  // still delivers the code and leaves the error stored.
  EXPECT_EQ(IviSession_GetError(vi_, 0, &code, nullptr), 8);  // size query
  EXPECT_EQ(code, IVI_ERROR_BADLY_FORMED_SELECTOR);
  // Four bytes hold "CH1" and its NUL. The return value is again the full 8, and since the text
  // was cut the error stays for the next read.
  StoredError cut = readError(vi_, 4);
  EXPECT_EQ(cut.result, 8);
  EXPECT_EQ(cut.text, "CH1");
  EXPECT_EQ(cut.code, IVI_ERROR_BADLY_FORMED_SELECTOR);
  // Exactly 8 bytes are enough, so the result is 0 and this read clears the error. The read after
  // it finds code 0 and an empty text.
  StoredError whole = readError(vi_, 8);
  EXPECT_EQ(whole.result, 0);
  EXPECT_EQ(whole.text, "CH1 bad");
  StoredError after = readError(vi_);
  EXPECT_EQ(after.code, 0);
  EXPECT_EQ(after.text, "");
  EXPECT_EQ(after.result, 0);

  // A null buffer is accepted only together with size 0, as in the size query above. Here the size
  // is 10.
  EXPECT_EQ(IviSession_GetError(vi_, 10, nullptr, nullptr), IVI_ERROR_NULL_POINTER);
  // A null text is allowed: the code is stored all the same.
  ASSERT_EQ(IviSession_SetError(vi_, IVI_WARN_NSUP_RESET, nullptr), VI_SUCCESS);
  EXPECT_EQ(readError(vi_).code, IVI_WARN_NSUP_RESET);
  // Errors do not stack. One clear after two sets leaves nothing, and when the same pair is set
  // again below, a read returns the second one.
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "first"), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_NOT_INITIALIZED, "second"), VI_SUCCESS);
  EXPECT_EQ(IviSession_ClearError(vi_), VI_SUCCESS);
  EXPECT_EQ(readError(vi_).code, 0);
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_CANNOT_RECOVER, "first"), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(vi_, IVI_ERROR_NOT_INITIALIZED, "second"), VI_SUCCESS);
  const StoredError last = readError(vi_);
  EXPECT_EQ(last.code, IVI_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(last.text, "second");
  IviSession_Dispose(other);
}

TEST_F(IviSessionTest, LockIsReentrantAndTheFlagMakesLockAndUnlockIdempotent) {
  // Levels held through this test: two plain locks give 2, the flagged lock 3, its repeat still 3,
  // the flagged unlock 2, its repeat still 2, and the plain unlock 1. The unlock after the wait
  // brings it to 0.
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  // The flag has to start as VI_FALSE, since a flagged lock does nothing when the flag already
  // says the lock is held.
  ViBoolean has = VI_FALSE;
  ASSERT_EQ(IviSession_Lock(vi_, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_TRUE);
  ASSERT_EQ(IviSession_Lock(vi_, &has), VI_SUCCESS);  // already held: nothing
  ASSERT_EQ(IviSession_Unlock(vi_, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_FALSE);
  ASSERT_EQ(IviSession_Unlock(vi_, &has), VI_SUCCESS);  // not held: nothing
  ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  // One level is still held: another thread must wait.
  auto other = std::async(std::launch::async, [this] { return IviSession_Lock(vi_, nullptr) == VI_SUCCESS &&
                                                              IviSession_Unlock(vi_, nullptr) == VI_SUCCESS; });
  // A timeout is the expected result here: the thread is still blocked after 100 ms. The later 10
  // s is only an upper bound for a slow machine, as the wait ends once the thread finishes.
  EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout);
  ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(other.get());
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVI_ERROR_CANNOT_RECOVER);  // nothing held
}

TEST_F(IviSessionTest, UnlockByAnotherThreadLeavesTheLockWithItsOwner) {
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  std::thread([this] {
    // The lock belongs to a thread, not to whoever has the handle. The refused call must not lower
    // the owner's count, which the blocked thread below confirms.
    EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVI_ERROR_CANNOT_RECOVER);
  }).join();
  // This thread takes the lock and ends without releasing it, so nothing after the final check may
  // lock vi_ again. TearDown only disposes the session.
  auto other = std::async(std::launch::async, [this] { return IviSession_Lock(vi_, nullptr); });
  EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout);
  ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  EXPECT_EQ(other.get(), VI_SUCCESS);
}

TEST_F(IviSessionTest, DisposeReleasesAThreadWaitingForTheLock) {
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  auto waiter = std::async(std::launch::async, [this] { return IviSession_Lock(vi_, nullptr); });
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  // The session is disposed while this thread still holds its lock. The waiter must wake and get
  // an error, not the lock.
  ASSERT_EQ(IviSession_Dispose(vi_), VI_SUCCESS);
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), IVI_ERROR_INVALID_SESSION_HANDLE);
  // The handle is judged before ownership: the former owner gets the invalid-handle error, not the
  // one for a lock that is not held.
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
}

// The data slot read under the lock: it waits while another thread holds
// the lock (and ends with a dispose), not for the caller's own, and leaves
// the lock as it was.
TEST_F(IviSessionTest, DataReadUnderTheLockWaitsOnlyForAnotherThreadsLock) {
  int slot = 0;
  ASSERT_EQ(IviSession_SetDataPtr(vi_, &slot), VI_SUCCESS);
  void* data = nullptr;
  EXPECT_EQ(IviSession_GetDataPtrLocked(vi_, nullptr), IVI_ERROR_NULL_POINTER);
  EXPECT_EQ(IviSession_GetDataPtrLocked(0, &data), IVI_ERROR_INVALID_SESSION_HANDLE);
  ASSERT_EQ(IviSession_GetDataPtrLocked(vi_, &data), VI_SUCCESS);
  EXPECT_EQ(data, &slot);
  EXPECT_EQ(IviSession_Unlock(vi_, nullptr), IVI_ERROR_CANNOT_RECOVER);  // nothing held after it

  // The caller's own lock does not stop it, and stays held.
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  // Reset so that the next check proves a fresh write and does not pass on the pointer from the
  // first read.
  data = nullptr;
  ASSERT_EQ(IviSession_GetDataPtrLocked(vi_, &data), VI_SUCCESS);
  EXPECT_EQ(data, &slot);
  auto reader = std::async(std::launch::async, [this] {
    void* read = nullptr;
    const ViStatus status = IviSession_GetDataPtrLocked(vi_, &read);
    // The pointer is local to the reader's thread, so it travels back with the status.
    return std::pair(status, read);
  });
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  // A single unlock frees the reader, which shows that the locked read above added no level to
  // this thread's lock.
  ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  // The cast gives the expected pair the same second type, void*, as the pair the reader returns.
  EXPECT_EQ(reader.get(), std::pair(VI_SUCCESS, static_cast<void*>(&slot)));

  // Several threads waiting when the lock goes, readers and a locker: each
  // goes on (a reader takes no lock, so it cannot pass the wake-up on).
  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  std::vector<std::future<ViStatus>> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.push_back(std::async(std::launch::async, [this] {
      void* read = nullptr;
      return IviSession_GetDataPtrLocked(vi_, &read);
    }));
  }
  waiting.push_back(std::async(std::launch::async, [this] {
    const ViStatus locked = IviSession_Lock(vi_, nullptr);
    // The locker must release the lock again. If it woke first and kept it, the two readers would
    // go on waiting for it.
    return locked == VI_SUCCESS ? IviSession_Unlock(vi_, nullptr) : locked;
  }));
  // One shared pause lets all three threads reach their wait, after which a wait of 0 ms merely
  // polls each of them.
  std::this_thread::sleep_for(100ms);
  for (auto& w : waiting) EXPECT_EQ(w.wait_for(0ms), std::future_status::timeout);
  ASSERT_EQ(IviSession_Unlock(vi_, nullptr), VI_SUCCESS);
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(w.get(), VI_SUCCESS);
  }

  ASSERT_EQ(IviSession_Lock(vi_, nullptr), VI_SUCCESS);
  auto waiter = std::async(std::launch::async, [this] {
    void* read = nullptr;
    return IviSession_GetDataPtrLocked(vi_, &read);
  });
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  // From here on vi_ is no valid handle, so this case has to come last in the test.
  ASSERT_EQ(IviSession_Dispose(vi_), VI_SUCCESS);
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), IVI_ERROR_INVALID_SESSION_HANDLE);
}

// A session a thread used just before another thread disposed of it is no
// session for that thread either.
TEST(IviSessionThreads, ASessionDisposedOnAnotherThreadIsGoneForEveryThread) {
  for (int round = 0; round < 50; ++round) {
    ViSession vi = 0;
    ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
    int slot = 0;
    ASSERT_EQ(IviSession_SetDataPtr(vi, &slot), VI_SUCCESS);
    void* data = nullptr;
    // This thread uses the handle successfully right before the dispose, so the checks below would
    // catch any stale knowledge of the session kept for this thread.
    ASSERT_EQ(IviSession_GetDataPtr(vi, &data), VI_SUCCESS);
    // The join guarantees that the dispose has finished before this thread tries the handle again.
    std::thread([vi] { EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS); }).join();
    EXPECT_EQ(IviSession_GetDataPtr(vi, &data), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(IviSession_GetDataPtrLocked(vi, &data), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(IviSession_SetError(vi, IVI_ERROR_CANNOT_RECOVER, "x"), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(IviSession_Lock(vi, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_ERROR_INVALID_SESSION_HANDLE);
  }
}

// Work done under the session lock by several threads is serialised: a
// plain counter, changed only under the lock, loses no increment.
TEST(IviSessionThreads, LockSerialisesWorkOnOneSession) {
  ViSession vi = 0;
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
  long counter = 0;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
        // The nested lock matters: the first of the two unlocks must leave the lock held, and only
        // the second may let another thread in.
        ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
        // Reading and writing in two steps leaves a gap in which a second thread inside the lock
        // would overwrite an increment.
        const long seen = counter;
        counter = seen + 1;
        ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
        ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // 4 threads times 2000 rounds must give exactly 8000.
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  IviSession_Dispose(vi);
}

// Sessions made, used and disposed on many threads at once, errors of
// handle 0 set and read meanwhile: every thread sees its own.
TEST(IviSessionThreads, SessionsAndThreadErrorsOnManyThreads) {
  ViSession shared = 0;
  ASSERT_EQ(IviSession_New(&shared), VI_SUCCESS);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run. The rest
    // is captured by reference and outlives them, since they are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        ViSession vi = 0;
        int data = t;
        const std::string text = "thread " + std::to_string(t);
        // Thread 0 stores code 0 with the text "thread 0", so this also expects a text to be kept
        // when its code is 0.
        bool ok = IviSession_New(&vi) == VI_SUCCESS && IviSession_SetDataPtr(vi, &data) == VI_SUCCESS &&
                  IviSession_SetError(0, t, text.c_str()) == VI_SUCCESS &&
                  IviSession_SetError(shared, t, text.c_str()) == VI_SUCCESS;
        void* back = nullptr;
        ok = ok && IviSession_GetDataPtr(vi, &back) == VI_SUCCESS && back == &data;
        // This full read clears the thread's error, so each round checks what it has just set.
        const StoredError mine = readError(0);
        ok = ok && mine.code == t && mine.text == text && IviSession_Dispose(vi) == VI_SUCCESS;
        ViStatus code = 0;
        // Another thread may have replaced the error on shared in the meantime, so neither its
        // code nor its owner is checked. A text is there in any case, because the threads only
        // query its size, which does not clear it: "thread 3" would give 9.
        ok = ok && IviSession_GetError(shared, 0, &code, nullptr) > 0;
        if (!ok) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  IviSession_Dispose(shared);
}

}  // namespace
