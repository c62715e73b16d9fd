/*
 * Answers questions about the running process through system calls: which module holds an address,
 * the current ids and two clocks. The module folder is cut from the resolved module path, and the
 * functions share no state.
 */
#include "platform/process/process.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace zrix {

std::string modulePath(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::string path = info.dli_fname;
  if (path.find('/') == std::string::npos) {
    // The main program is named as it was started: take the kernel's path.
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // buffer may be cut short and is not used.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) path.assign(buffer, static_cast<std::size_t>(n));
  }
  // realpath allocates its result, hence the free; when it fails, the unresolved path is answered.
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    std::free(real);
  }
  return path;
}

std::string moduleDirectory(const void* address) {
  const std::string path = modulePath(address);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A module directly under the root, such as "/a.so", gives "/" rather than an empty text.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::uint32_t currentThreadId() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

LocalTime localTime() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  ::localtime_r(&now.tv_sec, &parts);
  // tm counts years from 1900 and months from 0; 987654321 nanoseconds become 987 milliseconds.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
          parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

std::uint64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace zrix
