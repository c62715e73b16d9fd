#include "refcount/refcount.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct User {
  explicit User(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle == nullptr) return;
    acquire = reinterpret_cast<void (*)()>(dlsym(handle, "refcount_user_acquire"));
    release = reinterpret_cast<bool (*)()>(dlsym(handle, "refcount_user_release"));
  }
  ~User() {
    if (handle != nullptr) dlclose(handle);
  }
  User(const User&) = delete;
  User& operator=(const User&) = delete;

  void* handle;
  void (*acquire)() = nullptr;
  bool (*release)() = nullptr;
};

TEST(Refcount, ZeroWhenLoaded) { EXPECT_EQ(libZrixUtil::refcount.load(), 0); }

// Two modules loaded into one process share the one counter of libZrixUtil;
// only the last release sees zero.
TEST(Refcount, TwoUsersShareOneCounter) {
  User a(OHMLANE_REFCOUNT_USER_A);
  User b(OHMLANE_REFCOUNT_USER_B);
  ASSERT_NE(a.handle, nullptr) << dlerror();
  ASSERT_NE(b.handle, nullptr) << dlerror();
  ASSERT_NE(a.acquire, nullptr);
  ASSERT_NE(b.release, nullptr);
  ASSERT_NE(a.handle, b.handle);

  ASSERT_EQ(libZrixUtil::refcount.load(), 0);
  a.acquire();
  EXPECT_EQ(libZrixUtil::refcount.load(), 1);
  b.acquire();
  EXPECT_EQ(libZrixUtil::refcount.load(), 2);
  EXPECT_FALSE(a.release());
  EXPECT_EQ(libZrixUtil::refcount.load(), 1);
  EXPECT_TRUE(b.release());
  EXPECT_EQ(libZrixUtil::refcount.load(), 0);
}

// Every module of the process binds the one counter: the symbol the
// dynamic linker hands out is the object this program uses, and
// libZrixUtil is the module that defines it.
TEST(Refcount, OneObjectInTheProcess) {
  void* sym = dlsym(RTLD_DEFAULT, "_ZN11libZrixUtil8refcountE");
  EXPECT_EQ(sym, static_cast<void*>(&libZrixUtil::refcount));
  void* lib = dlopen(OHMLANE_REFCOUNT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << "libZrixUtil is not loaded: " << dlerror();
  EXPECT_NE(dlsym(lib, "_ZN11libZrixUtil8refcountE"), nullptr);
  dlclose(lib);
}

}  // namespace
