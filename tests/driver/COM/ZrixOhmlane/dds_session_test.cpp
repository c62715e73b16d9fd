// Whole sessions with DDS control through the COM driver object and the C
// API, against the emulator's DDS node inside the case's private network
// namespace: Initialize, a channel's output written to the card and read
// back, a failure of the node reaching the caller as a driver code with
// "ZrixOhmlane: " and its text, Close, and the participant gone with the
// driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ZrixOhmlane.h"
#include "capi_loader.h"
#include "driver/lib/dds/dds_fixture.h"
#include "refcount/refcount.h"
#include "server_fixture.h"

namespace {

using namespace dds_test;
using capi_test::errorOf;

// What the COM members return when the node refuses a request. The C API turns the same failure
// into VI_ERROR_GENERIC, but both pass on the text in kRefused.
constexpr HRESULT kNetworkError = static_cast<HRESULT>(0x80044001u);
// The words "refused" and the 500 in brackets come from the error that failRequests() plants;
// change the two together.
constexpr const char* kRefused = "ZrixOhmlane: A network error has occurred: refused (500).";

// Adds to the DDS fixture what a driver object needs: COM initialized on the test thread and a
// registry root in a temporary folder of its own. The base is set up first and torn down last, so
// the emulator outlives both.
class DdsServerSession : public DdsTransportTest {
 protected:
  void SetUp() override {
    DdsTransportTest::SetUp();
    // When the base has delegated or skipped the case, or has failed, nothing is prepared here.
    // comInitialized_ then stays false, and TearDown leaves COM, the variable and the folder
    // alone.
    if (delegated_ || IsSkipped() || HasFatalFailure()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "zrix-ohmlane-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    ::setenv("ZRIX_REGISTRY_ROOT", base_.c_str(), 1);
    CoInitializeEx(nullptr, 0);
    // Set as the last step, so TearDown undoes this part only after all of it was done.
    comInitialized_ = true;
  }
  void TearDown() override {
    if (comInitialized_) {
      CoUninitialize();
      ::unsetenv("ZRIX_REGISTRY_ROOT");
      // The error_code overload keeps a folder that cannot be removed from throwing out of
      // TearDown.
      std::error_code ec;
      std::filesystem::remove_all(base_, ec);
    }
    DdsTransportTest::TearDown();
  }

  // The domain must equal the one given to serve(), or driver and node do not find each other:
  // options(80) goes with serve(80, ...). The two cases use different domains, 80 and 81.
  static std::string options(int domain) {
    return "DriverSetup=DDSControl=true,DDSNetworkInterface=127.0.0.1,DDSDomainID=" + std::to_string(domain);
  }
  // Reads the emulated card directly, without the driver. The channel is zero-based, so
  // resistance(5, 1) is CH2 on host 5; at() throws if there is no such channel.
  double resistance(int n, int channel) {
    return emu->http(host(n))->card("slot1_1").channels.at(static_cast<std::size_t>(channel)).resistance;
  }
  // Makes the node answer requests for this host with an error value. The fault stays until
  // setFaults() is called with an empty set, which both cases do before they close.
  void failRequests(int n) {
    emulator::DdsRequestFaults f;
    f.error = Error{500, "refused"};
    node().setFaults(host(n), f);
  }

  std::filesystem::path base_;
  bool comInitialized_ = false;
};

TEST_F(DdsServerSession, ComDriverOpensUsesAndClosesADdsSession) {
  INSIDE_NAMESPACE();
  serve(80, {5});
  {
    // Lives in an inner block so that the driver, channel list and channel references are all gone
    // before the reference count is checked for 0.
    zrix::ComPtr<IZrixOhmlane> driver = server_test::createByFactory();
    ASSERT_TRUE(driver);
    const std::string resource = "TCPIP::" + host(5) + "::INSTR";
    ASSERT_EQ(driver->Initialize(zrix::Bstr(resource).get(), VARIANT_FALSE, VARIANT_FALSE,
                                 zrix::Bstr(options(80)).get()),
              S_OK)
        << server_test::takeError().description;
    EXPECT_EQ(node().commandsSeen(host(5)), 1) << "one handshake";
    // One participant exists while the session is open; this gives the check for 0 at the end its
    // meaning.
    EXPECT_EQ(libZrixUtil::refcount.load(), 1);

    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    ASSERT_EQ(driver->get_Channels(channels.put()), S_OK);
    LONG count = 0;
    ASSERT_EQ(channels->get_Count(&count), S_OK);
    EXPECT_EQ(count, 4);
    zrix::ComPtr<IZrixOhmlaneChannel> channel;
    ASSERT_EQ(channels->get_Item(zrix::Bstr("CH2").get(), channel.put()), S_OK);

    EXPECT_EQ(channel->put_Output(321.5), S_OK) << server_test::takeError().description;
    EXPECT_EQ(resistance(5, 1), 321.5);
    // Changes the card behind the driver's back. A driver that returned its last written value
    // would answer 321.5 instead of 77.
    emu->http(host(5))->editCard("slot1_1", [](emulator::PqmCard& c) { c.channels.at(1).resistance = 77.0; });
    double output = 0;
    EXPECT_EQ(channel->get_Output(&output), S_OK) << server_test::takeError().description;
    EXPECT_EQ(output, 77.0) << "read from the card, not remembered";

    // A node that answers with an error value: the driver's code, its text
    // as error information, the out-value unwritten.
    failRequests(5);
    EXPECT_EQ(channel->put_Output(5.0), kNetworkError);
    // Taken right after the failing call, before another member can replace the thread's error
    // information.
    server_test::SeenError error = server_test::takeError();
    ASSERT_TRUE(error.present);
    EXPECT_EQ(error.description, kRefused);
    // Starts at -1 because a failed getter is expected to leave 0: the out-value is reset on
    // entry, and no reading is stored in it.
    output = -1;
    EXPECT_EQ(channel->get_Output(&output), kNetworkError);
    EXPECT_EQ(output, 0.0);
    EXPECT_EQ(server_test::takeError().description, kRefused);
    EXPECT_EQ(resistance(5, 1), 77.0) << "nothing written by the failed request";
    // With the fault removed, the same channel must work again: a refused request does not spoil
    // the session.
    node().setFaults(host(5), {});

    EXPECT_EQ(channel->put_Output(12.0), S_OK) << server_test::takeError().description;
    EXPECT_EQ(resistance(5, 1), 12.0);
    EXPECT_EQ(driver->Close(), S_OK);
  }
  EXPECT_EQ(libZrixUtil::refcount.load(), 0) << "the participant goes with the driver";
}

TEST_F(DdsServerSession, CApiOpensUsesAndClosesADdsSession) {
  INSIDE_NAMESPACE();
  serve(81, {5});
  const std::string resource = "TCPIP::" + host(5) + "::INSTR";
  const std::string setup = options(81);
  ViSession vi = 0;
  ASSERT_EQ(CAPI(ZrixOhmlane_InitWithOptions)(const_cast<ViChar*>(resource.c_str()), VI_FALSE, VI_FALSE,
                                              setup.c_str(), &vi),
            VI_SUCCESS)
      << errorOf(0).text;
  ASSERT_NE(vi, 0u);
  EXPECT_EQ(node().commandsSeen(host(5)), 1);
  EXPECT_EQ(libZrixUtil::refcount.load(), 1);

  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, 4700.0), VI_SUCCESS)
      << errorOf(vi).text;
  EXPECT_EQ(resistance(5, 0), 4700.0);
  EXPECT_EQ(resistance(5, 1), 0.0) << "only the channel selected";
  // A list reaches both channels with one call; CH2 goes from 0 to 220, and CH1 loses its 4700.
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH1,CH2", ZRIXOHMLANE_ATTR_OUTPUT, 220.0), VI_SUCCESS)
      << errorOf(vi).text;
  EXPECT_EQ(resistance(5, 1), 220.0);
  // Only CH1 is edited, to 33, so the read below has to come from the card and not from the 220
  // just written.
  emu->http(host(5))->editCard("slot1_1", [](emulator::PqmCard& c) { c.channels.at(0).resistance = 33.0; });
  ViReal64 output = 0;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, "CH1", ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_SUCCESS)
      << errorOf(vi).text;
  EXPECT_EQ(output, 33.0);

  failRequests(5);
  // A driver code without an IVI-C status of its own is the generic
  // error, its text kept on the session.
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, "CH2", ZRIXOHMLANE_ATTR_OUTPUT, &output), VI_ERROR_GENERIC);
  // Code and text are fetched in one call, so both describe the same failure.
  const capi_test::Error error = errorOf(vi);
  EXPECT_EQ(error.code, VI_ERROR_GENERIC);
  EXPECT_EQ(error.text, kRefused);
  EXPECT_EQ(CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, "CH2", ZRIXOHMLANE_ATTR_OUTPUT, 1.0), VI_ERROR_GENERIC);
  EXPECT_EQ(errorOf(vi).text, kRefused);
  // Still the 220 from the list setter: the refused write of 1.0 did not reach the card.
  EXPECT_EQ(resistance(5, 1), 220.0);
  node().setFaults(host(5), {});

  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
  // No inner block is needed here as in the COM case: the C program holds only a handle, and
  // closing it must release the driver.
  EXPECT_EQ(libZrixUtil::refcount.load(), 0) << "the participant goes with the session";
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), IVI_ERROR_INVALID_SESSION_HANDLE);
}

}  // namespace
