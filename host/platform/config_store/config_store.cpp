/*
 * Loads a JSON description of sessions, hardware assets, software modules and logical names, and
 * answers lookups by name. Deserialize reads the file and passes its text to Parse, which has
 * StoreReader walk the Jansson tree and fill the store's vectors and name indexes. A fault in the
 * contents travels as an Invalid exception up to Parse, which empties the store and returns the
 * message. Sessions point into the asset and module vectors, and logical names resolve to session
 * positions, so the reading order matters and those vectors must not change afterwards.
 */
#include "config_store.h"

#include <fcntl.h>
#include <jansson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/registry/registry.h"

namespace config_store {

namespace {

// Independent of the locale; bytes outside A to Z, including those of UTF-8 sequences, pass
// unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) {
      return false;
    }
  }
  return true;
}

// The key of a name in the lookups: names compare without regard to ASCII
// letter case.
std::string nameKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    c = lowerAscii(c);
  }
  return key;
}

// The index holds positions, not pointers, so it must be filled and cleared in step with its
// vector. An unknown name gives null.
template <typename T, typename Index>
const T* findNamed(const std::vector<T>& items, const Index& index, std::string_view name) {
  const auto found = index.find(nameKey(name));
  return found == index.end() ? nullptr : &items[found->second];
}

// The tree has one owner, its root; the values that StoreReader gets from it are borrowed and die
// with it.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};

// Closes the descriptor on each return path of Deserialize. It must be given an open descriptor.
struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// A fault in the file's contents; caught at the top of Parse.
struct Invalid {
  // A path such as "sessions[1].virtualNames[0].mapTo", counted from zero; empty when the fault is
  // in the root itself.
  std::string where;
  std::string what;
};

}  // namespace

// Unlike the lookups of the store, this compares the exact letter case. It searches only the given
// level, not nested components, and returns the first match, since repeated component names are
// not refused on loading.
const DataComponent* FindComponent(const std::vector<DataComponent>& components, std::string_view name) {
  for (const DataComponent& component : components) {
    if (component.name == name) {
      return &component;
    }
  }
  return nullptr;
}

// Reads the JSON tree into the store, keeping the path of the member being
// read for error texts.
class StoreReader {
 public:
  explicit StoreReader(ConfigStore& store) : store_(store) {}

  // Assets and modules come before sessions, and sessions before logical names, because each later
  // list looks up names in the earlier ones. The order of the members in the JSON text does not
  // matter.
  void read(json_t* root) {
    if (!json_is_object(root)) {
      fail("", "the store must be a JSON object");
    }
    checkMembers(root, {"logicalNames", "sessions", "hardwareAssets", "softwareModules"});
    reserve(root, "hardwareAssets", store_.assets_, store_.assetIndex_);
    reserve(root, "softwareModules", store_.modules_, store_.moduleIndex_);
    reserve(root, "sessions", store_.sessions_, store_.sessionIndex_);
    reserve(root, "logicalNames", store_.logicalNames_, store_.logicalIndex_);
    forEachItem(root, "hardwareAssets", [this](json_t* item) {
      HardwareAsset asset;
      asset.name = name(item);
      asset.ioResourceDescriptor = text(item, "ioResourceDescriptor", "");
      checkMembers(item, {"name", "ioResourceDescriptor"});
      // The size before push_back is the position the asset is about to take, so the name must be
      // entered first; it is also still intact here, before the move.
      enter(store_.assetIndex_, asset.name, store_.assets_.size(), "hardware asset");
      store_.assets_.push_back(std::move(asset));
    });
    forEachItem(root, "softwareModules", [this](json_t* item) {
      SoftwareModule module;
      module.name = name(item);
      checkMembers(item, {"name", "physicalNames", "dataComponents"});
      forEachItem(item, "physicalNames", [this, &module](json_t* entry) {
        if (!json_is_string(entry)) {
          fail("", "a physical name must be a text");
        }
        module.physicalNames.emplace_back(json_string_value(entry), json_string_length(entry));
      });
      module.dataComponents = components(item, "dataComponents");
      enter(store_.moduleIndex_, module.name, store_.modules_.size(), "software module");
      store_.modules_.push_back(std::move(module));
    });
    // The session enters its own name while it is being read; its position is right because
    // push_back runs only after the call returns.
    forEachItem(root, "sessions", [this](json_t* item) { store_.sessions_.push_back(session(item)); });
    forEachItem(root, "logicalNames", [this](json_t* item) {
      checkMembers(item, {"name", "session"});
      std::string logical = name(item);
      std::string target = text(item, "session", nullptr);
      // The target may differ from the session's name in letter case; the text kept in
      // logicalNames_ is the spelling of the file.
      const auto session = store_.sessionIndex_.find(nameKey(target));
      if (session == store_.sessionIndex_.end()) {
        fail("session", "names no session of the store: '" + target + "'");
      }
      // Here the index stores the position of the session, not of the logical name, so
      // FindDriverSession reaches the session in one step.
      enter(store_.logicalIndex_, logical, session->second, "logical name");
      store_.logicalNames_.emplace_back(std::move(logical), std::move(target));
    });
  }

 private:
  DriverSession session(json_t* item) {
    checkMembers(item, {"name", "hardwareAsset", "softwareModule", "cache", "interchangeCheck", "queryInstrStatus",
                        "rangeCheck", "recordCoercions", "simulate", "driverSetup", "virtualNames", "dataComponents"});
    DriverSession s;
    s.name = name(item);
    enter(store_.sessionIndex_, s.name, store_.sessions_.size(), "session");
    // The reference may be left out, but one that is given must resolve. A JSON null counts as
    // given and fails as not being a text.
    if (json_object_get(item, "hardwareAsset")) {
      const std::string asset = text(item, "hardwareAsset", nullptr);
      s.hardwareAsset = findNamed(store_.assets_, store_.assetIndex_, asset);
      if (s.hardwareAsset == nullptr) {
        fail("hardwareAsset", "names no hardware asset of the store: '" + asset + "'");
      }
    }
    if (json_object_get(item, "softwareModule")) {
      const std::string module = text(item, "softwareModule", nullptr);
      s.softwareModule = findNamed(store_.modules_, store_.moduleIndex_, module);
      if (s.softwareModule == nullptr) {
        fail("softwareModule", "names no software module of the store: '" + module + "'");
      }
    }
    // Caching and range checks are on unless the file turns them off; the other switches default
    // to off.
    s.cache = boolean(item, "cache", true);
    s.interchangeCheck = boolean(item, "interchangeCheck", false);
    s.queryInstrStatus = boolean(item, "queryInstrStatus", false);
    s.rangeCheck = boolean(item, "rangeCheck", true);
    s.recordCoercions = boolean(item, "recordCoercions", false);
    s.simulate = boolean(item, "simulate", false);
    s.driverSetup = text(item, "driverSetup", "");
    forEachItem(item, "virtualNames", [this, &s](json_t* entry) {
      checkMembers(entry, {"name", "mapTo", "ranges"});
      VirtualName v;
      v.name = name(entry);
      v.mapTo = text(entry, "mapTo", nullptr);
      forEachItem(entry, "ranges", [this, &v](json_t* range) {
        checkMembers(range, {"min", "max", "startingPhysicalIndex"});
        VirtualRange r;
        r.minimum = integer(range, "min", nullptr);
        r.maximum = integer(range, "max", nullptr);
        // The integer reader takes its default by pointer, with null meaning required, so zero
        // needs a variable to point to.
        const int32_t start = 0;
        r.startingPhysicalIndex = integer(range, "startingPhysicalIndex", &start);
        // Both ends belong to the range, so equal values are allowed and name one index.
        if (r.maximum < r.minimum) {
          fail("max", "the range ends before it starts");
        }
        // Widened before subtracting: from -2147483648 to 2147483647 there are 4294967296 indices,
        // which would overflow 32 bits.
        if (static_cast<int64_t>(r.maximum) - r.minimum + 1 > kMaxRangeNames) {
          fail("max", "the range names more than " + std::to_string(kMaxRangeNames) + " indices");
        }
        v.ranges.push_back(r);
      });
      s.virtualNames.push_back(std::move(v));
    });
    s.dataComponents = components(item, "dataComponents");
    return s;
  }

  // Calls itself for a Structure, so components nest as deep as the JSON does, and error paths
  // grow along with them. Type names match in either letter case. A name that is none of the five
  // is kept in typeName, and its value is not read.
  std::vector<DataComponent> components(json_t* owner, const char* member) {
    std::vector<DataComponent> out;
    forEachItem(owner, member, [this, &out](json_t* item) {
      checkMembers(item, {"name", "type", "value", "components"});
      DataComponent c;
      c.name = name(item);
      c.typeName = text(item, "type", nullptr);
      if (sameName(c.typeName, "String")) {
        c.kind = ComponentKind::String;
        c.stringValue = text(item, "value", nullptr);
      } else if (sameName(c.typeName, "Integer")) {
        c.kind = ComponentKind::Integer;
        c.integerValue = integer(item, "value", nullptr);
      } else if (sameName(c.typeName, "Real")) {
        c.kind = ComponentKind::Real;
        json_t* value = member_(item, "value", true);
        // Accepts integers as well as reals, so a value of 5 is read as 5.0.
        if (!json_is_number(value)) {
          fail("value", "must be a number");
        }
        c.realValue = json_number_value(value);
      } else if (sameName(c.typeName, "Boolean")) {
        c.kind = ComponentKind::Boolean;
        // With the member required, the fallback of false is never used.
        c.booleanValue = boolean(item, "value", false, true);
      } else if (sameName(c.typeName, "Structure")) {
        c.kind = ComponentKind::Structure;
        c.components = components(item, "components");
      }
      out.push_back(std::move(c));
    });
    return out;
  }

  template <typename T>
  static void reserve(json_t* root, const char* member, std::vector<T>& items, ConfigStore::NameIndex& index) {
    // Jansson gives a size of 0 for a missing member or one that is not an array, so nothing is
    // reserved then; forEachItem reports the wrong type later.
    const size_t count = json_array_size(json_object_get(root, member));
    items.reserve(count);
    index.reserve(count);
  }

  template <typename F>
  void forEachItem(json_t* owner, const char* member, F&& fn) {
    // A missing list is treated as an empty one.
    json_t* array = json_object_get(owner, member);
    if (array == nullptr) {
      return;
    }
    if (!json_is_array(array)) {
      fail(member, "must be an array");
    }
    for (size_t i = 0; i < json_array_size(array); ++i) {
      // The entry stays on the path while fn runs, so a failure at any depth can name its place. A
      // throw skips the pop, which does no harm because Parse discards the reader. The member
      // pointer is stored as is and must outlive the call; callers pass literals.
      path_.emplace_back(member, i);
      fn(json_array_get(array, i));
      path_.pop_back();
    }
  }

  // Refuses unknown members, so a misspelt option is reported instead of silently taking its
  // default. Unlike entry names, member names must match in letter case.
  void checkMembers(json_t* item, std::initializer_list<const char*> known) {
    if (!json_is_object(item)) {
      fail("", "must be a JSON object");
    }
    const char* key = nullptr;
    json_t* value = nullptr;
    json_object_foreach(item, key, value) {
      bool found = false;
      for (const char* k : known) {
        found = found || std::strcmp(k, key) == 0;
      }
      if (!found) {
        fail(key, "is not a member of this entry");
      }
    }
  }

  // Returns null only for an absent optional member. A JSON null is a value of its own and fails
  // the type check of the caller.
  json_t* member_(json_t* item, const char* member, bool required) {
    json_t* value = json_object_get(item, member);
    if (value == nullptr && required) {
      fail(member, "is missing");
    }
    return value;
  }

  std::string name(json_t* item) {
    std::string n = text(item, "name", nullptr);
    if (n.empty()) {
      fail("name", "must not be empty");
    }
    return n;
  }

  // fallback null: the member is required.
  std::string text(json_t* item, const char* member, const char* fallback) {
    // A null fallback also makes the member required, so a missing one throws here and the return
    // below never builds a string from null.
    json_t* value = member_(item, member, fallback == nullptr);
    if (value == nullptr) {
      return fallback;
    }
    if (!json_is_string(value)) {
      fail(member, "must be a text");
    }
    return std::string(json_string_value(value), json_string_length(value));
  }

  bool boolean(json_t* item, const char* member, bool fallback, bool required = false) {
    json_t* value = member_(item, member, required);
    if (value == nullptr) {
      return fallback;
    }
    if (!json_is_boolean(value)) {
      fail(member, "must be true or false");
    }
    return json_is_true(value);
  }

  int32_t integer(json_t* item, const char* member, const int32_t* fallback) {
    json_t* value = member_(item, member, fallback == nullptr);
    if (value == nullptr) {
      return *fallback;
    }
    // The range is checked in Jansson's wider integer type before the cast. A number written as
    // 5.0 is a real to Jansson and is refused.
    if (!json_is_integer(value) || json_integer_value(value) < std::numeric_limits<int32_t>::min() ||
        json_integer_value(value) > std::numeric_limits<int32_t>::max()) {
      fail(member, "must be an integer from -2147483648 to 2147483647");
    }
    return static_cast<int32_t>(json_integer_value(value));
  }

  // Enters a name with the index of its entry; a name given twice fails.
  void enter(ConfigStore::NameIndex& index, const std::string& n, size_t position, const char* what) {
    // The insertion takes place only if the folded name is new, so "Main" and "MAIN" collide and
    // the first entry stays.
    if (!index.try_emplace(nameKey(n), position).second) {
      fail("name", std::string(what) + " '" + n + "' is given twice");
    }
  }

  // Joins the path and the member with dots, for example "sessions[1].cache", and throws to Parse.
  // Because it never returns, callers can go on as if their check had passed.
  [[noreturn]] void fail(std::string_view member, const std::string& what) {
    std::string where;
    for (const auto& [list, index] : path_) {
      const std::string part = std::string(list) + "[" + std::to_string(index) + "]";
      where += where.empty() ? part : "." + part;
    }
    if (!member.empty()) {
      where += where.empty() ? std::string(member) : "." + std::string(member);
    }
    throw Invalid{where, what};
  }

  ConfigStore& store_;
  std::vector<std::pair<const char*, size_t>> path_;  // the lists and items being read
};

namespace {

std::string registryText(const char* name) {
  std::string text;
  // A value that cannot be read becomes an empty text, so the callers treat missing and empty
  // alike.
  if (zrix::registry::queryText(zrix::registry::Root::LocalMachine, kRegistryKey, name, text) != S_OK) {
    text.clear();
  }
  return text;
}

}  // namespace

// A variable that is set but empty still hides the registry value; Location then moves on to the
// master location.
std::string ConfigStore::ProcessDefaultLocation() {
  const char* value = std::getenv(kLocationVariable);
  return value ? std::string(value) : registryText("ProcessDefaultLocation");
}

std::string ConfigStore::MasterLocation() {
  std::string location = registryText("MasterLocation");
  return location.empty() ? std::string(kDefaultMasterLocation) : location;
}

// The first text that is not empty wins: the environment variable or process default, then the
// registry's master location, then the built-in default.
std::string ConfigStore::Location() {
  std::string location = ProcessDefaultLocation();
  return location.empty() ? MasterLocation() : location;
}

// Vectors and indexes go together: an index left behind would lead to positions past the end of an
// empty vector. Pointers from earlier lookups are invalid after this.
void ConfigStore::clear() {
  logicalNames_.clear();
  sessions_.clear();
  modules_.clear();
  assets_.clear();
  logicalIndex_.clear();
  assetIndex_.clear();
  moduleIndex_.clear();
  sessionIndex_.clear();
}

LoadResult ConfigStore::Deserialize(const std::string& location) {
  // Cleared before the file is opened, so a failed load leaves an empty store, not the previous
  // contents.
  clear();
  // Without blocking: a FIFO at the location, with or without a writer,
  // must not hold the reader; only a regular file is read.
  const int fd = ::open(location.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file or directory is a status of its own, so callers can tell the absence of a
    // store from one that cannot be read.
    if (errno == ENOENT || errno == ENOTDIR) {
      return {LoadStatus::NoStore, ""};
    }
    return {LoadStatus::Invalid, location + ": cannot be read: " + std::strerror(errno)};
  }
  const FileCloser closer{fd};
  struct stat status {};
  // Asks about the open descriptor, not the path, so the file checked is the one read even if the
  // path is replaced meanwhile.
  if (::fstat(fd, &status) != 0) {
    return {LoadStatus::Invalid, location + ": cannot be read: " + std::strerror(errno)};
  }
  if (!S_ISREG(status.st_mode)) {
    return {LoadStatus::Invalid, location + ": cannot be read: not a regular file"};
  }
  const std::string tooLarge = location + ": the store file is larger than " + std::to_string(kMaxFileBytes) + " bytes";
  // Refuses a large file before memory is reserved for it; the reading loop applies the limit
  // again to the bytes that really arrive.
  if (status.st_size > static_cast<off_t>(kMaxFileBytes)) {
    return {LoadStatus::Invalid, tooLarge};
  }
  std::string text;
  text.reserve(static_cast<size_t>(status.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A signal interrupted the read before it got data; it is simply repeated.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return {LoadStatus::Invalid, location + ": cannot be read: " + std::strerror(errno)};
    }
    if (got == 0) {
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxFileBytes) {  // the file grew while it was read
      return {LoadStatus::Invalid, tooLarge};
    }
  }
  return Parse(text, location);
}

LoadResult ConfigStore::Parse(std::string_view text, std::string_view origin) {
  clear();
  json_error_t error;
  // Takes the text by length, so it needs no terminator. Without the flag a repeated key would
  // silently replace the earlier value.
  std::unique_ptr<json_t, JsonDeleter> root(json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &error));
  if (!root) {
    std::ostringstream out;
    out << origin << ": line " << error.line << ", column " << error.column << ": " << error.text;
    return {LoadStatus::Invalid, out.str()};
  }
  try {
    StoreReader(*this).read(root.get());
  } catch (const Invalid& invalid) {
    // The exception can come halfway through, with some lists already filled; clearing keeps a
    // partial store from being seen.
    clear();
    std::string where = invalid.where.empty() ? std::string() : invalid.where + ": ";
    return {LoadStatus::Invalid, std::string(origin) + ": " + where + invalid.what};
  }
  return {LoadStatus::Loaded, ""};
}

// Logical names are tried first, so one that equals a session's name hides that session and leads
// to its own target. An unknown name gives null; a pointer returned here is valid until the next
// load.
const DriverSession* ConfigStore::FindDriverSession(std::string_view name) const {
  const auto logical = logicalIndex_.find(nameKey(name));
  if (logical != logicalIndex_.end()) {
    return &sessions_[logical->second];
  }
  return findNamed(sessions_, sessionIndex_, name);
}

const SoftwareModule* ConfigStore::FindSoftwareModule(std::string_view name) const {
  return findNamed(modules_, moduleIndex_, name);
}

const HardwareAsset* ConfigStore::FindHardwareAsset(std::string_view name) const {
  return findNamed(assets_, assetIndex_, name);
}

}  // namespace config_store
