#pragma once
// libZrixUtil: one counter per process of the DDS participant holders that
// are alive. It lives in a library of its own so that every module of a
// process that loads the driver sees the same counter.
//
// Users change it with atomic read-modify-write operations only and test for
// zero on the value the decrement returns:
//   libZrixUtil::refcount.fetch_add(1);
//   if (libZrixUtil::refcount.fetch_sub(1) == 1) { /* last holder gone */ }
#include <atomic>

namespace libZrixUtil {

// Zero when the library is loaded. The library itself never touches it.
extern __attribute__((visibility("default"))) std::atomic<int> refcount;

}  // namespace libZrixUtil
