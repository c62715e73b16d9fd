// The instrument members through COM on emulated instruments: TRP modules
// and PQM cards over HTTP on loopback. Values reach the modules, failures
// come back with the instrument layer's code and "ZrixOhmlane: " and its
// text, and a driver released without Close lets its connections go.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "driver/lib/instrument/instrument_fixture.h"
#include "instrument/imp_ohmlane.h"
#include "server_fixture.h"

namespace {

using namespace server_test;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Opens drivers on emulated instruments and finds channels by position. The cases then compare
// what the COM members answer with the emulator's own state.
class OnEmulator : public ServerTest {
 protected:
  // Uses EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
  // value. A failed Initialize is therefore recorded, and the driver object is returned all the
  // same.
  zrix::ComPtr<IZrixOhmlane> open(const std::string& resource) {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    const HRESULT hr = driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE,
                                          zrix::Bstr("DriverSetup=tr3300timeout=2000").get());
    EXPECT_EQ(hr, S_OK) << takeError().description;
    return driver;
  }
  // Turns a one-based position into a name and looks the channel up by that name, so cases need
  // not know how channels are named. The name is also handed out if the caller passes a string for
  // it.
  static zrix::ComPtr<IZrixOhmlaneChannel> channelAt(IZrixOhmlane* driver, LONG index, std::string* name = nullptr) {
    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    EXPECT_EQ(driver->get_Channels(channels.put()), S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(channels->get_Name(index, &text), S_OK);
    if (name) *name = zrix::utf8FromBstr(text);
    zrix::ComPtr<IZrixOhmlaneChannel> channel;
    EXPECT_EQ(channels->get_Item(text, channel.put()), S_OK);
    // The caller owns the BSTR from get_Name. It is freed only here because get_Item still needs
    // it as the key.
    SysFreeString(text);
    return channel;
  }
};

TEST_F(OnEmulator, TrpModuleChannelsAndTrigger) {
  TrpModules modules({3, 5});
  zrix::ComPtr<IZrixOhmlane> driver = open(modules.resource());
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  ASSERT_EQ(driver->get_Channels(channels.put()), S_OK);
  LONG count = 0;
  ASSERT_EQ(channels->get_Count(&count), S_OK);
  // Each module gives one channel, so slots 3 and 5 make two, and position 1 is the module in slot
  // 3.
  EXPECT_EQ(count, 2);

  // The identity read from the modules at Initialize.
  zrix::ComPtr<IIviDriverIdentity> identity;
  ASSERT_EQ(driver->get_Identity(identity.put()), S_OK);
  BSTR model = nullptr;
  ASSERT_EQ(identity->get_InstrumentModel(&model), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(model), "tr3300-5500");
  SysFreeString(model);

  auto first = channelAt(driver.get(), 1);
  EXPECT_EQ(first->put_Output(4700.0), S_OK) << takeError().description;
  // Checked in the module itself; the getter alone could not show that the value left the driver.
  EXPECT_EQ(modules.server.module(3).resistance, 4700.0);
  double resistance = 0;
  EXPECT_EQ(first->get_Output(&resistance), S_OK);
  EXPECT_EQ(resistance, 4700.0);
  EXPECT_EQ(first->put_Enabled(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(modules.server.module(3).enabled);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  EXPECT_EQ(first->get_Enabled(&enabled), S_OK);
  EXPECT_EQ(enabled, VARIANT_TRUE);

  // Only the module in slot 5 reports a mask, so the driver's answer of 4 shows that it asks
  // beyond the first module.
  modules.server.updateModule(5, [](emulator::TrpModuleState& m) { m.overTemperatureMask = 4; });
  LONG mask = 0;
  EXPECT_EQ(driver->get_OverTemperature(&mask), S_OK);
  EXPECT_EQ(mask, 4);

  zrix::ComPtr<IZrixOhmlaneTrigger> trigger;
  ASSERT_EQ(driver->get_Trigger(trigger.put()), S_OK);
  EXPECT_EQ(trigger->put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerBPL2), S_OK) << takeError().description;
  ZrixOhmlaneBackplaneTriggerEnum line{};
  EXPECT_EQ(trigger->get_BackplaneOutput(&line), S_OK);
  EXPECT_EQ(line, ZrixOhmlaneBackplaneTriggerBPL2);
  EXPECT_EQ(driver->Close(), S_OK);
}

TEST_F(OnEmulator, PqmCardChannelsAndTemperature) {
  PqmCards cards({{"slot1_1", emulator::PqmCard("PQM-2104", 2)}});
  zrix::ComPtr<IZrixOhmlane> driver = open(cards.resource());
  std::string name;
  auto first = channelAt(driver.get(), 1, &name);
  EXPECT_EQ(first->put_Output(1234.5), S_OK) << takeError().description;
  // Position 1 in the driver is element 0 in the card's channel list.
  EXPECT_EQ(cards.host.card("slot1_1").channels.at(0).resistance, 1234.5);
  EXPECT_EQ(first->put_BusConnection(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(cards.host.card("slot1_1").channels.at(0).busConnected);
  VARIANT_BOOL connected = VARIANT_FALSE;
  EXPECT_EQ(first->get_BusConnection(&connected), S_OK);
  EXPECT_EQ(connected, VARIANT_TRUE);

  // Set after Initialize, so 31.5 can only come from a reading made when the member is called.
  cards.host.editCard("slot1_1", [](emulator::PqmCard& card) { card.temperature = 31.5; });
  zrix::ComPtr<IZrixOhmlaneTemperature> temperature;
  ASSERT_EQ(driver->get_Temperature(temperature.put()), S_OK);
  double celsius = 0;
  EXPECT_EQ(temperature->get_BoardTemperature(&celsius), S_OK) << takeError().description;
  EXPECT_DOUBLE_EQ(celsius, 31.5);

  zrix::ComPtr<IZrixOhmlanePlatform> platform;
  ASSERT_EQ(driver->get_Platform(platform.put()), S_OK);
  BSTR serial = nullptr;
  EXPECT_EQ(platform->get_SerialNumber(&serial), S_OK);
  // Searches for the card's serial number and does not compare the whole string, which may hold
  // more than that.
  EXPECT_NE(zrix::utf8FromBstr(serial).find("PQM000001"), std::string::npos) << zrix::utf8FromBstr(serial);
  SysFreeString(serial);
}

// A module status below zero is an error, above zero a warning: both come
// back as the instrument layer's code, with "ZrixOhmlane: " and its text as
// error information, and the out-value unwritten.
TEST_F(OnEmulator, InstrumentFailureCarriesItsCodeAndText) {
  // One status of each sign: -5 must arrive as a negative code, 7 as a positive one.
  for (const int32_t status : {-5, 7}) {
    TrpModules modules({3});
    emulator::TrpFault fault;
    fault.kind = emulator::TrpFault::Kind::Status;
    fault.slot = 3;
    fault.status = status;
    // What the instrument layer raises for this module status...
    ImpOhmlane direct;
    // Opened before the fault is added, so that the fault meets the channel read and not
    // Initialize.
    ASSERT_EQ(direct.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=2000"), 0);
    LibOhmlaneChannel* item = direct.Channels->get_Item(direct.Channels->get_Name(1));
    modules.server.addFault(fault);
    // Runs the read straight on the instrument layer and keeps the code and message it raises as
    // the reference for the COM member.
    const instrument_test::Failure expected = instrument_test::failureOf([&] {
      double value = 0;
      item->get_Output(&value);
    });
    // The fault and the direct session both have to go before the COM driver opens on the same
    // modules.
    modules.server.clearFaults();
    direct.Close();
    // Without a real failure here the comparison further down would pass on two successes.
    ASSERT_NE(expected.code, 0) << status;
    EXPECT_EQ(expected.code < 0, status < 0) << status;

    // ...is what the COM member answers.
    zrix::ComPtr<IZrixOhmlane> driver = open(modules.resource());
    auto channel = channelAt(driver.get(), 1);
    // Added again only after the channel was fetched, so that get_Output is the call that meets
    // it.
    modules.server.addFault(fault);
    double value = -1;
    EXPECT_EQ(channel->get_Output(&value), expected.code) << status;
    EXPECT_EQ(value, 0.0) << "reset by the entry, not written";
    const SeenError error = takeError();
    EXPECT_EQ(error.description, "ZrixOhmlane: " + expected.message) << status;
    modules.server.clearFaults();
    EXPECT_EQ(driver->Close(), S_OK);
  }
}

TEST_F(OnEmulator, ReleasedWithoutCloseClosesTheSession) {
  TrpModules modules({3, 5});
  {
    zrix::ComPtr<IZrixOhmlane> driver = open(modules.resource());
    // Declared after the driver and so destroyed before it; the order of release in this case
    // depends on the order of these two lines.
    auto channel = channelAt(driver.get(), 2);
    double value = 0;
    ASSERT_EQ(channel->get_Output(&value), S_OK);
    // Shows that there was a connection to lose, otherwise the later check for 0 would prove
    // nothing.
    EXPECT_GT(modules.server.stats().openConnections, 0u);
    // The channel goes first, then the driver: no Close.
  }
  // The server notices a closed connection on its own time, so the count is polled every 10 ms for
  // up to 5 seconds and checked once more after the loop.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (modules.server.stats().openConnections != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(modules.server.stats().openConnections, 0u);
  EXPECT_EQ(server().canUnloadNow(), S_OK);
}

TEST_F(OnEmulator, ChannelHeldLongerThanTheDriverStaysCallable) {
  TrpModules modules({3});
  // Declared outside the block so that it survives the driver reference released at the block's
  // end.
  zrix::ComPtr<IZrixOhmlaneChannel> held;
  {
    zrix::ComPtr<IZrixOhmlane> driver = open(modules.resource());
    held = channelAt(driver.get(), 1);
  }
  // The session is still open: the channel keeps its driver.
  double value = 0;
  // The value has to arrive in the module: a channel that merely answered without a live session
  // would not change it to 330.
  EXPECT_EQ(held->put_Output(330.0), S_OK) << takeError().description;
  EXPECT_EQ(modules.server.module(3).resistance, 330.0);
  EXPECT_EQ(held->get_Output(&value), S_OK);
  EXPECT_EQ(value, 330.0);
  // Letting the last channel go must take the driver and its session along, after which the server
  // holds no objects and can be unloaded.
  held = nullptr;
  EXPECT_EQ(server().canUnloadNow(), S_OK);
}

TEST_F(OnEmulator, SwitchedIntoSimulationIsClosedForRealAtClose) {
  TrpModules modules({3});
  zrix::ComPtr<IZrixOhmlane> driver = open(modules.resource());
  zrix::ComPtr<IIviDriverOperation> operation;
  ASSERT_EQ(driver->get_DriverOperation(operation.put()), S_OK);
  ASSERT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK) << takeError().description;
  // Switching to simulation does not drop the connection already open, so Close has to end it
  // although the driver is simulating by then.
  EXPECT_GT(modules.server.stats().openConnections, 0u);
  ASSERT_EQ(driver->Close(), S_OK);
  // Waits for the server to see the disconnect, with a limit of 5 seconds so that a connection
  // left open fails the case and does not hang it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (modules.server.stats().openConnections != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(modules.server.stats().openConnections, 0u);
}

}  // namespace
