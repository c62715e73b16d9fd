#include "zelm/zelm_allocator.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_object.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELM_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELM_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef ZELM_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using zelm::Object;
using zelm::detail::cachedBytes;
using zelm::detail::cachedBytesPerThread;
using zelm::detail::spareBytesPerThread;

// A text of the given length whose bytes depend on seed, so that a reused
// buffer still holding an older text shows.
std::string pattern(std::size_t length, unsigned seed) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>('!' + (seed * 7 + i) % 90));
  return out;
}

// An object of count members, each with a text of its own length.
Object tree(unsigned count, unsigned seed) {
  Object value;
  for (unsigned i = 0; i < count; ++i) {
    Object& member = value.member("m" + std::to_string(i));
    member.element(0) = Object(pattern(i % 300, seed + i));
    member.element(1) = Object(std::int64_t{i});
  }
  return value;
}

TEST(ZelmAllocator, TreesMayBeDroppedOnAnotherThread) {
  // Trees built on one thread and released on another, both ways, while
  // both threads also build and drop their own.
  for (int round = 0; round < 20; ++round) {
    std::optional<Object> fromMain(tree(200, 1));
    std::optional<Object> fromWorker;
    Object expectedWorker = tree(150, 2);
    std::thread worker([&] {
      fromWorker.emplace(tree(150, 2));
      Object own = tree(100, 3);
      EXPECT_EQ(*fromMain, tree(200, 1));
      fromMain.reset();
    });
    Object own = tree(100, 4);
    worker.join();
    EXPECT_FALSE(fromMain.has_value());
    EXPECT_EQ(*fromWorker, expectedWorker);
    fromWorker.reset();
    EXPECT_EQ(own, tree(100, 4));
  }
}

TEST(ZelmAllocator, ReusedStringsHoldExactlyTheirNewText) {
  // Long strings are kept whole when dropped and handed out again: each new
  // one must hold exactly its own text, whatever the length of the text the
  // buffer held before.
  const std::size_t lengths[] = {16, 17, 22, 31, 64, 200, 256, 257, 1000, 15, 1, 0};
  for (unsigned seed = 0; seed < 3; ++seed) {
    std::vector<Object> dropped;
    for (std::size_t length : lengths) dropped.emplace_back(pattern(length, seed));
    dropped.clear();
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
      std::size_t length = lengths[std::size(lengths) - 1 - i];
      Object made(pattern(length, seed + 10));
      EXPECT_EQ(made.stringValue(), pattern(length, seed + 10));
      EXPECT_EQ(made.stringValue().c_str()[length], '\0');
      Object copy(made);
      EXPECT_EQ(copy, made);
      dropped.push_back(std::move(copy));
    }
  }
  // Decoded texts take kept strings too.
  Object first = tree(50, 5);
  std::string body;
  ASSERT_TRUE(zelm::encode(first, body));
  first = Object();
  Object decoded;
  ASSERT_TRUE(zelm::decode(body, decoded));
  EXPECT_EQ(decoded, tree(50, 5));
}

TEST(ZelmAllocator, EachThreadKeepsABoundedAmount) {
  std::thread worker([] {
    // Far more than the bound, of every kind: members, array blocks,
    // strings kept whole.
    { Object big = tree(20000, 6); }
    EXPECT_GT(cachedBytes(), 0u);
    EXPECT_LE(cachedBytes(), cachedBytesPerThread + spareBytesPerThread);
  });
  worker.join();
}

TEST(ZelmAllocator, StringsMadeElsewhereDoNotCrowdOutTheBlocks) {
  std::thread worker([] {
    // Strings built outside and handed to values are kept whole when the
    // values go, but never taken again for them; the next tree's blocks
    // must still be kept.
    for (int i = 0; i < 20000; ++i) Object(std::string(100, 'x'));
    std::size_t before = cachedBytes();
    EXPECT_LE(before, spareBytesPerThread + zelm::detail::stringBlock);
    { Object next = tree(2000, 7); }
    EXPECT_GE(cachedBytes() - before, 2000 * sizeof(Object::Members::value_type)) << "the members' blocks are kept";
  });
  worker.join();
}

TEST(ZelmAllocator, ValuesMayOutliveTheirThreadsCache) {
  // A value held by a thread-local of the thread is released after the
  // thread has emptied its lists; the storage then goes straight back to
  // the heap (a leak or double release shows under the sanitizers).
  std::thread worker([] {
    thread_local std::optional<Object> held;
    held.emplace(tree(100, 8));
    { Object dropped = tree(100, 9); }
    EXPECT_EQ(*held, tree(100, 8));
  });
  worker.join();
}

TEST(ZelmAllocator, KeptStorageIsNoLeak) {
  // What a thread keeps for reuse stays reachable for the leak checker
  // while the thread runs (a fuzzer checks for leaks after every input).
#ifdef ZELM_TEST_LEAK_CHECK
  { Object dropped = tree(500, 10); }
  for (int i = 0; i < 100; ++i) Object(std::string(100, 'x'));
  EXPECT_GT(cachedBytes(), 0u);
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  GTEST_SKIP() << "needs the leak checker";
#endif
}

}  // namespace
