#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/registry/key_name.h"
#include "platform/registry/value_file.h"

namespace fs = std::filesystem;

namespace zrix::registry {

namespace {

constexpr const char* kValueFile = "%values";  // "%" never survives escaping of a key name
constexpr const char* kLockFile = "%lock";

// One physical key: a hive directory and the segments below it.
struct Place {
  fs::path hive;
  std::vector<std::string> segments;

  fs::path directory() const {
    fs::path p = hive;
    for (const auto& s : segments) p /= escapeSegment(s);
    return p;
  }
};

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

std::optional<std::string> readFile(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

KeyFile loadKey(const Place& place) {
  auto text = readFile(place.directory() / kValueFile);
  KeyFile file = text ? parseKeyFile(*text) : KeyFile{};
  if (file.name.empty() && !place.segments.empty()) file.name = place.segments.back();
  return file;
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

// Writes the key's file: a temporary file beside it, flushed, then renamed
// over the old one, so readers see the old or the new file, never a part.
HRESULT storeKey(const Place& place, const KeyFile& file) {
  static std::atomic<unsigned> serial{0};
  const fs::path dir = place.directory();
  const fs::path target = dir / kValueFile;
  const fs::path temp = dir / ("%values.tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return hresultFromErrno(errno);
  HRESULT hr = writeAll(fd, formatKeyFile(file));
  if (SUCCEEDED(hr) && ::fsync(fd) != 0) hr = hresultFromErrno(errno);
  if (::close(fd) != 0 && SUCCEEDED(hr)) hr = hresultFromErrno(errno);
  if (SUCCEEDED(hr) && ::rename(temp.c_str(), target.c_str()) != 0) hr = hresultFromErrno(errno);
  if (FAILED(hr)) ::unlink(temp.c_str());
  return hr;
}

// The writer lock of a hive: a mutex for this process's threads and an
// flock on the hive's lock file for other processes.
class HiveLock {
 public:
  explicit HiveLock(const fs::path& hive) : guard_(processMutex()) {
    std::error_code ec;
    fs::create_directories(hive, ec);
    if (ec) {
      result_ = hresultFromErrno(ec.value());
      return;
    }
    fd_ = ::open((hive / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
      result_ = hresultFromErrno(errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        result_ = hresultFromErrno(errno);
        return;
      }
    }
  }
  ~HiveLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  HRESULT result() const { return result_; }

 private:
  static std::mutex& processMutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
  HRESULT result_ = S_OK;
};

// Creates the key's directories and value files from the top down.
HRESULT ensureKey(const Place& place) {
  Place partial{place.hive, {}};
  for (const auto& segment : place.segments) {
    partial.segments.push_back(segment);
    const fs::path dir = partial.directory();
    if (isDirectory(dir)) continue;
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return hresultFromErrno(errno);
    KeyFile file;
    file.name = segment;
    const HRESULT hr = storeKey(partial, file);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

std::vector<std::string> classesPrefix(std::vector<std::string> segments) {
  segments.insert(segments.begin(), {"Software", "Classes"});
  return segments;
}

struct Places {
  HRESULT result = S_OK;
  std::optional<Place> user;     // the key in the user's hive (or classes)
  std::optional<Place> machine;  // the key in the machine's hive (or classes)
};

Places resolve(Root root, std::string_view path) {
  Places out;
  auto segments = splitKeyPath(path);
  if (!segments) {
    out.result = E_INVALIDARG;
    return out;
  }
  switch (root) {
    case Root::LocalMachine: out.machine = Place{machineHive(), *segments}; break;
    case Root::CurrentUser: out.user = Place{userHive(), *segments}; break;
    case Root::ClassesRoot:
      out.user = Place{userHive(), classesPrefix(*segments)};
      out.machine = Place{machineHive(), classesPrefix(*segments)};
      break;
  }
  return out;
}

// The one place a write or delete goes to.
std::optional<Place> target(const Places& places) {
  if (places.user && (!places.machine || isDirectory(places.user->directory()))) return places.user;
  return places.machine;
}

// Places to read, the preferred first; only those whose key exists.
std::vector<Place> readable(const Places& places) {
  std::vector<Place> out;
  for (const auto* p : {&places.user, &places.machine}) {
    if (*p && isDirectory((*p)->directory())) out.push_back(**p);
  }
  return out;
}

// The existing places of a key, the preferred first; kNotFound when none.
HRESULT existing(Root root, std::string_view path, std::vector<Place>& found) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  found = readable(places);
  return found.empty() ? kNotFound : S_OK;
}

fs::path hiveFromEnvironment(const char* hiveName, fs::path fallback) {
  if (const char* root = std::getenv("ZRIX_REGISTRY_ROOT"); root && *root) return fs::path(root) / hiveName;
  return fallback;
}

}  // namespace

fs::path machineHive() { return hiveFromEnvironment("HKLM", "/var/lib/zrix/registry/HKLM"); }

fs::path userHive() {
  fs::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".config";
  } else {
    base = fs::temp_directory_path() / ("zrix-" + std::to_string(::getuid()));
  }
  return hiveFromEnvironment("HKCU", base / "zrix" / "registry" / "HKCU");
}

HRESULT createKey(Root root, std::string_view path) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  const Place place = *target(places);
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  return ensureKey(place);
}

bool keyExists(Root root, std::string_view path) {
  const Places places = resolve(root, path);
  return SUCCEEDED(places.result) && !readable(places).empty();
}

HRESULT setValue(Root root, std::string_view path, std::string_view name, const Value& value) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  const Place place = *target(places);
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  HRESULT hr = ensureKey(place);
  if (FAILED(hr)) return hr;
  KeyFile file = loadKey(place);
  file.set(name, value);
  return storeKey(place, file);
}

HRESULT queryValue(Root root, std::string_view path, std::string_view name, Value& out) {
  std::vector<Place> found;
  if (const HRESULT hr = existing(root, path, found); FAILED(hr)) return hr;
  for (const Place& place : found) {
    KeyFile file = loadKey(place);
    if (const NamedValue* v = file.find(name)) {
      out = v->value;
      return S_OK;
    }
  }
  return kNotFound;
}

HRESULT queryText(Root root, std::string_view path, std::string_view name, std::string& out) {
  Value value;
  const HRESULT hr = queryValue(root, path, name, value);
  if (FAILED(hr)) return hr;
  if (value.type == ValueType::Dword) return E_INVALIDARG;
  out = std::move(value.text);
  return S_OK;
}

HRESULT deleteValue(Root root, std::string_view path, std::string_view name) {
  std::vector<Place> found;
  if (const HRESULT hr = existing(root, path, found); FAILED(hr)) return hr;
  const Place& place = found.front();
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  KeyFile file = loadKey(place);
  if (!file.erase(name)) return kNotFound;
  return storeKey(place, file);
}

namespace {

HRESULT removeKey(Root root, std::string_view path, bool tree) {
  std::vector<Place> found;
  if (const HRESULT hr = existing(root, path, found); FAILED(hr)) return hr;
  const Place& place = found.front();
  if (place.segments.empty()) return E_ACCESSDENIED;
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  const fs::path dir = place.directory();
  std::error_code ec;
  if (!tree) {
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.is_directory()) return E_ACCESSDENIED;
    }
  }
  // Renamed out of the way first, so no reader ever sees half a tree.
  static std::atomic<unsigned> serial{0};
  const fs::path doomed =
      place.hive / ("%deleting." + std::to_string(::getpid()) + "." + std::to_string(serial++));
  if (::rename(dir.c_str(), doomed.c_str()) != 0) return hresultFromErrno(errno);
  fs::remove_all(doomed, ec);
  return ec ? hresultFromErrno(ec.value()) : S_OK;
}

}  // namespace

HRESULT deleteKey(Root root, std::string_view path) { return removeKey(root, path, false); }

HRESULT deleteTree(Root root, std::string_view path) { return removeKey(root, path, true); }

HRESULT enumSubkeys(Root root, std::string_view path, std::vector<std::string>& out) {
  out.clear();
  std::vector<Place> found;
  if (const HRESULT hr = existing(root, path, found); FAILED(hr)) return hr;
  for (const Place& place : found) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(place.directory(), ec)) {
      if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
      const auto segment = unescapeSegment(entry.path().filename().native());
      if (!segment) continue;  // not a key of ours
      Place child = place;
      child.segments.push_back(*segment);
      std::string name = loadKey(child).name;
      if (!equalsIgnoringCase(name, *segment)) name = *segment;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& n) { return equalsIgnoringCase(n, name); });
      if (!seen) out.push_back(std::move(name));
    }
  }
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      return static_cast<unsigned char>(l(x)) < static_cast<unsigned char>(l(y));
    });
  });
  return S_OK;
}

HRESULT enumValues(Root root, std::string_view path, std::vector<NamedValue>& out) {
  out.clear();
  std::vector<Place> found;
  if (const HRESULT hr = existing(root, path, found); FAILED(hr)) return hr;
  for (const Place& place : found) {
    for (auto& v : loadKey(place).values) {
      const bool seen = std::any_of(out.begin(), out.end(), [&](const NamedValue& n) { return equalsIgnoringCase(n.name, v.name); });
      if (!seen) out.push_back(std::move(v));
    }
  }
  return S_OK;
}

}  // namespace zrix::registry
