// The server's registration as installers run it: several zrix-regsvr at
// once, a key folder that is a link, and a damaged registry that a session
// reads at Initialize.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "server_fixture.h"
#include "support/registry_files.h"

namespace {

using namespace server_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kModule = fs::canonical(ZRIX_OHMLANE_SERVER).string();
const std::string kClassKey = "software/classes/clsid/{cce7d20b-de58-4ef5-af30-e56f184c2fea}";

// Eight installers registering the server at once, round after round, all
// succeed and leave the registry exactly as one registration does, per user
// and machine-wide.
TEST_F(ServerTest, EightInstallersAtOnceEndWithTheRegistryOfOne) {
  constexpr int kInstallers = 8, kRounds = 3;
  const struct {
    const char* option;
    const char* hive;
    const char* entry;
    const char* whom;
  } scopes[] = {{"--user", "HKCU", "DllInstall", "for this user"}, {"", "HKLM", "DllRegisterServer", "machine-wide"}};
  for (const auto& scope : scopes) {
    SCOPED_TRACE(scope.option);
    std::vector<std::string> argv = {ZRIX_REGSVR};
    if (*scope.option) argv.emplace_back(scope.option);
    argv.push_back(kModule);
    const auto succeeded = [&](const fs::path& root) {
      return "zrix-regsvr: registered " + kModule + " " + scope.whom + " (" + scope.entry + "), in " +
             (root / scope.hive).string() + "\n";
    };

    const fs::path single = base_ / (std::string("single") + scope.option);
    ::setenv("ZRIX_REGISTRY_ROOT", single.c_str(), 1);
    const auto one = registry_files::runTogether(argv, 1);
    ASSERT_EQ(one[0].output, succeeded(single));
    const auto expected = registry_files::onDisk(single);
    EXPECT_EQ(expected.at(std::string(scope.hive) + "/" + kClassKey + "/inprocserver32/%values"),
              "key :InprocServer32\nsz : :" + kModule + "\nsz :ThreadingModel :Both\n");
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      const fs::path fresh = base_ / ("round" + std::to_string(round) + scope.option);
      ::setenv("ZRIX_REGISTRY_ROOT", fresh.c_str(), 1);
      for (const auto& run : registry_files::runTogether(argv, kInstallers)) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, succeeded(fresh));
      }
      EXPECT_EQ(registry_files::onDisk(fresh), expected);
    }
  }
}

// A key folder that is a link: the installation fails with ERROR_BADKEY,
// writes nothing through the link and takes back what it wrote.
TEST_F(ServerTest, InstallationThroughALinkedKeyFolderFails) {
  const fs::path outside = base_ / "outside";
  const fs::path classes = base_ / "HKCU" / "software" / "classes";
  fs::create_directories(outside);
  fs::create_directories(classes);
  fs::create_directory_symlink(outside, classes / "clsid");
  const auto run = registry_files::runTogether({ZRIX_REGSVR, "--user", kModule}, 1)[0];
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "zrix-regsvr: registering " + kModule + " for this user failed: DllInstall returned 0x800703F2\n");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(registry_files::onDisk(base_ / "HKCU"), (std::map<std::string, std::string>{
                                                        {"software", "<dir>"},
                                                        {"software/classes", "<dir>"},
                                                        {"software/classes/appid", "<dir>"},
                                                        {"software/classes/appid/%values", "key :AppID\n"},
                                                        {"software/classes/clsid", "-> " + outside.string()},
                                                    }));
}

// The registry values a session reads at Initialize (the configuration
// store's location, the IVI root folder) stored as a FIFO or as a file of
// 1.5 GB: Initialize neither waits nor reads them, and succeeds as without.
TEST_F(ServerTest, InitializeNeitherWaitsOnNorReadsBrokenRegistryFiles) {
  const fs::path ivi = base_ / "HKLM" / "software" / "ivi";
  const struct {
    const char* what;
    void (*make)(const fs::path&);
  } damages[] = {
      {"FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }},
      {"1.5 GB",
       [](const fs::path& at) {
         std::ofstream(at) << "key :IVI\n";
         fs::resize_file(at, 1'500'000'000);  // sparse
       }},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.what);
    fs::remove_all(base_ / "HKLM");
    fs::create_directories(ivi / "configstore");
    damage.make(ivi / "%values");
    damage.make(ivi / "configstore" / "%values");
    zrix::ComPtr<IZrixOhmlane> driver = create();
    const std::string options = "Simulate=true, DriverSetup=Trace=true, TraceName=" + (base_ / "trace.xml").string();
    const auto start = Clock::now();
    const HRESULT hr = registry_files::unblockingFifos(
        [&] {
          CoInitializeEx(nullptr, 0);
          const HRESULT result = driver->Initialize(zrix::Bstr("TCPIP::127.0.0.1::INSTR").get(), VARIANT_FALSE,
                                                    VARIANT_FALSE, zrix::Bstr(options).get());
          CoUninitialize();
          return result;
        },
        {ivi / "%values", ivi / "configstore" / "%values"}, std::chrono::seconds(10));
    EXPECT_EQ(hr, S_OK) << takeError().description;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(driver->Close(), S_OK);
  }
}

}  // namespace
