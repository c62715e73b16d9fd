#pragma once
// The C API of libZrixOhmlane_64.so as a C program reaches it: the library
// loaded by path, each function looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/ZrixOhmlane.h"

namespace capi_test {

inline void* library() {
  static void* module = [] {
    void* m = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
    EXPECT_NE(m, nullptr) << ::dlerror();
    return m;
  }();
  return module;
}

template <typename F>
F* symbol(const char* name) {
  void* found = ::dlsym(library(), name);
  EXPECT_NE(found, nullptr) << name;
  return reinterpret_cast<F*>(found);
}

#define CAPI(name) (*::capi_test::symbol<decltype(::name)>(#name))

struct Error {
  ViStatus code = 0;
  std::string text;
};

inline Error errorOf(ViSession vi) {
  Error error;
  std::vector<ViChar> buffer(1024);
  CAPI(ZrixOhmlane_GetError)(vi, &error.code, static_cast<ViInt32>(buffer.size()), buffer.data());
  error.text = buffer.data();
  return error;
}

}  // namespace capi_test
