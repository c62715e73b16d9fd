#pragma once
// A driver object whose sessions keep a call log in a private folder, for
// the tests that check log lines, with the node ids of the open session.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "comm/client_manager.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "instrument/imp_ohmlane.h"

namespace instrument_test {

// The text that a getter of the object gives; the call must succeed.
template <class Object>
std::string textOf(Object& object, int32_t (Object::*getter)(std::string&)) {
  std::string value;
  EXPECT_EQ((object.*getter)(value), 0);
  return value;
}

// From now on the modules of the given slots reply with the given status
// words (slot, status); faults and commands seen so far are forgotten.
inline void replyWithStatuses(TrpModules& modules, const std::vector<std::pair<int, int32_t>>& statuses) {
  modules.server.clearFaults();
  modules.server.clearCommands();
  for (const auto& [slot, status] : statuses) {
    emulator::TrpFault f;
    f.kind = emulator::TrpFault::Kind::Status;
    f.slot = slot;
    f.status = status;
    modules.server.addFault(f);
  }
}

class LoggedSession {
 public:
  ~LoggedSession() {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }

  // Opens the session with the call log and a short TRP time-out; any
  // further DriverSetup keys follow.
  void open(const std::string& resource, const std::string& driverSetup = "") {
    std::string setup = "LogFile=" + log + ",tr3300timeout=1000";
    if (!driverSetup.empty()) setup += "," + driverSetup;
    ASSERT_EQ(driver.Initialize(resource, false, false, "DriverSetup=" + setup), 0);
  }

  std::string logText() const { return session_test::readFile(log); }

  // The decimal node id of a node of the open session.
  std::string id(const std::string& node) { return std::to_string(driver.getClientManager()->nodeInfo.at(node).id); }

  session_test::TempDir dir;
  std::string log = dir.file("calls.log");
  ImpOhmlane driver;
};

}  // namespace instrument_test
