/*
 * Offers the registry's operations on top of the hive directories. A root and path are resolved to
 * a place in the user's hive, the machine's, or both for the classes view; reads merge the two
 * with the user's first, while a write or delete picks one. Each change takes that hive's lock and
 * then opens the key, so the key and its values are read under the lock. Readers take no lock and
 * rely on value files being replaced whole.
 */
#include "platform/registry/registry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/registry/hive_store_internal.h"
#include "platform/registry/key_name.h"

namespace fs = std::filesystem;

namespace zrix::registry {

namespace {

// One physical key: a hive directory and the segments below it.
struct Place {
  fs::path hive;
  std::vector<std::string> segments;

  // The hive's root has no segments and so an empty name.
  std::string name() const { return segments.empty() ? std::string() : segments.back(); }
};

// A writer's hold of one hive's lock (see HiveWriteLock).
class HiveLock {
 public:
  // The path member is declared before the result, so it is already set when lockHive receives it.
  // Swapping the declarations would lock using an unconstructed path.
  explicit HiveLock(fs::path hive) : hive_(std::move(hive)), result_(lockHive(hive_)) {}
  ~HiveLock() {
    // Only a lock that was obtained is given back; unlocking after a failure could end an outer
    // hold of the same hive.
    if (SUCCEEDED(result_)) unlockHive(hive_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  HRESULT result() const { return result_; }

 private:
  fs::path hive_;
  HRESULT result_;
};

// In the classes view "A" is stored as "Software\Classes\A", the same place the registrar writes
// through a single hive.
std::vector<std::string> classesPrefix(std::vector<std::string> segments) {
  segments.insert(segments.begin(), {"Software", "Classes"});
  return segments;
}

// A failed result leaves both places empty, so callers must check it before using either.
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

// The one place a write or delete goes to: in the classes view the user's
// key unless the user's hive has no such key (a user's key path that is
// not a key is the write's failure, not a reason to write the machine's).
const Place& target(const Places& places) {
  // The returned reference points into the argument, which must outlive it; one place has to be
  // set.
  if (!places.machine) return *places.user;
  if (!places.user) return *places.machine;
  OpenKey key;
  // Only kNotFound turns to the machine's hive. A new classes key therefore goes there unless the
  // user's hive already has that key.
  return openKey(places.user->hive, places.user->segments, key) == kNotFound ? *places.machine : *places.user;
}

// The keys there are to read, the preferred first; a key path that is not
// a key is no key to a reader.
struct Found {
  std::string name;  // the key's last segment
  OpenKey key;
};

HRESULT existing(const Places& places, std::vector<Found>& found) {
  if (FAILED(places.result)) return places.result;
  found.clear();
  // The order decides precedence: queries and enumerations take the first match, so the user's key
  // comes before the machine's.
  for (const auto* p : {&places.user, &places.machine}) {
    if (!*p) continue;
    Found f{(*p)->name(), {}};
    // A key that fails to open for whatever reason is passed over, so one unusable hive does not
    // hide the other. When neither opens, the answer is kNotFound.
    if (SUCCEEDED(openKey((*p)->hive, (*p)->segments, f.key))) found.push_back(std::move(f));
  }
  return found.empty() ? kNotFound : S_OK;
}

fs::path hiveFromEnvironment(const char* hiveName, fs::path fallback) {
  // The variable moves both hives below one folder: with "/tmp/r" they are "/tmp/r/HKLM" and
  // "/tmp/r/HKCU". An empty value counts as unset.
  if (const char* root = std::getenv("ZRIX_REGISTRY_ROOT"); root && *root) return fs::path(root) / hiveName;
  return fallback;
}

}  // namespace

fs::path machineHive() { return hiveFromEnvironment("HKLM", "/var/lib/zrix/registry/HKLM"); }

fs::path userHive() {
  fs::path base;
  // Only absolute paths are taken, since a relative one would make the hive depend on the current
  // directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = fs::path(home) / ".config";
  } else {
    // With neither variable usable, the user id in the folder name keeps different users' hives
    // apart.
    base = fs::temp_directory_path() / ("zrix-" + std::to_string(::getuid()));
  }
  return hiveFromEnvironment("HKCU", base / "zrix" / "registry" / "HKCU");
}

HRESULT createKey(Root root, std::string_view path) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  const Place& place = target(places);
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  OpenKey key;
  // A key that already exists is left as it is and answers success.
  return makeKey(place.hive, place.segments, key);
}

bool keyExists(Root root, std::string_view path) {
  std::vector<Found> found;
  return SUCCEEDED(existing(resolve(root, path), found));
}

HRESULT setValue(Root root, std::string_view path, std::string_view name, const Value& value) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  const Place& place = target(places);
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  OpenKey key;
  // Missing keys are created on the way, so a value can be set without calling createKey first.
  HRESULT hr = makeKey(place.hive, place.segments, key);
  if (FAILED(hr)) return hr;
  KeyFile file;
  // The whole value file is rewritten below, so going on after a failed read would lose the values
  // already in it.
  hr = readKeyFile(key.key.get(), place.name(), file);  // never written over unread
  if (FAILED(hr)) return hr;
  file.set(name, value);
  return writeKeyFile(key.key.get(), file);
}

HRESULT queryValue(Root root, std::string_view path, std::string_view name, Value& out) {
  std::vector<Found> found;
  if (const HRESULT hr = existing(resolve(root, path), found); FAILED(hr)) return hr;
  for (const Found& f : found) {
    KeyFile file;
    // A value file that cannot be read ends the query instead of falling through to the machine's
    // key, which could answer with a value the user's key overrides. A value merely absent from
    // the first key is looked for in the next.
    if (const HRESULT hr = readKeyFile(f.key.key.get(), f.name, file); FAILED(hr)) return hr;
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
  // A number is not converted to text, and the caller's text stays unchanged.
  if (value.type == ValueType::Dword) return E_INVALIDARG;
  out = std::move(value.text);
  return S_OK;
}

HRESULT deleteValue(Root root, std::string_view path, std::string_view name) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  const Place& place = target(places);
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  OpenKey key;
  // Opens without creating, so deleting a value from a missing key answers kNotFound and leaves no
  // new key behind.
  HRESULT hr = openKey(place.hive, place.segments, key);
  if (FAILED(hr)) return hr;
  KeyFile file;
  hr = readKeyFile(key.key.get(), place.name(), file);
  if (FAILED(hr)) return hr;
  if (!file.erase(name)) return kNotFound;
  return writeKeyFile(key.key.get(), file);
}

namespace {

// The key is found again under the lock: one that another writer removed
// first is kNotFound.
HRESULT removeKey(Root root, std::string_view path, bool tree) {
  const Places places = resolve(root, path);
  if (FAILED(places.result)) return places.result;
  const Place& place = target(places);
  // An empty path in a single hive would mean deleting the hive itself. In the classes view the
  // segments hold at least "Software" and "Classes", so this does not stop that case.
  if (place.segments.empty()) return E_ACCESSDENIED;
  HiveLock lock(place.hive);
  if (FAILED(lock.result())) return lock.result();
  OpenKey key;
  HRESULT hr = openKey(place.hive, place.segments, key);
  if (FAILED(hr)) return hr;
  // A plain delete refuses a key with subkeys. The check and the removal happen under one lock, so
  // another writer that takes it cannot add a subkey in between.
  if (!tree) {
    bool subkeys = false;
    hr = hasSubdirectory(key.key.get(), subkeys);
    if (FAILED(hr)) return hr;
    if (subkeys) return E_ACCESSDENIED;
  }
  return removeKeyTree(key, place.name());
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto l = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    // Bytes are compared unsigned, so non-ASCII bytes sort after ASCII ones whether or not char is
    // signed.
    return static_cast<unsigned char>(l(x)) < static_cast<unsigned char>(l(y));
  });
}

}  // namespace

HRESULT deleteKey(Root root, std::string_view path) { return removeKey(root, path, false); }

HRESULT deleteTree(Root root, std::string_view path) { return removeKey(root, path, true); }

HRESULT enumSubkeys(Root root, std::string_view path, std::vector<std::string>& out) {
  out.clear();
  std::vector<Found> found;
  if (const HRESULT hr = existing(resolve(root, path), found); FAILED(hr)) return hr;
  for (const Found& f : found) {
    std::vector<std::string> names;
    if (const HRESULT hr = subdirectories(f.key.key.get(), names); FAILED(hr)) return hr;
    for (const auto& fileName : names) {
      const auto segment = unescapeSegment(fileName);
      // Skips directories whose names do not decode, such as a deleted tree still waiting under
      // "%deleting.".
      if (!segment) continue;  // not a key of ours
      Fd child;
      // A subkey may be deleted between the listing and this open, so it is left out rather than
      // failing the whole enumeration.
      if (FAILED(openSubkey(f.key.key.get(), fileName, child))) continue;
      // The first spelling, when the value file can tell it.
      KeyFile file;
      std::string name = *segment;
      // The stored spelling is used only if it matches the directory's name apart from case:
      // "clsid" can be shown as "CLSID". Otherwise the lower-cased name stands.
      if (SUCCEEDED(readKeyFile(child.get(), *segment, file)) && equalsIgnoringCase(file.name, *segment)) {
        name = std::move(file.name);
      }
      // A subkey present in both hives is listed once, in the spelling found first, which is the
      // user's.
      const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& n) { return equalsIgnoringCase(n, name); });
      if (!seen) out.push_back(std::move(name));
    }
  }
  std::sort(out.begin(), out.end(), lessIgnoringCase);
  return S_OK;
}

HRESULT enumValues(Root root, std::string_view path, std::vector<NamedValue>& out) {
  out.clear();
  std::vector<Found> found;
  if (const HRESULT hr = existing(resolve(root, path), found); FAILED(hr)) return hr;
  for (const Found& f : found) {
    KeyFile file;
    if (const HRESULT hr = readKeyFile(f.key.key.get(), f.name, file); FAILED(hr)) return hr;
    for (auto& v : file.values) {
      // The user's values are already in the list when the machine's are read, so a machine value
      // of the same name is dropped, matching what queryValue answers.
      const bool seen = std::any_of(out.begin(), out.end(), [&](const NamedValue& n) { return equalsIgnoringCase(n.name, v.name); });
      if (!seen) out.push_back(std::move(v));
    }
  }
  return S_OK;
}

namespace {

std::optional<fs::path> hiveOf(Root root) {
  switch (root) {
    case Root::LocalMachine: return machineHive();
    case Root::CurrentUser: return userHive();
    // The classes view spans two hives, so there is no single one to lock and HiveWriteLock
    // answers E_INVALIDARG.
    case Root::ClassesRoot: break;
  }
  return std::nullopt;
}

}  // namespace

HiveWriteLock::HiveWriteLock(Root root) {
  const auto hive = hiveOf(root);
  if (!hive) {
    result_ = E_INVALIDARG;
    return;
  }
  // The path is kept so that the destructor unlocks the hive that was locked, even if the
  // environment has changed since.
  hive_ = *hive;
  result_ = lockHive(hive_);
}

HiveWriteLock::~HiveWriteLock() {
  if (SUCCEEDED(result_)) unlockHive(hive_);
}

}  // namespace zrix::registry
