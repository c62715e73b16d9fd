/*
 * Keeps a hive as a directory tree, one directory per key with a value file inside, and works
 * relative to open descriptors rather than by whole paths. Walking a key path yields the hive,
 * parent and key descriptors that reading, writing and removal then use. Value files are replaced
 * by rename and deleted keys are renamed away before removal, so a reader needs no lock. Writers
 * are serialized by a process mutex and a lock file per hive, with each thread recording what it
 * holds so that it can lock again.
 */
#include "platform/registry/hive_store_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/registry/key_name.h"

namespace fs = std::filesystem;

namespace zrix::registry {

namespace {

constexpr const char* kValueFile = "%values";  // "%" never survives escaping of a key name
constexpr const char* kLockFile = "%lock";
// A deleted key waits under this prefix in the hive's directory. "%de" is no valid escape, as only
// upper-case digits count, so it can never collide with a key's file name.
constexpr std::string_view kDoomedPrefix = "%deleting.";
// O_NOFOLLOW refuses a link in the last component, and O_NONBLOCK keeps an open from hanging on
// something like a FIFO.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

HRESULT openFailure(int error) {
  switch (error) {
    case ENOENT: return kNotFound;
    case ENOTDIR: case ELOOP: return kBadKey;  // a file, a link, a FIFO where a key belongs
    default: return hresultFromErrno(error);
  }
}

Fd duplicate(int fd) { return Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

struct Entry {
  std::string name;
  bool directory;
};

// The entries of a directory but "." and "..", whether each is a real
// directory (a link to one is not).
HRESULT listDirectory(int dir, std::vector<Entry>& out) {
  out.clear();
  // closedir will close the descriptor it was given, so the stream gets a copy and the caller's
  // stays open. Both share one read position, which is why the stream is rewound before reading.
  Fd copy = duplicate(dir);
  if (copy.get() < 0) return hresultFromErrno(errno);
  DIR* stream = ::fdopendir(copy.get());
  if (!stream) return hresultFromErrno(errno);
  // From here the stream owns the descriptor; keeping it in the Fd as well would close it twice.
  copy.release();
  ::rewinddir(stream);
  HRESULT hr = S_OK;
  while (true) {
    // readdir answers null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (!entry) {
      if (errno != 0) hr = hresultFromErrno(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool directory = entry->d_type == DT_DIR;
    // Some file systems do not report the entry type, so it is asked for without following a link.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      directory = ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::string(name), directory});
  }
  ::closedir(stream);
  return hr;
}

HRESULT writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hresultFromErrno(errno);
    done += static_cast<std::size_t>(n);
  }
  return S_OK;
}

template <bool create>
HRESULT walk(const fs::path& hive, const std::vector<std::string>& segments, OpenKey& out) {
  out = OpenKey{};
  out.hive = Fd(::open(hive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // the hive's own path may pass links
  if (out.hive.get() < 0) return openFailure(errno);
  Fd current = duplicate(out.hive.get());
  if (current.get() < 0) return hresultFromErrno(errno);
  for (const auto& segment : segments) {
    const std::string name = escapeSegment(segment);
    Fd next(::openat(current.get(), name.c_str(), kDirectoryFlags));
    // An EEXIST from mkdirat is accepted because the directory may have appeared since the failed
    // open. The second open uses the same flags, so a link or file found there is still refused.
    if (next.get() < 0 && create && errno == ENOENT) {
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return hresultFromErrno(errno);
      next = Fd(::openat(current.get(), name.c_str(), kDirectoryFlags));
      if (next.get() >= 0) {
        KeyFile file;
        // The directory name is lower-cased and escaped; the value file keeps the spelling the key
        // was created with, which enumeration shows.
        file.name = segment;
        const HRESULT hr = writeKeyFile(next.get(), file);
        if (FAILED(hr)) return hr;
      }
    }
    if (next.get() < 0) return openFailure(errno);
    // Each step moves the old directory into parent, so after "a\b" parent is "a" and key is "b".
    // With no segments the loop is skipped: parent stays unset and key is a copy of the hive's
    // descriptor.
    out.parent = std::move(current);
    current = std::move(next);
  }
  out.key = std::move(current);
  return S_OK;
}

// The locks this thread holds, in the order it took them; the process's
// mutex is held while any is.
struct HeldHive {
  std::string hive;
  int fd;
  unsigned depth;
};
// Kept per thread, so a thread can tell a hive it already holds from one held by another thread.
thread_local std::vector<HeldHive> heldHives;

std::mutex& processMutex() {
  static std::mutex m;
  return m;
}

// Under the lock no writer is between renaming a key away and removing it,
// so every doomed tree found then is what a killed writer left.
void removeLeftovers(const fs::path& hive) {
  const Fd dir(::open(hive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<Entry> entries;
  if (dir.get() < 0 || FAILED(listDirectory(dir.get(), entries))) return;
  for (const auto& entry : entries) {
    if (entry.name.starts_with(kDoomedPrefix)) removeTree(dir.get(), entry.name);  // tried again next time
  }
}

HRESULT takeFileLock(const fs::path& hive, int& fd) {
  std::error_code ec;
  fs::create_directories(hive, ec);
  if (ec) return hresultFromErrno(ec.value());
  // The lock file is created on first use and stays in place; what is locked is the open file, not
  // its existence.
  fd = ::open((hive / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return openFailure(errno);
  struct stat st{};
  HRESULT hr = S_OK;
  if (::fstat(fd, &st) != 0) {
    hr = hresultFromErrno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    hr = kBadKey;
  }
  // flock waits for other holders. A signal only repeats the wait, while another error sets hr and
  // so ends the loop.
  while (SUCCEEDED(hr) && ::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) hr = hresultFromErrno(errno);
  }
  if (FAILED(hr)) {
    ::close(fd);
    fd = -1;
  }
  return hr;
}

}  // namespace

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

HRESULT openKey(const fs::path& hive, const std::vector<std::string>& segments, OpenKey& out) {
  return walk<false>(hive, segments, out);
}

HRESULT makeKey(const fs::path& hive, const std::vector<std::string>& segments, OpenKey& out) {
  return walk<true>(hive, segments, out);
}

HRESULT openSubkey(int key, const std::string& fileName, Fd& out) {
  out = Fd(::openat(key, fileName.c_str(), kDirectoryFlags));
  return out.get() < 0 ? openFailure(errno) : S_OK;
}

HRESULT readKeyFile(int key, std::string_view name, KeyFile& out) {
  out = KeyFile{};
  const Fd fd(::openat(key, kValueFile, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file counts as an empty key; other failures are passed on, so a caller does
    // not mistake an unreadable key for an empty one.
    if (errno != ENOENT) return openFailure(errno);
    out.name = name;  // a key whose value file was never written
    return S_OK;
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return hresultFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return kBadKey;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxKeyFileBytes) return kTooLarge;
  // The extra byte lets the end be seen without growing: a 100-byte file gets 101 bytes, the first
  // read can take 100, and the next has room for one and returns 0.
  std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t done = 0;
  while (true) {
    if (done == text.size()) {
      if (text.size() > kMaxKeyFileBytes) return kTooLarge;  // grew while we read it
      // Growth doubles but stops one byte above the cap. Filling that last byte proves the file
      // too large, while a file of exactly the cap still fits.
      text.resize(std::min(text.size() * 2, kMaxKeyFileBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return hresultFromErrno(errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  out = parseKeyFile(text);
  if (out.name.empty()) out.name = name;
  return S_OK;
}

HRESULT writeKeyFile(int key, const KeyFile& file) {
  static std::atomic<unsigned> serial{0};
  const std::string text = formatKeyFile(file);
  if (text.size() > kMaxKeyFileBytes) return kTooLarge;
  // The process id and counter keep writers from sharing a temporary file, and O_EXCL makes the
  // open fail if the name exists anyway.
  const std::string temp = std::string(kValueFile) + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
  const int fd = ::openat(key, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return hresultFromErrno(errno);
  HRESULT hr = writeAll(fd, text);
  // The data must reach the disk before the rename; otherwise a crash could leave the new name
  // pointing at incomplete contents. A failure at any step removes the temporary file and leaves
  // the old value file in place.
  if (SUCCEEDED(hr) && ::fsync(fd) != 0) hr = hresultFromErrno(errno);
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = hresultFromErrno(errno);
  if (SUCCEEDED(hr) && ::renameat(key, temp.c_str(), key, kValueFile) != 0) hr = hresultFromErrno(errno);
  if (FAILED(hr)) ::unlinkat(key, temp.c_str(), 0);
  return hr;
}

HRESULT hasSubdirectory(int key, bool& out) {
  std::vector<Entry> entries;
  const HRESULT hr = listDirectory(key, entries);
  out = std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.directory; });
  return hr;
}

HRESULT subdirectories(int key, std::vector<std::string>& out) {
  std::vector<Entry> entries;
  const HRESULT hr = listDirectory(key, entries);
  out.clear();
  for (auto& entry : entries) {
    if (entry.directory) out.push_back(std::move(entry.name));
  }
  return hr;
}

HRESULT removeTree(int parent, const std::string& name) {
  struct stat st{};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? S_OK : hresultFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) {
    const Fd dir(::openat(parent, name.c_str(), kDirectoryFlags));
    if (dir.get() < 0 && errno != ENOTDIR && errno != ELOOP) return errno == ENOENT ? S_OK : hresultFromErrno(errno);
    if (dir.get() >= 0) {  // else it is no directory any more: unlinked below
      std::vector<Entry> entries;
      HRESULT hr = listDirectory(dir.get(), entries);
      for (const auto& entry : entries) {
        const HRESULT removed = removeTree(dir.get(), entry.name);
        // The first failure is the one answered, but the remaining entries are still removed, so
        // as much as possible is gone before a later attempt.
        if (SUCCEEDED(hr)) hr = removed;
      }
      if (FAILED(hr)) return hr;
      if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return S_OK;
      return hresultFromErrno(errno);
    }
  }
  if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return S_OK;
  return hresultFromErrno(errno);
}

HRESULT removeKeyTree(OpenKey& key, const std::string& name) {
  static std::atomic<unsigned> serial{0};
  const std::string doomed = std::string(kDoomedPrefix) + std::to_string(::getpid()) + "." + std::to_string(serial++);
  // The rename takes the whole key out of view in one step, and works because both directories are
  // in the same hive. If the removal after it fails or is cut short, the tree stays under its
  // doomed name until removeLeftovers finds it. The hive's root has no parent descriptor, so it
  // must not be passed here.
  if (::renameat(key.parent.get(), escapeSegment(name).c_str(), key.hive.get(), doomed.c_str()) != 0) {
    return openFailure(errno);
  }
  key.key.reset();
  return removeTree(key.hive.get(), doomed);
}

HRESULT lockHive(const fs::path& hive) {
  // A hive this thread already holds only gains depth. Opening and flocking the lock file a second
  // time would make the thread wait for itself, since flock treats separate opens as separate
  // holders.
  for (auto& held : heldHives) {
    if (held.hive == hive.native()) {
      ++held.depth;
      return S_OK;
    }
  }
  std::unique_lock<std::mutex> guard(processMutex(), std::defer_lock);
  // The mutex is taken with the first hive only, and before the file lock; a second hive is locked
  // under the mutex already held. On failure the guard gives back the mutex only if this call took
  // it.
  if (heldHives.empty()) guard.lock();
  int fd = -1;
  const HRESULT hr = takeFileLock(hive, fd);
  if (FAILED(hr)) return hr;
  heldHives.push_back({hive.native(), fd, 1});
  guard.release();  // held until this thread lets go of its last hive
  removeLeftovers(hive);
  return S_OK;
}

void unlockHive(const fs::path& hive) {
  // Searches from the most recently taken hive and ends only one level of holding; the file lock
  // goes when depth reaches 0. A hive that is not held is ignored.
  for (auto it = heldHives.rbegin(); it != heldHives.rend(); ++it) {
    if (it->hive != hive.native()) continue;
    if (--it->depth == 0) {
      ::close(it->fd);  // releases the flock
      // A reverse iterator's base is one element further on, so the next one's base is the element
      // it points to.
      heldHives.erase(std::next(it).base());
      if (heldHives.empty()) processMutex().unlock();
    }
    return;
  }
}

}  // namespace zrix::registry
