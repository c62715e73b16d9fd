// Registration tables: replacements, NoRemove and ForceRemove, scopes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/registry/registrar.h"
#include "registry_root.h"
#include "support/registry_files.h"

namespace {

namespace reg = zrix::registry;
using reg::KeyRule;
using reg::Root;
using reg::Value;

// Tests registration tables from token replacement up to concurrent writers. A table is a tree of
// keys, each with a rule, values and subkeys; applyRegistration walks it for one scope and either
// writes or removes it, filling in %NAME% tokens on the way. The fixture supplies a temporary
// registry, and the tests read the outcome back through the ordinary registry calls or compare the
// files on disk.
TEST(Replacements, Table) {
  const reg::Replacements r = {{"MODULE", "/opt/lib/libx.so"}, {"APPID", "{A}"}, {"LOOP", "%MODULE%"}};
  // Token names match without regard to case, and a doubled percent sign stands for one.
  const std::pair<std::string, std::string> cases[] = {
      {"%MODULE%", "/opt/lib/libx.so"},
      {"x %appid% y", "x {A} y"},
      {"100%%", "100%"},
      {"%LOOP%", "%MODULE%"},  // replaced text is not scanned again
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) {
    std::string got;
    EXPECT_EQ(reg::replaceTokens(in, r, got), S_OK) << in;
    EXPECT_EQ(got, out) << in;
  }
  std::string got;
  EXPECT_EQ(reg::replaceTokens("%UNKNOWN%", r, got), E_INVALIDARG);
  // The percent sign opens a token that is never closed, which is an error rather than literal
  // text.
  EXPECT_EQ(reg::replaceTokens("50% off", r, got), E_INVALIDARG);
}

using Registrar = TempRegistry;

// The sample class registration: shared parents are NoRemove, the class key is ForceRemove and the
// rest is Plain. Two values hold tokens, so the table can't be applied without replacements for
// MODULE and APPID.
std::vector<reg::RegKey> table() {
  return {
      {"AppID", KeyRule::NoRemove, {}, {{"{APP}", KeyRule::Plain, {{"", Value::string("TestLib")}}, {}}}},
      {"CLSID", KeyRule::NoRemove, {},
       {{"{C1}", KeyRule::ForceRemove, {{"", Value::string("Test Class")}, {"AppID", Value::string("%APPID%")}},
         {{"InprocServer32", KeyRule::Plain, {{"", Value::string("%MODULE%")}, {"ThreadingModel", Value::string("Both")}}, {}}}}}},
  };
}

const reg::Replacements kReplacements = {{"MODULE", "/opt/lib/libtest.so"}, {"APPID", "{APP}"}};

TEST_F(Registrar, RegisterWritesTheTableWithReplacements) {
  ASSERT_EQ(reg::applyRegistration(table(), kReplacements, reg::Scope::Machine, true), S_OK);
  std::string text;
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "CLSID\\{C1}\\InprocServer32", "", text), S_OK);
  EXPECT_EQ(text, "/opt/lib/libtest.so");
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "CLSID\\{C1}", "AppID", text), S_OK);
  EXPECT_EQ(text, "{APP}");
  // The classes view and this machine path lead to the same keys; the table itself names only
  // paths below the classes root.
  EXPECT_EQ(reg::queryText(Root::LocalMachine, "Software\\Classes\\AppID\\{APP}", "", text), S_OK);
  EXPECT_EQ(text, "TestLib");
  EXPECT_FALSE(reg::keyExists(Root::CurrentUser, "Software\\Classes\\CLSID"));
}

TEST_F(Registrar, ForceRemoveRewritesFromScratchNoRemoveParentsStay) {
  // Someone else's class and a stale value under ours.
  ASSERT_EQ(reg::setValue(Root::ClassesRoot, "CLSID\\{OTHER}", "", Value::string("other")), S_OK);
  // Placed below the key that the table marks ForceRemove, so registering must delete it along
  // with the old key.
  ASSERT_EQ(reg::setValue(Root::ClassesRoot, "CLSID\\{C1}\\Stale", "", Value::string("old")), S_OK);
  ASSERT_EQ(reg::applyRegistration(table(), kReplacements, reg::Scope::Machine, true), S_OK);
  EXPECT_FALSE(reg::keyExists(Root::ClassesRoot, "CLSID\\{C1}\\Stale"));
  ASSERT_EQ(reg::applyRegistration(table(), kReplacements, reg::Scope::Machine, true), S_OK);  // twice is fine

  // With false as the last argument the same table is taken out again: the class and application
  // keys go, their NoRemove parents and the other class stay.
  ASSERT_EQ(reg::applyRegistration(table(), kReplacements, reg::Scope::Machine, false), S_OK);
  EXPECT_FALSE(reg::keyExists(Root::ClassesRoot, "CLSID\\{C1}"));
  EXPECT_FALSE(reg::keyExists(Root::ClassesRoot, "AppID\\{APP}"));
  EXPECT_TRUE(reg::keyExists(Root::ClassesRoot, "CLSID"));
  EXPECT_TRUE(reg::keyExists(Root::ClassesRoot, "CLSID\\{OTHER}"));
  EXPECT_TRUE(reg::keyExists(Root::ClassesRoot, "AppID"));
  // Unregistering what is not there succeeds.
  EXPECT_EQ(reg::applyRegistration(table(), kReplacements, reg::Scope::Machine, false), S_OK);
}

TEST_F(Registrar, PlainKeyStaysWhileOthersUseIt) {
  const std::vector<reg::RegKey> mine = {
      {"Shared.Key", KeyRule::Plain, {{"Mine", Value::string("1")}}, {{"Sub", KeyRule::Plain, {}, {}}}}};
  ASSERT_EQ(reg::applyRegistration(mine, {}, reg::Scope::Machine, true), S_OK);
  // A value the table doesn't know; it is what keeps the Plain key from being removed below.
  ASSERT_EQ(reg::setValue(Root::ClassesRoot, "Shared.Key", "Theirs", Value::string("2")), S_OK);
  ASSERT_EQ(reg::applyRegistration(mine, {}, reg::Scope::Machine, false), S_OK);
  EXPECT_TRUE(reg::keyExists(Root::ClassesRoot, "Shared.Key"));
  EXPECT_FALSE(reg::keyExists(Root::ClassesRoot, "Shared.Key\\Sub"));
  std::string text;
  // Unregistering still takes out its own value and its empty subkey, even though the key remains.
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "Shared.Key", "Mine", text), reg::kNotFound);
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "Shared.Key", "Theirs", text), S_OK);
}

TEST_F(Registrar, UserScopeIsSeenOverTheMachine) {
  ASSERT_EQ(reg::applyRegistration(table(), kReplacements, reg::Scope::Machine, true), S_OK);
  // Only the module path differs from the machine's registration, so the text read back tells
  // which scope answered.
  const reg::Replacements user = {{"MODULE", "/home/u/libtest.so"}, {"APPID", "{APP}"}};
  ASSERT_EQ(reg::applyRegistration(table(), user, reg::Scope::User, true), S_OK);
  std::string text;
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "CLSID\\{C1}\\InprocServer32", "", text), S_OK);
  EXPECT_EQ(text, "/home/u/libtest.so");
  ASSERT_EQ(reg::applyRegistration(table(), user, reg::Scope::User, false), S_OK);
  // With the user's keys gone, the classes view falls back to the machine's registration, which
  // was left untouched.
  EXPECT_EQ(reg::queryText(Root::ClassesRoot, "CLSID\\{C1}\\InprocServer32", "", text), S_OK);
  EXPECT_EQ(text, "/opt/lib/libtest.so");
}

// Registrations of one table by threads of several processes at once,
// round after round: each round ends with the files of one registration,
// and every registration succeeds (a ForceRemove key that another writer
// removed first is no failure).
TEST_F(Registrar, RegistrationsAtOnceEndAsOne) {
  constexpr int kProcesses = 4, kThreads = 2, kRounds = 5;
  // Registers both scopes and stops at the first failure, so S_OK means that both were written.
  const auto registerAll = [] {
    for (const reg::Scope scope : {reg::Scope::Machine, reg::Scope::User}) {
      const HRESULT hr = reg::applyRegistration(table(), kReplacements, scope, true);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  };
  ASSERT_EQ(registerAll(), S_OK);
  // The files after a single undisturbed registration are the pattern that each round must match.
  const auto once = registry_files::onDisk(root());
  // Guards against comparing with an incomplete snapshot: the user scope, written last, must be in
  // it. Key names are lower case on disk.
  ASSERT_EQ(once.count("HKCU/software/classes/clsid/{c1}/inprocserver32/%values"), 1u);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Each round starts from an empty root, so files of an earlier round can't hide one that is
    // missing.
    const std::filesystem::path fresh = base() / ("round" + std::to_string(round));
    ::setenv("ZRIX_REGISTRY_ROOT", fresh.c_str(), 1);
    // 4 processes with 2 threads each make 8 registrations at once, and each must report success.
    EXPECT_TRUE(everyProcessAndThread(kProcesses, kThreads, [&](int, int) { return registerAll() == S_OK; }));
    EXPECT_EQ(registry_files::onDisk(fresh), once);
  }
}

TEST_F(Registrar, FailureStopsAndIsAnswered) {
  // The token in the second key has no replacement, so that entry fails between two good ones.
  const std::vector<reg::RegKey> bad = {{"Good", KeyRule::Plain, {}, {}}, {"%NOPE%", KeyRule::Plain, {}, {}},
                                        {"After", KeyRule::Plain, {}, {}}};
  EXPECT_EQ(reg::applyRegistration(bad, {}, reg::Scope::Machine, true), E_INVALIDARG);
  // Entries are applied in order and not rolled back: the key before the failure stays, the one
  // after it is never reached.
  EXPECT_TRUE(reg::keyExists(Root::ClassesRoot, "Good"));
  EXPECT_FALSE(reg::keyExists(Root::ClassesRoot, "After"));
}

}  // namespace
