#pragma once
// The files of a hive, reached without following links: each key is a real
// directory below the hive's, opened segment by segment with O_NOFOLLOW, and
// its value file a regular file of at most kMaxKeyFileBytes, opened without
// blocking. What is found in place of a key or of its value file that the
// registry never writes there (a symbolic link, a FIFO, a device, a file
// where a key's directory belongs) is kBadKey; nothing is read or written
// through it. Internal to the registry.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/value_file.h"

namespace zrix::registry {

// An open file descriptor, closed with the object.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// The directories of one key: the hive's and the key's (the same for the
// hive's root key), and the parent's for a key below the root.
struct OpenKey {
  Fd hive;
  Fd parent;
  Fd key;
};

// Opens the key's directory; kNotFound when the hive or a segment is
// missing, kBadKey when a segment is not a directory.
HRESULT openKey(const std::filesystem::path& hive, const std::vector<std::string>& segments, OpenKey& out);
// The same, creating every missing key from the top down with its value
// file; for writers holding the hive's lock.
HRESULT makeKey(const std::filesystem::path& hive, const std::vector<std::string>& segments, OpenKey& out);

// Opens the subkey whose directory in `key` is named `fileName`.
HRESULT openSubkey(int key, const std::string& fileName, Fd& out);

// Reads the value file of the key open at `key`; a key without one is
// empty, named `name`. kBadKey for a value file that is not a regular file,
// kTooLarge beyond kMaxKeyFileBytes.
HRESULT readKeyFile(int key, std::string_view name, KeyFile& out);
// Replaces the value file: a temporary file beside it, flushed, renamed over
// it; kTooLarge (nothing written) when the file would exceed the cap.
HRESULT writeKeyFile(int key, const KeyFile& file);

// Whether the directory holds a directory (a subkey, or what is left of one).
HRESULT hasSubdirectory(int key, bool& out);
// The names of the real directories in the key's directory.
HRESULT subdirectories(int key, std::vector<std::string>& out);

// Removes the entry `name` of `parent` with everything below it, never
// following a link; missing is done.
HRESULT removeTree(int parent, const std::string& name);

// Moves the key's directory out of its parent (so no reader sees half a
// tree) and removes it; for writers holding the hive's lock.
HRESULT removeKeyTree(OpenKey& key, const std::string& name);

// The writer lock of a hive, taken and released by this thread in nested
// order; re-entrant (see HiveWriteLock). The first taking of a hive in a
// thread removes what killed writers left of deleted keys.
HRESULT lockHive(const std::filesystem::path& hive);
void unlockHive(const std::filesystem::path& hive);

}  // namespace zrix::registry
