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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/errorinfo.h"
#include "platform/com/types.h"
#include "platform/com/wrappers.h"
#include "platform/message/format_message.h"
#include "platform/registry/registry.h"

namespace {

using RegisterFunction = HRESULT (*)();
using InstallFunction = HRESULT (*)(int install, const char16_t* commandLine);

// Returns null when the module does not export the name, which main reports as a missing entry
// point. The bytes are copied because dlsym gives an object pointer, and C++ does not guarantee a
// cast from that to a function pointer.
template <typename F>
F lookup(void* module, const char* name) {
  void* symbol = ::dlsym(module, name);
  F function = nullptr;
  if (symbol) std::memcpy(&function, &symbol, sizeof function);
  return function;
}

void help() {
  std::printf(
      "usage: zrix-regsvr [--user] [--unregister] <module.so>\n"
      "Registers an in-process COM server: loads the module and calls its\n"
      "DllRegisterServer (machine-wide) or, with --user, its DllInstall with the\n"
      "command line \"user\" (for the current user only). With --unregister the\n"
      "registration is removed again (DllUnregisterServer, or DllInstall to\n"
      "uninstall).\n"
      "  --user            the user hive instead of the machine hive\n"
      "  --unregister, -u  unregister the module\n"
      "  --help, -h        this text\n"
      "The registry is a tree of files: the machine hive\n"
      "/var/lib/zrix/registry/HKLM (writing it needs root) and the user hive\n"
      "${XDG_CONFIG_HOME:-~/.config}/zrix/registry/HKCU; when ZRIX_REGISTRY_ROOT\n"
      "is set, <root>/HKLM and <root>/HKCU instead. Here and now:\n"
      "  machine hive  %s\n"
      "  user hive     %s\n",
      zrix::registry::machineHive().c_str(), zrix::registry::userHive().c_str());
}

int badCommandLine(const std::string& what) {
  std::fprintf(stderr,
               "zrix-regsvr: %s\n"
               "usage: zrix-regsvr [--user] [--unregister] <module.so>   (zrix-regsvr --help says more)\n",
               what.c_str());
  // main returns this as the exit status, which keeps usage errors (2) apart from failures to
  // find, load or register a module (1).
  return 2;
}

// Why a registration failed: the module's error information, else the
// system's text of a file error, else nothing.
std::string reason(HRESULT hr) {
  zrix::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    zrix::Bstr text;
    info->GetDescription(text.put());
    // An empty description counts as none and falls through to the file errors below.
    if (!text.utf8().empty()) return ": " + text.utf8();
  }
  // Works backwards from the HRESULT by mapping each candidate errno forward and comparing. Only
  // these five get a system text; if two of them mapped to the same code, the earlier one would
  // win.
  for (const int error : {ENOENT, ENOTDIR, EMFILE, EACCES, ENOSPC}) {
    if (hresultFromErrno(error) == hr) return ": " + zrix::systemMessage(error);
  }
  return "";
}

}  // namespace

// Parses the options, resolves and loads the module, calls one entry point and reports the
// outcome. The module is never closed explicitly, so an error object whose code lives in it can
// still be called by reason().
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
      // Arguments are handled in order: help ends the run with status 0 before later ones are
      // looked at, while a bad option ahead of it is reported first.
      help();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return badCommandLine("unknown option " + arg);
    } else if (path) {
      return badCommandLine("one module at a time: " + std::string(path) + " and " + arg);
    } else {
      // Points into argv rather than arg, which is destroyed at the end of each pass. An empty
      // argument also gets here and then fails in realpath.
      path = argv[i];
    }
  }
  if (!path) return badCommandLine("no module given");

  // An absolute, real path, so the module registers the file it really is.
  char* real = ::realpath(path, nullptr);
  if (!real) {
    std::fprintf(stderr, "zrix-regsvr: %s: no such module\n", path);
    return 1;
  }
  // realpath allocated the buffer because it was given null, so it is copied and freed at once.
  // The absolute path contains a slash, which makes dlopen open exactly that file instead of
  // searching the library directories.
  const std::string module = real;
  std::free(real);
  // RTLD_NOW resolves undefined symbols at load time, so a missing one fails here with a message
  // and not halfway through a registration.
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
    // DllInstall serves both directions: 1 installs and 0 uninstalls, with the same command line.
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
  const char* scope = user ? "for this user" : "machine-wide";
  // Used only in the messages below; the module is not told this path.
  const std::string hive = (user ? zrix::registry::userHive() : zrix::registry::machineHive()).string();
  // Only failure codes stop here; other success codes such as S_FALSE are reported as done, like
  // S_OK.
  if (FAILED(hr)) {
    std::fprintf(stderr, "zrix-regsvr: %s %s %s failed: %s returned 0x%08X%s\n",
                 unregister ? "unregistering" : "registering", module.c_str(), scope, entry,
                 static_cast<unsigned>(hr), reason(hr).c_str());
    if (!user && hr == E_ACCESSDENIED) {
      std::fprintf(stderr, "zrix-regsvr: the machine hive %s needs root; --user registers for this user only\n",
                   hive.c_str());
    }
    return 1;
  }
  std::printf("zrix-regsvr: %s %s %s (%s), in %s\n", unregister ? "unregistered" : "registered", module.c_str(),
              scope, entry, hive.c_str());
  return 0;
}
