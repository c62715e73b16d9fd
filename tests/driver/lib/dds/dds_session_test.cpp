// Whole sessions through the instrument object with DDS control: the
// handshake and discovery at Initialize, channel reads and writes carried
// by configuration requests, Close and a second Initialize without a second
// handshake, a mixed session with a TRP host, and the counter back at zero
// once the driver object is gone.
#include <gtest/gtest.h>

#include <memory>

#include "driver/lib/dds/dds_fixture.h"
#include "instrument/imp_ohmlane.h"

namespace {

using namespace dds_test;

class DdsSession : public DdsTransportTest {
protected:
  void TearDown() override {
    driver.reset();
    DdsTransportTest::TearDown();
  }
  static std::string setup(int domain) {
    return "DriverSetup=DDSControl=true,DDSNetworkInterface=127.0.0.1,DDSDomainID=" + std::to_string(domain);
  }
  emulator::PqmChannel state(int n, const std::string& card, int channel) {
    return emu->http(host(n))->card(card).channels.at(static_cast<std::size_t>(channel));
  }
  // Initialize, with the driver's failure in the test's report.
  ::testing::AssertionResult open(const std::string& resource, int domain) {
    try {
      driver->Initialize(resource, false, false, setup(domain));
    } catch (const Haldor::ZRIXException& e) {
      return ::testing::AssertionFailure() << std::hex << e.code << " " << e.message;
    }
    return ::testing::AssertionSuccess();
  }
  int32_t count() {
    int32_t n = -1;
    driver->Channels->get_Count(&n);
    return n;
  }

  std::unique_ptr<ImpOhmlane> driver = std::make_unique<ImpOhmlane>();
};

TEST_F(DdsSession, InitializeUseCloseAndInitializeAgain) {
  INSIDE_NAMESPACE();
  serve(70, {5}, {{"slot1_1", "PQM-2104"}, {"slot2_1", "PQM-2105"}});
  const std::string resource = "TCPIP::" + host(5) + "::INSTR";
  ASSERT_TRUE(open(resource, 70));
  EXPECT_EQ(libZrixUtil::refcount.load(), 1);
  EXPECT_EQ(node().commandsSeen(host(5)), 1);
  const int32_t channels = count();
  EXPECT_GT(channels, 0);

  LibOhmlaneChannel& ch = *driver->Channels->get_Item("CH2");
  ch.put_Output(123.5);
  ch.put_Enabled(true);
  EXPECT_EQ(state(5, "slot1_1", 1).resistance, 123.5);
  EXPECT_EQ(state(5, "slot2_1", 1).resistance, 123.5);
  EXPECT_TRUE(state(5, "slot2_1", 1).enabled);
  emu->http(host(5))->editCard("slot2_1", [](emulator::PqmCard& c) { c.channels.at(1).resistance = 99.0; });
  double output = 0;
  ch.get_Output(&output);
  EXPECT_EQ(output, 99.0) << "the last card answers";
  bool enabled = false;
  ch.get_Enabled(&enabled);
  EXPECT_TRUE(enabled);

  ASSERT_EQ(driver->Close(), 0);
  ASSERT_TRUE(open(resource, 70));
  EXPECT_EQ(node().commandsSeen(host(5)), 1) << "no second handshake";
  EXPECT_EQ(count(), channels);
  EXPECT_EQ(libZrixUtil::refcount.load(), 1);
  driver.reset();
  EXPECT_EQ(libZrixUtil::refcount.load(), 0);
}

TEST_F(DdsSession, SlotListAndATrpHostInOneSession) {
  INSIDE_NAMESPACE();
  serve(71, {5}, {{"slot1_1", "PQM-2104"}, {"slot2_1", "PQM-2104"}});
  emulator::Emulator trp({emulator::Host(host(8), {3})});
  trp.start();
  const std::string resource = "TCPIP::" + host(5) + "::slot2_1::INSTR|TCPIP::" + host(8) + "::INSTR";
  ASSERT_TRUE(open(resource, 71));
  EXPECT_GT(count(), 0);
  LibOhmlaneChannel& ch = *driver->Channels->get_Item("CH1");
  ch.put_Output(42.0);
  EXPECT_EQ(state(5, "slot2_1", 0).resistance, 42.0);
  EXPECT_EQ(state(5, "slot1_1", 0).resistance, 0.0) << "not named in the slot list";
  EXPECT_EQ(trp.trp(host(8))->module(3).resistance, 42.0) << "the TRP module of the same session";
  EXPECT_EQ(driver->Close(), 0);
}

// A node whose DDS library describes its types (in a form of its own) is
// talked to as one that describes nothing.
TEST_F(DdsSession, NodeThatAnnouncesDescriptionsOfItsOwn) {
  INSIDE_NAMESPACE();
  serve(75, {5}, {{"slot1_1", "PQM-2104"}}, true);
  ASSERT_TRUE(open("TCPIP::" + host(5) + "::INSTR", 75));
  EXPECT_EQ(node().commandsSeen(host(5)), 1);
  EXPECT_EQ(count(), 4);
  LibOhmlaneChannel& ch = *driver->Channels->get_Item("CH3");
  ch.put_Output(1500.25);
  EXPECT_EQ(state(5, "slot1_1", 2).resistance, 1500.25);
  emu->http(host(5))->editCard("slot1_1", [](emulator::PqmCard& c) { c.channels.at(2).resistance = 68.0; });
  double output = 0;
  ch.get_Output(&output);
  EXPECT_EQ(output, 68.0);
  EXPECT_EQ(driver->Close(), 0);
}

TEST_F(DdsSession, HandshakeFailureFailsInitializeWithADriverError) {
  INSIDE_NAMESPACE();
  serve(72, {5});
  emulator::DdsHandshakeFault failure;
  failure.mode = emulator::DdsHandshakeFault::Failure;
  node().setHandshake(host(5), failure);
  try {
    driver->Initialize("TCPIP::" + host(5) + "::INSTR", false, false, setup(72));
    FAIL() << "opened";
  } catch (const Haldor::ZRIXException& e) {
    EXPECT_EQ(e.code, static_cast<int32_t>(0x80044000u));
    EXPECT_EQ(e.message, "An internal error has occurred: DDS Setup on 127.0.0.5 failed.");
  }
  bool open = true;
  driver->get_Initialized(&open);
  EXPECT_FALSE(open);
}

}  // namespace

namespace {

using namespace dds_test;

class DdsSessionErrors : public DdsSession {};

// What an operation of the instrument object answers for an instrument's
// error values over DDS: never a success.
TEST_F(DdsSessionErrors, RemoteErrorsReachTheCallerAsDriverErrors) {
  INSIDE_NAMESPACE();
  serve(73, {5});
  ASSERT_TRUE(open("TCPIP::" + host(5) + "::INSTR", 73));
  LibOhmlaneChannel& ch = *driver->Channels->get_Item("CH1");
  const struct {
    int32_t remote;
    int32_t code;
  } cases[] = {
      {404, static_cast<int32_t>(0x80047012u)},  // the property is not offered
      {500, static_cast<int32_t>(0x80044001u)},
      {0, static_cast<int32_t>(0x80044001u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    emulator::DdsRequestFaults f;
    f.error = Error{c.remote, "refused"};
    node().setFaults(host(5), f);
    try {
      ch.put_Output(5.0);
      ADD_FAILURE() << "succeeded";
    } catch (const Haldor::ZRIXException& e) {
      EXPECT_EQ(e.code, c.code) << e.message;
    }
  }
  node().setFaults(host(5), {});
  EXPECT_EQ(driver->Close(), 0);
}

}  // namespace

namespace {

using namespace dds_test;

class DdsSessionSilentHost : public DdsSession {};

TEST_F(DdsSessionSilentHost, OneSilentHostAmongThree) {
  INSIDE_NAMESPACE();
  serve(74, {5, 6, 7});
  emulator::DdsHandshakeFault silent;
  silent.mode = emulator::DdsHandshakeFault::Silent;
  node().setHandshake(host(6), silent);
  const std::string resource =
      "TCPIP::" + host(5) + "::INSTR|TCPIP::" + host(6) + "::INSTR|TCPIP::" + host(7) + "::INSTR";
  try {
    driver->Initialize(resource, false, false, setup(74));
    ADD_FAILURE() << "opened with a host that answers nothing";
  } catch (const Haldor::ZRIXException& e) {
    // Left out by the handshake, the host goes to TRP, where it has no
    // module either: the same failure as for a host that answers nothing
    // over HTTP.
    EXPECT_EQ(e.code, static_cast<int32_t>(0x80044051u));
    EXPECT_EQ(e.message, "No modules initialized.");
  }
  EXPECT_EQ(node().commandsSeen(host(6)), 1);
  EXPECT_EQ(node().requestsSeen(host(6)), 0) << "never asked after its silent handshake";
  EXPECT_GT(node().requestsSeen(host(7)), 0) << "the host after it was still looked at";
}

}  // namespace
