// What the registry finds in a hive that it never writes there: links,
// FIFOs and files where keys belong, value files that are no regular files
// or too large, and what a writer killed in the middle of a delete left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "registry_root.h"
#include "support/registry_files.h"

namespace {

namespace fs = std::filesystem;
namespace reg = zrix::registry;
using reg::Root;
using reg::Value;
using Clock = std::chrono::steady_clock;
using RegistryFiles = TempRegistry;

static_assert(reg::kBadKey == static_cast<HRESULT>(0x800703F2));
static_assert(reg::kTooLarge == static_cast<HRESULT>(0x800700DF));

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The call answers at once; one still waiting after 5 s (on a FIFO) is let
// go, and the test fails on the time.
HRESULT answersAtOnce(const std::function<HRESULT()>& call, const fs::path& fifo, const std::string& what) {
  const auto start = Clock::now();
  const HRESULT hr = registry_files::unblockingFifos(call, {fifo}, std::chrono::seconds(5));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << what;
  return hr;
}

// What stands where a key's folder belongs.
struct Intruder {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& outside)> make;
};

const Intruder kNotAFolder[] = {
    {"link to a folder outside", [](const fs::path& at, const fs::path& outside) { fs::create_directory_symlink(outside, at); }},
    {"link to a key of the hive",
     [](const fs::path& at, const fs::path&) {
       fs::create_directories(at.parent_path() / "real");
       fs::create_directory_symlink("real", at);
     }},
    {"regular file", [](const fs::path& at, const fs::path&) { writeFile(at, "key :Linked\n"); }},
    {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
};

// A key path through anything but a folder of the hive: writers fail with
// ERROR_BADKEY and write nothing through it; readers see no key.
TEST_F(RegistryFiles, KeyPathsThatAreNoFoldersOfTheHive) {
  for (const auto& intruder : kNotAFolder) {
    SCOPED_TRACE(intruder.what);
    const fs::path software = root() / "HKLM" / "software" / "classes";
    const fs::path outside = base() / "outside";
    fs::remove_all(software);
    fs::remove_all(outside);
    fs::create_directories(software);
    fs::create_directories(outside);
    ASSERT_EQ(reg::createKey(Root::LocalMachine, "Software\\Classes"), S_OK);
    intruder.make(software / "linked", outside);
    const auto before = registry_files::onDisk(base());
    const fs::path fifo = software / "linked";

    const std::pair<const char*, std::function<HRESULT()>> writes[] = {
        {"setValue on it", [] { return reg::setValue(Root::LocalMachine, "Software\\Classes\\Linked", "v", Value::string("x")); }},
        {"setValue below it", [] { return reg::setValue(Root::LocalMachine, "Software\\Classes\\Linked\\Sub", "v", Value::string("x")); }},
        {"createKey below it", [] { return reg::createKey(Root::LocalMachine, "Software\\Classes\\Linked\\Sub\\Deeper"); }},
        {"deleteTree of it", [] { return reg::deleteTree(Root::LocalMachine, "Software\\Classes\\Linked"); }},
        {"deleteKey of it", [] { return reg::deleteKey(Root::LocalMachine, "Software\\Classes\\Linked"); }},
        {"deleteTree below it", [] { return reg::deleteTree(Root::LocalMachine, "Software\\Classes\\Linked\\Sub"); }},
        {"deleteValue on it", [] { return reg::deleteValue(Root::LocalMachine, "Software\\Classes\\Linked", "v"); }},
        {"setValue through the classes view", [] { return reg::setValue(Root::ClassesRoot, "Linked\\X", "v", Value::string("x")); }},
    };
    for (const auto& [what, write] : writes) EXPECT_EQ(answersAtOnce(write, fifo, what), reg::kBadKey) << what;
    std::string text;
    std::vector<std::string> keys;
    EXPECT_FALSE(reg::keyExists(Root::LocalMachine, "Software\\Classes\\Linked"));
    EXPECT_EQ(reg::queryText(Root::LocalMachine, "Software\\Classes\\Linked", "v", text), reg::kNotFound);
    ASSERT_EQ(reg::enumSubkeys(Root::LocalMachine, "Software\\Classes", keys), S_OK);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "linked"), 0);
    // Nothing was written, removed or read through it.
    EXPECT_EQ(registry_files::onDisk(base()), before);
    EXPECT_TRUE(fs::is_empty(outside));
  }
}

// What stands where a key's value file belongs.
const Intruder kNotAValueFile[] = {
    {"FIFO", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
    {"link to a value file outside",
     [](const fs::path& at, const fs::path& outside) {
       writeFile(outside / "values", "key :IVI\nsz :v :secret\n");
       fs::create_symlink(outside / "values", at);
     }},
    {"folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
};

// A value file that is no regular file: every reader and writer of the key
// answers ERROR_BADKEY at once (none waits on a FIFO) and changes nothing.
TEST_F(RegistryFiles, ValueFilesThatAreNoRegularFiles) {
  for (const auto& intruder : kNotAValueFile) {
    SCOPED_TRACE(intruder.what);
    const fs::path key = root() / "HKLM" / "software" / "ivi";
    const fs::path outside = base() / "outside";
    fs::remove_all(root() / "HKLM");
    fs::remove_all(outside);
    fs::create_directories(outside);
    ASSERT_EQ(reg::createKey(Root::LocalMachine, "Software\\IVI\\Sub"), S_OK);
    fs::remove(key / "%values");
    intruder.make(key / "%values", outside);
    const auto before = registry_files::onDisk(base());
    const fs::path fifo = key / "%values";

    Value value;
    std::vector<reg::NamedValue> values;
    std::vector<std::string> keys;
    const std::pair<const char*, std::function<HRESULT()>> calls[] = {
        {"queryValue", [&] { return reg::queryValue(Root::LocalMachine, "Software\\IVI", "v", value); }},
        {"enumValues", [&] { return reg::enumValues(Root::LocalMachine, "Software\\IVI", values); }},
        {"setValue", [] { return reg::setValue(Root::LocalMachine, "Software\\IVI", "v", Value::string("x")); }},
        {"deleteValue", [] { return reg::deleteValue(Root::LocalMachine, "Software\\IVI", "v"); }},
    };
    for (const auto& [what, call] : calls) EXPECT_EQ(answersAtOnce(call, fifo, what), reg::kBadKey) << what;
    // The key itself is there; its parent lists it by its stored name.
    EXPECT_TRUE(reg::keyExists(Root::LocalMachine, "Software\\IVI"));
    EXPECT_EQ(answersAtOnce([&] { return reg::enumSubkeys(Root::LocalMachine, "Software", keys); }, fifo, "enum"), S_OK);
    EXPECT_EQ(keys, std::vector<std::string>{"ivi"});
    EXPECT_EQ(registry_files::onDisk(base()), before);
  }
}

// A key's value file holds at most 1 MiB: exactly that much reads, one
// byte more (or 1.5 GB, refused before anything is read) is
// ERROR_FILE_TOO_LARGE, and a write that would pass the cap writes nothing.
TEST_F(RegistryFiles, ValueFileSizeCap) {
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "Software\\Big", "small", Value::string("s")), S_OK);
  const fs::path file = root() / "HKLM" / "software" / "big" / "%values";
  const std::string head = "key :Big\nsz :big :";
  const struct {
    std::uint64_t size;
    HRESULT expected;
  } cases[] = {{reg::kMaxKeyFileBytes, S_OK}, {reg::kMaxKeyFileBytes + 1, reg::kTooLarge}, {1'500'000'000, reg::kTooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    if (c.size <= reg::kMaxKeyFileBytes + 1) {
      writeFile(file, head + std::string(c.size - head.size() - 1, 'x') + "\n");
    } else {
      writeFile(file, head);
      fs::resize_file(file, c.size);  // sparse: no disk needed
    }
    ASSERT_EQ(fs::file_size(file), c.size);
    std::string text;
    const auto start = Clock::now();
    EXPECT_EQ(reg::queryText(Root::LocalMachine, "Software\\Big", "big", text), c.expected);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    if (c.expected == S_OK) {
      EXPECT_EQ(text.size(), c.size - head.size() - 1);
    }
    std::vector<reg::NamedValue> values;
    EXPECT_EQ(reg::enumValues(Root::LocalMachine, "Software\\Big", values), c.expected);
    EXPECT_EQ(reg::setValue(Root::LocalMachine, "Software\\Big", "more", Value::string("m")), reg::kTooLarge);
    EXPECT_EQ(fs::file_size(file), c.size);
  }
  // A write that would pass the cap leaves the key as it was.
  fs::remove(file);
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "Software\\Big", "small", Value::string("s")), S_OK);
  const auto before = registry_files::onDisk(root());
  EXPECT_EQ(reg::setValue(Root::LocalMachine, "Software\\Big", "big", Value::string(std::string(reg::kMaxKeyFileBytes, 'y'))),
            reg::kTooLarge);
  EXPECT_EQ(registry_files::onDisk(root()), before);
}

// A writer renames a key it deletes out of the way and removes it, both
// under the hive's lock, so whatever of that kind a writer finds under the
// lock was left by one that was killed: the next writer removes it, without
// following the links in it.
TEST_F(RegistryFiles, TheNextWriterRemovesWhatAKilledDeleteLeft) {
  const fs::path outside = base() / "outside";
  fs::create_directories(outside);
  writeFile(outside / "keep", "kept");
  for (const char* hive : {"HKLM", "HKCU"}) {
    const fs::path h = root() / hive;
    fs::create_directories(h / "%deleting.4000000.0" / "clsid" / "{c1}");
    writeFile(h / "%deleting.4000000.0" / "clsid" / "{c1}" / "%values", "key :{C1}\n");
    fs::create_directories(h / ("%deleting." + std::to_string(::getpid()) + ".7"));
    fs::create_directory_symlink(outside, h / ("%deleting." + std::to_string(::getpid()) + ".7") / "link");
    fs::create_directory_symlink(outside, h / "%deleting.12.1");
  }
  // Readers see no key in them and leave them; a writer of one hive clears
  // that hive.
  std::vector<std::string> keys;
  ASSERT_EQ(reg::enumSubkeys(Root::LocalMachine, "", keys), S_OK);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(fs::is_directory(root() / "HKLM" / "%deleting.4000000.0"));
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "Software", "v", Value::string("1")), S_OK);
  EXPECT_EQ(registry_files::onDisk(root() / "HKLM"),
            (std::map<std::string, std::string>{{"software", "<dir>"}, {"software/%values", "key :Software\nsz :v :1\n"}}));
  EXPECT_TRUE(fs::is_directory(root() / "HKCU" / "%deleting.4000000.0"));
  ASSERT_EQ(reg::deleteTree(Root::CurrentUser, "Nothing"), reg::kNotFound);  // a writer that changes nothing
  EXPECT_TRUE(registry_files::onDisk(root() / "HKCU").empty());
  EXPECT_EQ(registry_files::onDisk(outside), (std::map<std::string, std::string>{{"keep", "kept"}}));
}

}  // namespace
