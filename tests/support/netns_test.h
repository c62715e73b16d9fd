#pragma once
// A test fixture whose cases each run inside a private network namespace
// with only loopback up (netns-run beside this file), so DDS discovery
// never leaves the machine and cases run side by side. Outside a namespace
// the case starts this program again, inside one, for itself alone, and
// reports the child's outcome; the body then returns at once:
//
//   TEST_F(MyNetnsTest, Case) {
//     INSIDE_NAMESPACE();
//     ...
//   }
//
// Where no namespace can be made the case is skipped, saying so. Fast DDS
// delivers between participants of one process without the transport
// unless told otherwise: the fixture switches that off, so the tests speak
// UDP like two processes would.
#include <fastrtps/xmlparser/XMLProfileManager.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class NetnsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    eprosima::fastrtps::LibrarySettingsAttributes settings;
    settings.intraprocess_delivery = eprosima::fastrtps::INTRAPROCESS_OFF;
    eprosima::fastrtps::xmlparser::XMLProfileManager::library_settings(settings);
  }

  void SetUp() override {
    if (std::getenv("OHMLANE_NETNS") != nullptr) return;
    if (std::getenv("OHMLANE_NETNS_CHILD") != nullptr) GTEST_SKIP() << kNoNamespace;
    delegated_ = true;
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string runner = __FILE__;
    runner = runner.substr(0, runner.rfind('/') + 1) + "netns-run";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Fast DDS 2.9.1 deletes its readers with a sized delete of the wrong
    // size; AddressSanitizer builds let that library fault pass.
    const std::string command =
        std::string("OHMLANE_NETNS_CHILD=1 ASAN_OPTIONS=\"$ASAN_OPTIONS:new_delete_type_mismatch=0\" '") + runner +
        "' '" + self + "' --gtest_filter=" + info->test_suite_name() + "." + info->name() + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, child)) output.append(buffer, got);
    const int status = pclose(child);
    if (status == 0 && output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << kNoNamespace;
    ASSERT_EQ(status, 0) << output;
  }

  bool delegated_ = false;
  static constexpr const char* kNoNamespace = "needs a private network namespace (unshare -n is not permitted here)";
};

#define INSIDE_NAMESPACE() \
  if (delegated_) return
