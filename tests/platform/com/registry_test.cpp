// The file-backed registry: key-name escaping, case, the classes view, and
// writers in several threads and processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/key_name.h"
#include "platform/registry/registry.h"
#include "platform/registry/value_file.h"
#include "registry_root.h"

namespace {

namespace fs = std::filesystem;
namespace reg = zrix::registry;
using reg::Root;
using reg::Value;

// Each row is checked in both directions. Escaping lowers ASCII letters, so the original spelling
// is lost and the way back can only be compared ignoring case. A slash, a space, a percent sign
// and each byte beyond ASCII become % and two upper-case hex digits: "ü" is the bytes C3 BC, hence
// "%C3%BC". "." and ".." are escaped because a file system reads them as the folder itself and its
// parent; "..." is an ordinary name and stays as it is.
TEST(KeyName, EscapingTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"CLSID", "clsid"},
      {"{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C01}", "{5a0c1e10-7b7e-4c35-9e36-2d1f6a2b9c01}"},
      {"ZrixOhmlane.ZrixOhmlane.1", "zrixohmlane.zrixohmlane.1"},
      {"Implemented Categories", "implemented%20categories"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"a/b", "a%2Fb"},
      {"%values", "%25values"},
      {"Grüße", "gr%C3%BC%C3%9Fe"},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(reg::escapeSegment(name), file) << name;
    const auto back = reg::unescapeSegment(file);
    // Stops the test here on an empty result, because the next line dereferences it.
    ASSERT_TRUE(back) << file;
    EXPECT_TRUE(reg::equalsIgnoringCase(*back, name)) << file;
  }
  // Only the one spelling escapeSegment writes is read back as a key.
  for (const char* foreign : {"CLSID", "%2e", "a%2", "%ZZ", "a b", "", "%values", "%lock", "%values.tmp.1.2"}) {
    // "CLSID" has capitals, "%2e" has a lower-case hex digit, "a%2" is cut short and "a b" has a
    // bare space. The last three have a percent sign without two hex digits behind it, which no
    // escaped name contains: a key called "%values" is stored as "%25values", so the two cannot
    // collide.
    EXPECT_FALSE(reg::unescapeSegment(foreign)) << foreign;
  }
}

TEST(KeyName, PathsThatAreRefused) {
  // The empty path is valid and has no segments: it names the hive's own root.
  EXPECT_EQ(reg::splitKeyPath("")->size(), 0u);
  EXPECT_EQ(reg::splitKeyPath("Software\\Classes\\CLSID")->size(), 3u);
  // The first three each contain an empty segment. The string with the NUL needs its explicit
  // length, or it would end after "a". The 100 bytes of 0xFF are short enough as a key name, but
  // at three characters each they escape to 300.
  const std::string refused[] = {
      "\\Software", "Software\\", "Software\\\\Classes", std::string("a\0b", 3),
      std::string(256, 'k'), std::string(100, '\xFF'),  // escapes beyond a file name
  };
  for (const auto& path : refused) EXPECT_FALSE(reg::splitKeyPath(path)) << path.size();
  std::string deep;
  // Builds 65 segments. The first gets no backslash, so the path is refused for its depth and not
  // for an empty segment.
  for (int i = 0; i < 65; ++i) deep += (i ? "\\k" : "k");
  EXPECT_FALSE(reg::splitKeyPath(deep));
  // Together with the 256 characters refused above, this fixes the longest segment at exactly 255.
  EXPECT_TRUE(reg::splitKeyPath(std::string(255, 'k')));
}

TEST(KeyFile, RoundTripAndDamage) {
  reg::KeyFile file;
  // The format has one record per line with fields split by spaces, so a newline, a space or a
  // percent sign in a name must be escaped to survive.
  file.name = "Odd Name\nwith % and \xC3\xBC";
  file.set("", Value::string("default text"));
  // The largest 32-bit number; reading it back as a signed value would fail.
  file.set("Count", Value::number(4294967295u));
  file.set("Path", {reg::ValueType::ExpandString, "%HOME%/x y", 0});
  file.set("empty", Value::string(""));
  const std::string text = reg::formatKeyFile(file);
  const reg::KeyFile back = reg::parseKeyFile(text);
  EXPECT_EQ(back.name, file.name);
  ASSERT_EQ(back.values.size(), 4u);
  // Values are compared by position, so the order in which they were set must survive too. The
  // size check above keeps the index in range.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(back.values[i].name, file.values[i].name);
    EXPECT_EQ(back.values[i].value, file.values[i].value);
  }
  // Damaged lines are skipped, the rest survives.
  const reg::KeyFile damaged = reg::parseKeyFile("key :K\nsz :a\ndword :n :12x\nsz :ok :yes\nbogus\nsz :b :%G1\n");
  // "sz :a" lacks its data, "12x" is not a number, "bogus" is no known record and "%G1" is no
  // valid escape. Only the key's name and the value "ok" remain.
  EXPECT_EQ(damaged.name, "K");
  ASSERT_EQ(damaged.values.size(), 1u);
  EXPECT_EQ(damaged.values[0].name, "ok");
}

using Registry = TempRegistry;

// The steps build on each other: later checks rely on the keys and values that earlier ones left
// in Software\IVI.
TEST_F(Registry, ValuesKeysAndCase) {
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir", Value::string("/opt/ivi")), S_OK);
  std::string text;
  EXPECT_EQ(reg::queryText(Root::LocalMachine, "software\\ivi", "ivistandardrootdir", text), S_OK);
  EXPECT_EQ(text, "/opt/ivi");
  // A missing value, a missing key and a key that exists only in the other hive all give the same
  // code, so a caller cannot tell them apart by it.
  EXPECT_EQ(reg::queryText(Root::LocalMachine, "Software\\IVI", "Other", text), reg::kNotFound);
  EXPECT_EQ(reg::queryText(Root::LocalMachine, "Software\\Nothing", "", text), reg::kNotFound);
  EXPECT_EQ(reg::queryText(Root::CurrentUser, "Software\\IVI", "IviStandardRootDir", text), reg::kNotFound);

  // Subkeys keep their first spelling.
  ASSERT_EQ(reg::createKey(Root::LocalMachine, "Software\\IVI\\Components"), S_OK);
  // Creating a key that exists succeeds and changes nothing, even when spelled differently; the
  // list below still shows "Components".
  ASSERT_EQ(reg::createKey(Root::LocalMachine, "software\\ivi\\COMPONENTS"), S_OK);
  ASSERT_EQ(reg::createKey(Root::LocalMachine, "Software\\IVI\\Alpha"), S_OK);
  std::vector<std::string> keys;
  ASSERT_EQ(reg::enumSubkeys(Root::LocalMachine, "Software\\IVI", keys), S_OK);
  // The list is sorted: Alpha comes first although it was created last.
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "Components"}));

  reg::Value number;
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "Software\\IVI", "Size", Value::number(7)), S_OK);
  ASSERT_EQ(reg::queryValue(Root::LocalMachine, "Software\\IVI", "SIZE", number), S_OK);
  EXPECT_EQ(number, Value::number(7));
  // A number is not turned into text; the wrong type is an error of its own, distinct from a
  // missing value.
  EXPECT_EQ(reg::queryText(Root::LocalMachine, "Software\\IVI", "Size", text), E_INVALIDARG);

  EXPECT_EQ(reg::deleteValue(Root::LocalMachine, "Software\\IVI", "size"), S_OK);
  EXPECT_EQ(reg::deleteValue(Root::LocalMachine, "Software\\IVI", "size"), reg::kNotFound);
  // deleteKey removes only a key without subkeys, while deleteTree takes the whole branch. Neither
  // touches the parent, and the root of a hive cannot be deleted.
  EXPECT_EQ(reg::deleteKey(Root::LocalMachine, "Software\\IVI"), E_ACCESSDENIED);  // has subkeys
  EXPECT_EQ(reg::deleteKey(Root::LocalMachine, "Software\\IVI\\Alpha"), S_OK);
  EXPECT_EQ(reg::deleteTree(Root::LocalMachine, "Software\\IVI"), S_OK);
  EXPECT_FALSE(reg::keyExists(Root::LocalMachine, "Software\\IVI\\Components"));
  EXPECT_TRUE(reg::keyExists(Root::LocalMachine, "Software"));
  EXPECT_EQ(reg::deleteTree(Root::LocalMachine, ""), E_ACCESSDENIED);
}

TEST_F(Registry, ClassesRootIsTheUserOverTheMachine) {
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "Software\\Classes\\Shared.Class\\CLSID", "", Value::string("machine")), S_OK);
  ASSERT_EQ(reg::setValue(Root::LocalMachine, "Software\\Classes\\Machine.Only", "", Value::string("m")), S_OK);
  // The same class in another case, so the merged view has to match the two hives' keys ignoring
  // case.
  ASSERT_EQ(reg::setValue(Root::CurrentUser, "Software\\Classes\\shared.class\\CLSID", "", Value::string("user")), S_OK);
  ASSERT_EQ(reg::setValue(Root::CurrentUser, "Software\\Classes\\User.Only", "", Value::string("u")), S_OK);
  std::string text;
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "Shared.Class\\CLSID", "", text), S_OK);
  EXPECT_EQ(text, "user");
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "Machine.Only", "", text), S_OK);
  EXPECT_EQ(text, "m");
  std::vector<std::string> keys;
  ASSERT_EQ(reg::enumSubkeys(Root::ClassesRoot, "", keys), S_OK);
  // The class found in both hives appears once, in the user's spelling. The order ignores case: by
  // plain byte values "shared.class" would come after "User.Only".
  EXPECT_EQ(keys, (std::vector<std::string>{"Machine.Only", "shared.class", "User.Only"}));

  // Writes go to the user's key when it exists, else to the machine's.
  ASSERT_EQ(reg::setValue(Root::ClassesRoot, "User.Only", "x", Value::string("1")), S_OK);
  EXPECT_EQ(reg::queryText(Root::CurrentUser, "Software\\Classes\\User.Only", "x", text), S_OK);
  ASSERT_EQ(reg::setValue(Root::ClassesRoot, "New.Key", "", Value::string("n")), S_OK);
  EXPECT_TRUE(reg::keyExists(Root::LocalMachine, "Software\\Classes\\New.Key"));
  // Deleting the user's key shows the machine's again.
  ASSERT_EQ(reg::deleteTree(Root::ClassesRoot, "Shared.Class"), S_OK);
  // The delete through the merged view took only the user's branch, so the machine's value is
  // visible again.
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "Shared.Class\\CLSID", "", text), S_OK);
  EXPECT_EQ(text, "machine");
}

// No key name or value name from a caller writes outside the hive.
TEST_F(Registry, HostileNamesStayInsideTheRoot) {
  // Only the backslash separates segments: "..\..\..\etc" is four nested keys, while "a/../../b"
  // is a single one. The bytes C0 AF are an overlong, invalid encoding of a slash, which a
  // careless decoder would turn into a real one.
  const std::string hostile[] = {"..", ".", "..\\..\\..\\etc", "a/../../b", "/etc/passwd", "%2e%2e", "%values", "%lock",
                                 std::string("x\xC0\xAF..", 5)};
  for (const auto& name : hostile) {
    // The same text serves as key path, value name and data, so each of the three has to be
    // escaped on its own.
    const HRESULT hr = reg::setValue(Root::LocalMachine, name, name, Value::string(name));
    // A name may be refused or stored, but a stored one must read back byte for byte.
    EXPECT_TRUE(hr == S_OK || hr == E_INVALIDARG) << name;
    if (hr == S_OK) {
      std::string back;
      EXPECT_EQ(reg::queryText(Root::LocalMachine, name, name, back), S_OK) << name;
      EXPECT_EQ(back, name);
    }
  }
  // ".." is a key like any other, stored escaped inside the hive.
  EXPECT_TRUE(fs::is_directory(root() / "HKLM" / "%2E%2E" / "%2E%2E" / "%2E%2E" / "etc"));
  // Nothing was written beside the root.
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(base())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<fs::path>{"registry"});
  std::vector<std::string> keys;
  ASSERT_EQ(reg::enumSubkeys(Root::LocalMachine, "", keys), S_OK);
  // Nine names leave eight top-level keys, because ".." and "..\..\..\etc" share the first
  // segment. The full set also shows that none of the names was refused.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
            (std::set<std::string>{"..", ".", "/etc/passwd", "%2e%2e", "%values", "%lock", "a/../../b", std::string("x\xC0\xAF..", 5)}));
}

// Writers in several processes (and threads) never leave a torn key file:
// every value written is there afterwards.
TEST_F(Registry, ConcurrentWritersAcrossProcessesKeepEveryValue) {
  // 4 processes with 2 threads of 25 values each make 200 writes to a single key.
  constexpr int kProcesses = 4, kThreads = 2, kValues = 25;
  EXPECT_TRUE(everyProcessAndThread(kProcesses, kThreads, [](int p, int t) {
    bool ok = true;
    for (int i = 0; i < kValues; ++i) {
      // Every name is unique, such as "p3t1v24", and is stored as its own data, so a lost or
      // mixed-up write shows in the checks below.
      const std::string name = "p" + std::to_string(p) + "t" + std::to_string(t) + "v" + std::to_string(i);
      // Failures are gathered in a flag, because this runs in a child process: only its exit
      // status reaches the parent, and a gtest failure recorded there would be lost.
      if (FAILED(reg::setValue(Root::LocalMachine, "Shared\\Key", name, Value::string(name)))) ok = false;
    }
    return ok;
  }));
  std::vector<reg::NamedValue> values;
  ASSERT_EQ(reg::enumValues(Root::LocalMachine, "Shared\\Key", values), S_OK);
  EXPECT_EQ(values.size(), static_cast<std::size_t>(kProcesses * kThreads * kValues));
  for (const auto& v : values) EXPECT_EQ(v.value.text, v.name);
  // No temporary files are left behind.
  for (const auto& entry : fs::recursive_directory_iterator(root())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

}  // namespace
