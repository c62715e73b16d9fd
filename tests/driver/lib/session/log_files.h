/*
 * Gives each TempDir its own folder on disk, removed with its contents when the object dies, so
 * paths from file() are good only while it lives, and moves whole files into and out of strings.
 */
#pragma once
// A private temporary folder per test, and whole-file reads, for the tests of
// the session's logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace session_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ohmlane-log-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a temporary folder";
    }
    path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return (path / name).string(); }

 private:
  std::filesystem::path path;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string content;
  char buffer[4096];
  // A short last block makes read fail, so gcount decides whether bytes remain: 5000 bytes arrive
  // as 4096, then 904.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<size_t>(in.gcount()));
  }
  return content;
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace session_test
