// A session of many channels (an emulated PQM card of 640 over HTTP): a
// driver released without Close closes its session exactly when no client
// holds it or one of its channels, however the channel references come and
// go (on several threads, Close and Initialize among them), and
// IZrixOhmlaneChannels::get_Item finds channels by name as the collection
// matches names, also after the list of channels was made again.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "server_fixture.h"

namespace {

using namespace server_test;
using instrument_test::PqmCards;

constexpr unsigned kChannels = 640;
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701Du);
constexpr HRESULT kUnknownSelector = static_cast<HRESULT>(0x80047067u);

class ManyChannels : public ServerTest {
 protected:
  ManyChannels() : cards_({{"slot1_1", emulator::PqmCard("PQM-2104", kChannels)}}) {}

  zrix::ComPtr<IZrixOhmlane> open() {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    EXPECT_EQ(initialize(driver.get()), S_OK) << takeError().description;
    return driver;
  }
  HRESULT initialize(IZrixOhmlane* driver) {
    return driver->Initialize(zrix::Bstr(cards_.resource()).get(), VARIANT_FALSE, VARIANT_FALSE,
                              zrix::Bstr("Cache=false").get());
  }
  static zrix::ComPtr<IZrixOhmlaneChannel> item(IZrixOhmlane* driver, const std::string& name,
                                                HRESULT expected = S_OK) {
    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    EXPECT_EQ(driver->get_Channels(channels.put()), S_OK);
    zrix::ComPtr<IZrixOhmlaneChannel> channel;
    EXPECT_EQ(channels->get_Item(zrix::Bstr(name).get(), channel.put()), expected) << "'" << name << "'";
    return channel;
  }

  PqmCards cards_;
};

// What a client holds when it lets the driver go, and in which order it
// then lets the rest go: the session stays while any of it is held.
TEST_F(ManyChannels, ReleasedWithoutCloseClosesWhenNothingIsHeld) {
  struct Case {
    const char* what;
    std::vector<std::string> held;  // channels taken (a name twice: two references)
  };
  const Case cases[] = {
      {"nothing", {}},
      {"the last channel", {"CH640"}},
      {"one channel twice", {"CH7", "CH7"}},
      {"two channels, let go in turn", {"CH1", "CH640"}},
      {"three references of two channels", {"CH320", "CH2", "CH320"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<zrix::ComPtr<IZrixOhmlaneChannel>> held;
    {
      zrix::ComPtr<IZrixOhmlane> driver = open();
      for (const std::string& name : c.held) held.push_back(item(driver.get(), name));
      // A channel taken and let go again while the driver is held leaves
      // no trace.
      item(driver.get(), "CH3");
    }
    for (size_t i = 0; i < held.size(); ++i) {
      // The session is still open for every channel still held.
      EXPECT_EQ(server().canUnloadNow(), S_FALSE) << i;
      EXPECT_EQ(held[i]->put_Output(100.0 + static_cast<double>(i)), S_OK) << takeError().description;
      double value = 0;
      EXPECT_EQ(held.back()->get_Output(&value), S_OK);
      held[i] = nullptr;
    }
    EXPECT_EQ(server().canUnloadNow(), S_OK);
  }
}

// Threads take and let go references of channels (of the session open at
// the time, and of sessions closed since) while the session is closed and
// opened again; afterwards a driver let go with nothing held still closes
// its session: no reference was counted twice or not at all.
TEST_F(ManyChannels, ChannelReferencesRacingCloseAndInitializeAreCountedExactly) {
  zrix::ComPtr<IZrixOhmlane> driver = open();
  std::vector<zrix::ComPtr<IZrixOhmlaneChannel>> old{item(driver.get(), "CH1"), item(driver.get(), "CH640")};
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      CoInitializeEx(nullptr, 0);
      zrix::ComPtr<IZrixOhmlaneChannels> channels;
      driver->get_Channels(channels.put());
      const zrix::Bstr name(t == 0 ? "CH2" : "CH639");
      while (!stop) {
        zrix::ComPtr<IZrixOhmlaneChannel> current;
        const HRESULT hr = channels->get_Item(name.get(), current.put());
        if (hr != S_OK && hr != kNotInitialized) ++unexpected;
        for (int i = 0; i < 4; ++i) {
          zrix::ComPtr<IUnknown> again;
          old[static_cast<size_t>(t) % old.size()]->QueryInterface(IID_IUnknown, again.putVoid());
          if (current) current->QueryInterface(IID_IUnknown, again.putVoid());
        }
      }
      CoUninitialize();
    });
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(driver->Close(), S_OK);
    EXPECT_EQ(initialize(driver.get()), S_OK) << takeError().description;
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(unexpected.load(), 0);
  double value = 0;
  EXPECT_EQ(old.front()->get_Output(&value), kNotInitialized);
  old.clear();
  driver = nullptr;
  EXPECT_EQ(server().canUnloadNow(), S_OK);
}

// get_Item on 640 channels: names without regard to the case of their
// letters, white space at the ends trimmed; every other name fails with
// the collection's error and text.
TEST_F(ManyChannels, ItemFindsEveryChannelByName) {
  zrix::ComPtr<IZrixOhmlane> driver = open();
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  ASSERT_EQ(driver->get_Channels(channels.put()), S_OK);
  std::vector<zrix::ComPtr<IZrixOhmlaneChannel>> byIndex;
  for (LONG i = 1; i <= static_cast<LONG>(kChannels); ++i) {
    BSTR name = nullptr;
    ASSERT_EQ(channels->get_Name(i, &name), S_OK);
    EXPECT_EQ(zrix::utf8FromBstr(name), "CH" + std::to_string(i));
    zrix::ComPtr<IZrixOhmlaneChannel> channel;
    EXPECT_EQ(channels->get_Item(name, channel.put()), S_OK);
    SysFreeString(name);
    byIndex.push_back(channel);
  }
  const struct {
    const char* name;
    size_t index;  // 1-based; 0: unknown
  } cases[] = {{"CH640", 640}, {"ch640", 640}, {"Ch1", 1}, {" \tcH320 \r\n", 320}, {"CH64", 64},
               {"CH641", 0},   {"CH0", 0},     {"CH064", 0}, {"CH 1", 0},          {"", 0},
               {"CH1 0", 0},   {"ＣＨ1", 0}};
  for (const auto& c : cases) {
    zrix::ComPtr<IZrixOhmlaneChannel> channel = item(driver.get(), c.name, c.index ? S_OK : kUnknownSelector);
    if (c.index != 0) {
      EXPECT_EQ(channel.get(), byIndex[c.index - 1].get()) << c.name;
    } else {
      EXPECT_EQ(channel.get(), nullptr) << c.name;
      EXPECT_EQ(takeError().description, "ZrixOhmlane: Unknown physical repeated capability selector.") << c.name;
    }
  }

  // A new Initialize makes new channel objects, and finds those.
  ASSERT_EQ(driver->Close(), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannel> afterClose;
  EXPECT_EQ(channels->get_Item(zrix::Bstr("CH5").get(), afterClose.put()), kNotInitialized);
  ASSERT_EQ(initialize(driver.get()), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannel> fresh = item(driver.get(), "ch5");
  EXPECT_NE(fresh.get(), byIndex[4].get());
  EXPECT_EQ(fresh->put_Output(220.0), S_OK) << takeError().description;
  double value = 0;
  EXPECT_EQ(byIndex[4]->get_Output(&value), kNotInitialized);
  EXPECT_EQ(cards_.host.card("slot1_1").channels[4].resistance, 220.0);
}

}  // namespace
