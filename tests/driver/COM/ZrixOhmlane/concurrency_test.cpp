// One session used from several threads: channel members, driver members
// and Close with Initialize run at once. They take the session's one lock,
// so the call-context stack, the caches and the trace stay whole and a
// channel never reaches a driver that is gone (the TSan job runs this).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace {

using namespace server_test;

constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701Du);

HRESULT initialize(IZrixOhmlane* driver) {
  return driver->Initialize(zrix::Bstr("x").get(), VARIANT_FALSE, VARIANT_FALSE,
                            zrix::Bstr("Simulate=true, DriverSetup=Model=PQM-2104").get());
}

zrix::ComPtr<IZrixOhmlaneChannel> channelNamed(IZrixOhmlane* driver, const char* name) {
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  EXPECT_EQ(driver->get_Channels(channels.put()), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
  EXPECT_EQ(channels->get_Item(zrix::Bstr(name).get(), channel.put()), S_OK);
  return channel;
}

TEST_F(ServerTest, DriverAndChannelMembersOnTwoThreadsWithClose) {
  zrix::ComPtr<IZrixOhmlane> driver = create();
  ASSERT_EQ(initialize(driver.get()), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannel> channel = channelNamed(driver.get(), "CH2");
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};

  std::thread channelThread([&] {
    CoInitializeEx(nullptr, 0);
    for (int i = 0; i < 2000; ++i) {
      double value = 0;
      const HRESULT put = channel->put_Output(static_cast<double>(i));
      const HRESULT get = channel->get_Output(&value);
      if ((put != S_OK && put != kNotInitialized) || (get != S_OK && get != kNotInitialized)) ++unexpected;
    }
    CoUninitialize();
  });
  std::thread driverThread([&] {
    CoInitializeEx(nullptr, 0);
    zrix::ComPtr<IZrixOhmlaneTrigger> trigger;
    driver->get_Trigger(trigger.put());
    while (!stop) {
      LONG mask = 0;
      const HRESULT hr = driver->get_OverTemperature(&mask);
      if (hr != S_OK && hr != kNotInitialized) ++unexpected;
      trigger->put_OutputSource(ZrixOhmlaneOutputSourceAny);
    }
    CoUninitialize();
  });
  // Close and Initialize again while both run.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(driver->Close(), S_OK);
    EXPECT_EQ(initialize(driver.get()), S_OK);
  }
  channelThread.join();
  stop = true;
  driverThread.join();
  EXPECT_EQ(unexpected.load(), 0);
  // The old channel stays detached; the session goes with the driver.
  double value = 0;
  EXPECT_EQ(channel->get_Output(&value), kNotInitialized);
}

TEST_F(ServerTest, LastReleaseRacesAChannelCall) {
  for (int round = 0; round < 20; ++round) {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    ASSERT_EQ(initialize(driver.get()), S_OK);
    zrix::ComPtr<IZrixOhmlaneChannel> channel = channelNamed(driver.get(), "CH1");
    std::thread caller([&] {
      for (int i = 0; i < 200; ++i) {
        double value = 0;
        const HRESULT hr = channel->get_Output(&value);
        EXPECT_TRUE(hr == S_OK || hr == kNotInitialized);
      }
    });
    ASSERT_EQ(driver->Close(), S_OK);
    driver = nullptr;  // the last outside reference of the driver
    caller.join();
    channel = nullptr;
    EXPECT_EQ(server().canUnloadNow(), S_OK);
  }
}

// The last outside reference of the driver and the last of a channel let
// go on two threads at the same moment, without Close: one of the two
// releases finds the session abandoned and closes it, whichever order
// their checks and counts run in, so the driver and its session go.
TEST_F(ServerTest, LastDriverAndChannelReleasedAtOnceCloseTheSession) {
  constexpr int kRounds = 2000;
  constexpr int kStop = -2;
  std::atomic<int> ready{0};
  std::atomic<int> round{-1};
  zrix::ComPtr<IZrixOhmlane> driver;
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
  // Both threads wait for the round, then let their reference go at once.
  auto releaser = [&](auto& reference) {
    return std::thread([&] {
      CoInitializeEx(nullptr, 0);
      for (int r = 0;; ++r) {
        int now = round.load();
        for (; now != r && now != kStop; now = round.load()) std::this_thread::yield();
        if (now == kStop) break;
        ++ready;
        while (ready.load() < 2) {
        }
        reference = nullptr;
        ++ready;
      }
      CoUninitialize();
    });
  };
  std::thread first = releaser(driver);
  std::thread second = releaser(channel);
  int stillLoaded = 0;
  for (int r = 0; r < kRounds; ++r) {
    driver = create();
    if (initialize(driver.get()) != S_OK) {
      ADD_FAILURE() << "Initialize, round " << r;
      break;
    }
    channel = channelNamed(driver.get(), "CH1");
    ready = 0;
    round = r;
    while (ready.load() < 4) std::this_thread::yield();
    stillLoaded += server().canUnloadNow() != S_OK;
  }
  round = kStop;
  first.join();
  second.join();
  driver = nullptr;
  EXPECT_EQ(stillLoaded, 0) << "rounds whose session stayed open with nothing held";
}

}  // namespace
