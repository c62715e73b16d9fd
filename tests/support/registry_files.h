#pragma once
// For the registry's tests: a registry root as it lies on disk, and one
// program run by several processes at the same moment.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace registry_files {

// Every entry below `root` by its relative path: a folder as "<dir>", a
// regular file as its bytes, a link as "-> <target>", anything else as
// "<other>". The hives' lock files are left out.
inline std::map<std::string, std::string> onDisk(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.filename() == "%lock") continue;
    const std::string name = path.lexically_relative(root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      out[name] = "-> " + fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      out[name] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      out[name] = bytes.str();
    } else {
      out[name] = "<other>";
    }
  }
  return out;
}

// The result of `call`, run on a thread of its own. While it still runs
// after `patience`, the FIFOs are opened for writing now and then, which
// lets a reader waiting on one go (the caller's bound on the time fails).
template <typename Call>
auto unblockingFifos(Call call, const std::vector<std::filesystem::path>& fifos, std::chrono::milliseconds patience) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(patience) != std::future_status::ready) {
    do {
      for (const auto& fifo : fifos) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
      }
    } while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready);
  }
  return result.get();
}

struct Run {
  int status = -1;     // exit status, -1 when killed
  std::string output;  // stdout and stderr
};

// Runs `count` processes of the program with its arguments (argv[0] is its
// path) and their outputs; all are started before any of them runs.
inline std::vector<Run> runTogether(const std::vector<std::string>& argv, int count) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int gate[2];
  std::vector<Run> runs(static_cast<std::size_t>(count));
  if (::pipe2(gate, O_CLOEXEC) != 0) return runs;
  std::vector<pid_t> pids;
  std::vector<int> outputs;
  for (int i = 0; i < count; ++i) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0) {  // until every process is there
      }
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
      ::close(out[0]);
      break;
    }
    pids.push_back(pid);
    outputs.push_back(out[0]);
  }
  ::close(gate[0]);
  ::close(gate[1]);  // lets them all go
  for (std::size_t i = 0; i < pids.size(); ++i) {
    char buffer[512];
    ssize_t n;
    while ((n = ::read(outputs[i], buffer, sizeof buffer)) > 0) runs[i].output.append(buffer, static_cast<std::size_t>(n));
    ::close(outputs[i]);
    int status = 0;
    ::waitpid(pids[i], &status, 0);
    runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return runs;
}

}  // namespace registry_files
