// A small module that holds the shared counter the way a DDS participant
// holder does. Built twice (two distinct modules) for the refcount test.
#include "refcount/refcount.h"

extern "C" __attribute__((visibility("default"))) void refcount_user_acquire() {
  libZrixUtil::refcount.fetch_add(1);
}

// Returns whether this release brought the count back to zero.
extern "C" __attribute__((visibility("default"))) bool refcount_user_release() {
  return libZrixUtil::refcount.fetch_sub(1) == 1;
}
