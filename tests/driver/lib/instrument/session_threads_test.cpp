// One session used from two threads at once, as the COM layer allows (the
// driver object and each channel object lock separately): every reply stays
// correct and every call-log line whole. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "instrument/imp_ohmlane.h"
#include "errors/internal_exception.h"

namespace {

using emulator::PqmCard;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

TEST(SessionThreads, ChannelAndDriverCallsFromTwoThreadsStayCorrect) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 2)}, {"slot2_1", PqmCard("PQM-2104", 2)}});
  TrpModules modules({3, 5});
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false,
                              "DriverSetup=LogFile=" + log),
            0);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  int outputRounds = 0;
  int enableRounds = 0;

  // Resistance of CH1 on every module, and channel lookups.
  std::thread outputs([&] {
    try {
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        LibOhmlaneChannel* ch = driver.Channels->get_Item("CH1");
        const double set = 100.0 + i * 0.25;
        ch->put_Output(set);
        double read = -1;
        ch->get_Output(&read);
        if (read != set) ++wrong;
        ++outputRounds;
      }
    } catch (...) {
      ++failed;
    }
  });
  // Enable state of the same channel through the accessors, and driver-level
  // reads of the collection and the session flag.
  std::thread enables([&] {
    try {
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        LibOhmlaneChannel* ch = driver.Channels->Item.get("ch1");
        const bool set = i % 2 == 0;
        ch->Enabled.set(set);
        if (ch->Enabled.get() != set) ++wrong;
        int32_t count = 0;
        driver.Channels->get_Count(&count);
        if (count != 6 || driver.Channels->get_Name(5) != "CH201") ++wrong;
        if (!driver.Initialized.get()) ++wrong;
        ++enableRounds;
      }
    } catch (...) {
      ++failed;
    }
  });
  outputs.join();
  enables.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(outputRounds, 0);
  EXPECT_GT(enableRounds, 0);
  driver.Close();

  // Every line of the call log is one whole call line with its own
  // parameters.
  std::istringstream lines(session_test::readFile(log));
  std::string line;
  int calls = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(line.rfind("Function call:  ", 0), 0u) << line;
    const size_t name = line.find("  ", 16 + 24);
    ASSERT_NE(name, std::string::npos) << line;
    const std::string rest = line.substr(name + 2);
    if (rest.rfind("ImpOhmlaneChannels::get_Item    ", 0) == 0) {
      EXPECT_TRUE(rest == "ImpOhmlaneChannels::get_Item    ChannelName = CH1" ||
                  rest == "ImpOhmlaneChannels::get_Item    ChannelName = ch1")
          << line;
    } else if (rest.rfind("ImpZrixInherent::Initialize    ", 0) == 0) {
      EXPECT_NE(rest.find("resourceName = "), std::string::npos) << line;
    } else if (rest.rfind("ImpOhmlaneChannels::get_Name    ", 0) == 0) {
      EXPECT_EQ(rest, "ImpOhmlaneChannels::get_Name    index = 5");
    } else {
      EXPECT_EQ(rest.find(" = "), std::string::npos) << line;
    }
    ++calls;
  }
  EXPECT_GT(calls, outputRounds * 3 + enableRounds * 5);
}

// One thread closes and opens the session again and again while another
// keeps using a channel it looked up before: each call either works on the
// open session or is refused with 0x8004701D, and never touches a channel
// object that is gone.
TEST(SessionThreads, ChannelCallsWhileAnotherThreadReopensTheSession) {
  TrpModules modules({3, 5});
  const std::string resource = modules.resource();
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(resource, false, false, ""), 0);
  LibOhmlaneChannel* held = driver.Channels->get_Item("CH101");

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  std::atomic<int> wrong{0};
  std::atomic<int> worked{0};
  std::atomic<int> refused{0};
  std::thread reopen([&] {
    while (std::chrono::steady_clock::now() < until) {
      try {
        driver.Close();
        if (driver.Initialize(resource, false, false, "") != 0) ++wrong;
      } catch (...) {
        ++wrong;
      }
    }
  });
  std::thread calls([&] {
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      try {
        LibOhmlaneChannel* ch = i % 2 == 0 ? held : driver.Channels->get_Item("ch101");
        if (ch != held) ++wrong;  // the same index is the same object in every session
        const double set = 10.0 + i;
        ch->put_Output(set);
        double read = -1;
        ch->get_Output(&read);
        if (read != set) ++wrong;
        ++worked;
      } catch (const Haldor::ZRIXException& e) {
        if (e.code != static_cast<int32_t>(0x8004701Du)) ++wrong;
        ++refused;
      } catch (...) {
        ++wrong;
      }
    }
  });
  reopen.join();
  calls.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(worked.load() + refused.load(), 0);
  bool open = false;
  driver.get_Initialized(&open);
  EXPECT_TRUE(open);
  driver.Close();
}

// Two driver objects, each on its own thread with its own instruments,
// share nothing but the process: their sessions open, work and close side
// by side with every reply correct.
TEST(SessionThreads, TwoSessionsOnTwoThreadsStayApart) {
  struct Installation {
    PqmCards cards{{{"slot1_1", PqmCard("PQM-2104", 1)}}};
    TrpModules modules{{3}};
  };
  Installation first;
  Installation second;
  std::atomic<int> wrong{0};
  auto work = [&](Installation& installation, double base) {
    try {
      const std::string resource = joinResources({installation.cards.resource(), installation.modules.resource()});
      for (int round = 0; round < 5; ++round) {
        ImpOhmlane driver;
        if (driver.Initialize(resource, false, false, "") != 0) ++wrong;
        LibOhmlaneChannel* ch = driver.Channels->get_Item("CH1");
        for (int i = 0; i < 20; ++i) {
          const double set = base + round * 100 + i;
          ch->put_Output(set);
          double read = -1;
          ch->get_Output(&read);
          if (read != set) ++wrong;
        }
        driver.Close();
      }
    } catch (...) {
      ++wrong;
    }
  };
  std::thread a(work, std::ref(first), 1000.0);
  std::thread b(work, std::ref(second), 5000.0);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(first.modules.server.module(3).resistance, 1000.0 + 400 + 19);
  EXPECT_EQ(second.modules.server.module(3).resistance, 5000.0 + 400 + 19);
}

}  // namespace
