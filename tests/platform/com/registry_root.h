#pragma once
// A fresh registry root for one test: a folder "registry" in a new
// temporary directory (so a test can see whether anything was written
// beside it), which ZRIX_REGISTRY_ROOT points at while the fixture lives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// The real path of a file ("" when it does not exist).
inline std::string realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

// Runs zrix-regsvr with the options on the test server; its exit status.
inline int regsvr(const std::string& options) {
  const std::string command = std::string("'") + ZRIX_REGSVR + "' " + options + " '" + ZRIX_TEST_SERVER + "' >/dev/null";
  return std::system(command.c_str());
}

// Runs work(process, thread) on `threads` threads in each of `processes`
// child processes at once; whether every call answered true.
inline bool everyProcessAndThread(int processes, int threads, const std::function<bool(int, int)>& work) {
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) break;
    if (pid == 0) {
      std::vector<std::thread> running;
      std::atomic<bool> ok{true};
      for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, p, t] {
          if (!work(p, t)) ok = false;
        });
      }
      for (auto& th : running) th.join();
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  bool all = static_cast<int>(children.size()) == processes;
  for (pid_t pid : children) {
    int status = 0;
    all = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && all;
  }
  return all;
}

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrix-registry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    root_ = base_ / "registry";
    std::filesystem::create_directory(root_);
    ::setenv("ZRIX_REGISTRY_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZRIX_REGISTRY_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& base() const { return base_; }

 private:
  std::filesystem::path base_, root_;
};
