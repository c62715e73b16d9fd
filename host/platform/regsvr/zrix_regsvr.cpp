// zrix-regsvr: registers or unregisters an in-process COM server.
//
//   zrix-regsvr [--user] [--unregister] <module.so>
//
// Machine-wide it calls the module's DllRegisterServer or
// DllUnregisterServer; with --user it calls DllInstall with the command
// line "user" (registration for the current user only). The registry is the
// one libzrix_com uses: $ZRIX_REGISTRY_ROOT or the default hives.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/types.h"

namespace {

using RegisterFunction = HRESULT (*)();
using InstallFunction = HRESULT (*)(int install, const char16_t* commandLine);

template <typename F>
F lookup(void* module, const char* name) {
  void* symbol = ::dlsym(module, name);
  F function = nullptr;
  if (symbol) std::memcpy(&function, &symbol, sizeof function);
  return function;
}

int usage() {
  std::fprintf(stderr, "usage: zrix-regsvr [--user] [--unregister] <module.so>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool user = false, unregister = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--user") {
      user = true;
    } else if (arg == "--unregister" || arg == "-u") {
      unregister = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return usage();
    } else if (path) {
      return usage();
    } else {
      path = argv[i];
    }
  }
  if (!path) return usage();

  // An absolute, real path, so the module registers the file it really is.
  char* real = ::realpath(path, nullptr);
  if (!real) {
    std::fprintf(stderr, "zrix-regsvr: %s: no such module\n", path);
    return 1;
  }
  const std::string module = real;
  std::free(real);
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "zrix-regsvr: cannot load %s: %s\n", module.c_str(), ::dlerror());
    return 1;
  }

  const char* entry;
  HRESULT hr;
  if (user) {
    entry = "DllInstall";
    auto install = lookup<InstallFunction>(handle, entry);
    if (!install) {
      std::fprintf(stderr, "zrix-regsvr: %s has no %s\n", module.c_str(), entry);
      return 1;
    }
    hr = install(unregister ? 0 : 1, u"user");
  } else {
    entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = lookup<RegisterFunction>(handle, entry);
    if (!function) {
      std::fprintf(stderr, "zrix-regsvr: %s has no %s\n", module.c_str(), entry);
      return 1;
    }
    hr = function();
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "zrix-regsvr: %s in %s failed: 0x%08X\n", entry, module.c_str(), static_cast<unsigned>(hr));
    return 1;
  }
  std::printf("zrix-regsvr: %s in %s succeeded\n", entry, module.c_str());
  return 0;
}
