// The module: class objects, unloading, and registration into a temporary
// registry root, machine-wide and per user.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "server_fixture.h"

namespace {

using namespace server_test;
namespace reg = zrix::registry;

// The test compares these ids as text, inside both key paths and value data, so braces and letter
// case have to match what the registry dump yields.
const std::string kDriverClsid = "{CCE7D20B-DE58-4EF5-AF30-E56F184C2FEA}";
const std::string kChannelClsid = "{8E9094CD-97C1-4C7D-B7A1-C8B08D26AFF5}";
const std::string kAppId = "{A0B266BB-6E5C-45B8-A329-7278F781FA2B}";
const std::string kLibId = "{B074927F-5E86-4889-B063-154AF69CD453}";

// Lists what one class's registration leaves, in the notation of dumpTree: a bare path is a key,
// "path|name=data" is a value, and "@" stands for the default value. With progId
// "ZrixOhmlane.Channel" the CurVer line becomes
// "ZrixOhmlane.Channel\CurVer|@=ZrixOhmlane.Channel.1". The order here is free, since expectedKeys
// sorts the result. The module path goes through canonical, which resolves links and throws if the
// file is absent.
std::vector<std::string> classKeys(const std::string& clsid, const std::string& progId, const std::string& text) {
  const std::string c = "CLSID\\" + clsid;
  return {progId + ".1",
          progId + ".1|@=" + text,
          progId + ".1\\CLSID",
          progId + ".1\\CLSID|@=" + clsid,
          progId,
          progId + "|@=" + text,
          progId + "\\CLSID",
          progId + "\\CLSID|@=" + clsid,
          progId + "\\CurVer",
          progId + "\\CurVer|@=" + progId + ".1",
          c,
          c + "|@=" + text,
          c + "|AppID=" + kAppId,
          c + "\\ProgID",
          c + "\\ProgID|@=" + progId + ".1",
          c + "\\VersionIndependentProgID",
          c + "\\VersionIndependentProgID|@=" + progId,
          c + "\\InprocServer32",
          c + "\\InprocServer32|@=" + std::filesystem::canonical(ZRIX_OHMLANE_SERVER).string(),
          c + "\\InprocServer32|ThreadingModel=Both",
          c + "\\TypeLib",
          c + "\\TypeLib|@=" + kLibId};
}

// The keys of the three scripts as the registry holds them under `classes`.
std::vector<std::string> scriptKeys(reg::Root root, const std::string& classes) {
  std::vector<std::string> seen;
  // The starting points are the two AppID keys and, for each of the two classes, the versioned
  // ProgID, the plain ProgID and the CLSID. TypeLib and Interface keys lie outside this list, so
  // tests that care about them check them separately. Unrelated classes under CLSID don't disturb
  // the result either.
  for (const std::string& key :
       {std::string("AppID\\") + kAppId, std::string("AppID\\ZrixOhmlane.dll"), std::string("ZrixOhmlane.ZrixOhmlane.1"),
        std::string("ZrixOhmlane.ZrixOhmlane"), "CLSID\\" + kDriverClsid, std::string("ZrixOhmlane.Channel.1"),
        std::string("ZrixOhmlane.Channel"), "CLSID\\" + kChannelClsid}) {
    // The full path is walked but entries are reported under the short key, so dumps of both hives
    // compare with the same expected list. An absent key adds nothing, which the tests for an
    // empty result rely on.
    dumpTree(root, classes + key, key, seen);
  }
  // Sorted because the walk's order differs from that of the expected list. Duplicates stay, so an
  // entry reported twice breaks the equality.
  std::sort(seen.begin(), seen.end());
  return seen;
}

// Gives 48 strings: 4 for the AppID keys and 22 for each of the two classes.
std::vector<std::string> expectedKeys() {
  std::vector<std::string> keys = {"AppID\\" + kAppId, "AppID\\" + kAppId + "|@=ZrixOhmlaneLib",
                                   "AppID\\ZrixOhmlane.dll", "AppID\\ZrixOhmlane.dll|AppID=" + kAppId};
  for (const auto& k : classKeys(kDriverClsid, "ZrixOhmlane.ZrixOhmlane", "ZrixOhmlane Class")) keys.push_back(k);
  for (const auto& k : classKeys(kChannelClsid, "ZrixOhmlane.Channel", "ZrixOhmlaneChannel Class")) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Serves CurrentUser as well as LocalMachine, as the root argument picks the hive. The trailing
// backslash lets key names be appended directly.
const std::string kMachineClasses = "Software\\Classes\\";

// Comparing whole sorted lists makes a surplus entry fail as surely as a missing one, including
// anything the second registration might add.
TEST_F(ServerTest, RegistersExactlyTheScriptsMachineWideAndTwiceInARow) {
  ASSERT_EQ(server().registerServer(), S_OK);
  ASSERT_EQ(server().registerServer(), S_OK);
  EXPECT_EQ(scriptKeys(reg::Root::LocalMachine, kMachineClasses), expectedKeys());
  EXPECT_TRUE(reg::keyExists(reg::Root::LocalMachine, kMachineClasses + "TypeLib\\" + kLibId + "\\4.3"));
  EXPECT_TRUE(reg::keyExists(reg::Root::LocalMachine,
                             kMachineClasses + "Interface\\{0DD0119A-4904-4E9C-A5B5-18E41D3CEAB7}"));
  EXPECT_TRUE(scriptKeys(reg::Root::CurrentUser, kMachineClasses).empty());
}

TEST_F(ServerTest, ForceRemoveRewritesTheClassKeyFromScratch) {
  ASSERT_EQ(server().registerServer(), S_OK);
  // A subkey no script writes, planted inside the driver's class key, can only vanish if
  // registering again deletes that key before writing it.
  const std::string stale = kMachineClasses + "CLSID\\" + kDriverClsid + "\\Stale";
  ASSERT_EQ(reg::createKey(reg::Root::LocalMachine, stale), S_OK);
  ASSERT_EQ(server().registerServer(), S_OK);
  EXPECT_FALSE(reg::keyExists(reg::Root::LocalMachine, stale));
}

TEST_F(ServerTest, UnregisterKeepsTheNoRemoveParents) {
  ASSERT_EQ(server().registerServer(), S_OK);
  // A foreign class gives the CLSID parent a child the server doesn't own. The parent has to
  // survive, as does AppID, which gets no such child.
  ASSERT_EQ(reg::createKey(reg::Root::LocalMachine, kMachineClasses + "CLSID\\{00000000-1111-2222-3333-444444444444}"),
            S_OK);
  ASSERT_EQ(server().unregisterServer(), S_OK);
  EXPECT_TRUE(scriptKeys(reg::Root::LocalMachine, kMachineClasses).empty());
  EXPECT_TRUE(reg::keyExists(reg::Root::LocalMachine, kMachineClasses + "CLSID"));
  EXPECT_TRUE(reg::keyExists(reg::Root::LocalMachine, kMachineClasses + "AppID"));
  EXPECT_FALSE(reg::keyExists(reg::Root::LocalMachine, kMachineClasses + "TypeLib\\" + kLibId));
}

// The first argument of install chooses between installing (1) and uninstalling (0). Installing
// with "USER" and uninstalling with "user" shows that letter case doesn't matter.
TEST_F(ServerTest, InstallUserUpperCaseRegistersForTheUserOnly) {
  ASSERT_EQ(server().install(1, u"USER"), S_OK);
  EXPECT_EQ(scriptKeys(reg::Root::CurrentUser, kMachineClasses), expectedKeys());
  EXPECT_TRUE(reg::keyExists(reg::Root::CurrentUser, kMachineClasses + "TypeLib\\" + kLibId + "\\4.3"));
  EXPECT_TRUE(scriptKeys(reg::Root::LocalMachine, kMachineClasses).empty());
  ASSERT_EQ(server().install(0, u"user"), S_OK);
  EXPECT_TRUE(scriptKeys(reg::Root::CurrentUser, kMachineClasses).empty());
  EXPECT_FALSE(reg::keyExists(reg::Root::CurrentUser, kMachineClasses + "TypeLib\\" + kLibId));
}

// Each call registers where it says: a per-user installation leaves the
// process's later machine-wide registration machine-wide, and the other way
// round.
TEST_F(ServerTest, PerUserInstallationHoldsForItsCallOnly) {
  ASSERT_EQ(server().install(1, u"user"), S_OK);
  ASSERT_EQ(server().registerServer(), S_OK);
  EXPECT_EQ(scriptKeys(reg::Root::LocalMachine, kMachineClasses), expectedKeys());
  EXPECT_EQ(scriptKeys(reg::Root::CurrentUser, kMachineClasses), expectedKeys());
  // With both hives filled, removing the machine-wide registration must leave the user's entries
  // complete.
  ASSERT_EQ(server().unregisterServer(), S_OK);
  EXPECT_TRUE(scriptKeys(reg::Root::LocalMachine, kMachineClasses).empty());
  EXPECT_EQ(scriptKeys(reg::Root::CurrentUser, kMachineClasses), expectedKeys());
  ASSERT_EQ(server().install(0, u"User"), S_OK);
  EXPECT_TRUE(scriptKeys(reg::Root::CurrentUser, kMachineClasses).empty());
}

// "users" merely begins with "user", so it must not count as the per-user option; the installation
// goes to the machine hive.
TEST_F(ServerTest, InstallUsersRegistersMachineWide) {
  ASSERT_EQ(server().install(1, u"users"), S_OK);
  EXPECT_EQ(scriptKeys(reg::Root::LocalMachine, kMachineClasses), expectedKeys());
  EXPECT_TRUE(scriptKeys(reg::Root::CurrentUser, kMachineClasses).empty());
  // Uninstall with no command line is DllUnregisterServer.
  ASSERT_EQ(server().install(0, nullptr), S_OK);
  EXPECT_TRUE(scriptKeys(reg::Root::LocalMachine, kMachineClasses).empty());
}

TEST_F(ServerTest, RegistrationRestoresTheCallersLocale) {
  SetThreadLocale(0x0407);
  ASSERT_EQ(server().registerServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  ASSERT_EQ(server().unregisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
}

TEST_F(ServerTest, ClassObjectCases) {
  // Starts as a non-null value, so the null check below proves that the failing call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(server().getClassObject(CLSID_ZrixOhmlaneChannel, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, nullptr), E_POINTER);
  zrix::ComPtr<IClassFactory> first, second;
  ASSERT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(first.put())), S_OK);
  ASSERT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IUnknown, reinterpret_cast<void**>(second.put())), S_OK);
  // One cached factory.
  EXPECT_EQ(static_cast<IUnknown*>(first.get()), static_cast<IUnknown*>(second.get()));
  EXPECT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IZrixOhmlane, &out), E_NOINTERFACE);
}

TEST_F(ServerTest, CanUnloadOnlyWithoutObjectsOrServerLocks) {
  EXPECT_EQ(server().canUnloadNow(), S_OK);
  {
    // The inner block releases the driver before the next check; held any longer, it would keep
    // the answer at S_FALSE.
    zrix::ComPtr<IZrixOhmlane> driver = create();
    ASSERT_TRUE(driver);
    EXPECT_EQ(server().canUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(server().canUnloadNow(), S_OK);
  zrix::ComPtr<IClassFactory> factory;
  ASSERT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(factory.put())),
            S_OK);
  factory->LockServer(1);
  EXPECT_EQ(server().canUnloadNow(), S_FALSE);
  factory->LockServer(0);
  // The factory is still referenced here, so holding a class object alone doesn't keep the module
  // loaded; only the lock did.
  EXPECT_EQ(server().canUnloadNow(), S_OK);
}

TEST_F(ServerTest, CreatedByProgIdThroughTheRegistry) {
  zrix::ComPtr<IZrixOhmlane> driver = createRegistered();
  ASSERT_TRUE(driver);
  // Preset to the opposite of the expected answer, so the call must have written the value.
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(driver->get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);
}

}  // namespace

namespace {

using namespace server_test;

// A registry that cannot be written: the first failure is returned as it is,
// and a failed installation leaves nothing behind.
TEST_F(ServerTest, FailedRegistrationIsReturnedAndUndone) {
  const std::filesystem::path blocked = base_ / "blocked";
  // The hive's CLSID key is a file where the registry keeps a folder: the
  // AppID script goes in, the first class script fails.
  std::filesystem::create_directories(blocked / "HKLM" / "software" / "classes");
  { std::ofstream(blocked / "HKLM" / "software" / "classes" / "clsid") << "not a key"; }
  ::setenv("ZRIX_REGISTRY_ROOT", blocked.c_str(), 1);
  // ERROR_BADKEY: the key's path is no folder of the hive.
  const HRESULT hr = server().install(1, nullptr);
  // ERROR_BADKEY is 1010, or 0x3F2, which as an HRESULT becomes 0x80070000 + 0x3F2 = 0x800703F2.
  EXPECT_EQ(hr, static_cast<HRESULT>(0x800703F2));
  EXPECT_EQ(server().registerServer(), hr);
  // Unlike install, a failing registerServer leaves the AppID script's keys in place. That gives
  // the next install something to remove, so the final check can't pass merely because the key was
  // never there.
  EXPECT_TRUE(zrix::registry::keyExists(zrix::registry::Root::LocalMachine, "Software\\Classes\\AppID\\" + kAppId));
  // What the failed installation wrote went again.
  ASSERT_EQ(server().install(1, nullptr), hr);
  EXPECT_FALSE(zrix::registry::keyExists(zrix::registry::Root::LocalMachine, "Software\\Classes\\AppID\\" + kAppId));
}

}  // namespace
