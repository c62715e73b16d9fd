// The C API's channel attributes on the library's own driver object: a
// selector of one plain name answers as every other selector does (values,
// codes and texts, unknown names, virtual names of the configuration store,
// a closed session), a traced session records get_Item before each channel
// member as always, and two threads closing one session close it once.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "capi/ZrixOhmlane.h"
#include "capi_loader.h"
#include "driver/COM/ZrixOhmlane/framework/trace_support.h"
#include "server_fixture.h"

namespace {

using capi_test::errorOf;

constexpr const char* kSimulated = "Simulate=true, DriverSetup=Model=PQM-2104";
constexpr const char* kUnknownText = "ZrixOhmlane: Unknown physical repeated capability selector.";

class CapiChannelPath : public framework_test::TraceFolder {
 protected:
  ViSession open(const char* resource, const std::string& options) {
    ViSession vi = 0;
    EXPECT_EQ(CAPI(ZrixOhmlane_InitWithOptions)(const_cast<ViChar*>(resource), VI_FALSE, VI_FALSE, options.c_str(),
                                               &vi),
              VI_SUCCESS)
        << errorOf(0).text;
    return vi;
  }
  static ViStatus write(ViSession vi, const char* selector, double value) {
    return CAPI(ZrixOhmlane_SetAttributeViReal64)(vi, selector, ZRIXOHMLANE_ATTR_OUTPUT, value);
  }
  static ViStatus read(ViSession vi, const char* selector, double* value) {
    return CAPI(ZrixOhmlane_GetAttributeViReal64)(vi, selector, ZRIXOHMLANE_ATTR_OUTPUT, value);
  }
};

TEST_F(CapiChannelPath, PlainNamesAnswerAsEverySelector) {
  const ViSession vi = open("TCPIP0::127.0.0.1::INSTR", kSimulated);
  ASSERT_NE(vi, 0u);
  const struct {
    const char* selector;
    ViStatus status;
    const char* text;  // stored on the session for a failure
    int channel;       // the channel it reaches, 1-based
  } cases[] = {
      {"CH2", VI_SUCCESS, "", 2},
      {"ch2", VI_SUCCESS, "", 2},
      {" Ch2\t", VI_SUCCESS, "", 2},
      {"[CH2]", VI_SUCCESS, "", 2},
      {"CH4", VI_SUCCESS, "", 4},
      {"CH9", IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER, kUnknownText, 0},
      {"CH02", IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER, kUnknownText, 0},
      {"", IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER, kUnknownText, 0},
      {nullptr, IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER, kUnknownText, 0},
      {"CH 2", IVI_ERROR_BADLY_FORMED_SELECTOR, "The repeated capability selector is badly-formed.", 0},
      {"CH2:x", IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR,
       "Invalid or inconsistent number of levels specified in repeated capability selector.", 0},
  };
  double value = 0;
  for (const auto& c : cases) {
    const std::string shown = c.selector ? c.selector : "(null)";
    const double written = 100.0 + c.channel;
    EXPECT_EQ(write(vi, c.selector, written), c.status) << shown;
    EXPECT_EQ(errorOf(vi).text, c.text) << shown;
    EXPECT_EQ(read(vi, c.selector, &value), c.status) << shown;
    EXPECT_EQ(errorOf(vi).text, c.text) << shown;
    if (c.channel != 0) {
      EXPECT_EQ(value, written) << shown;
      const std::string name = "CH" + std::to_string(c.channel);
      EXPECT_EQ(read(vi, name.c_str(), &value), VI_SUCCESS);
      EXPECT_EQ(value, written) << shown;
    }
  }
  // A failure leaves every channel as it was.
  EXPECT_EQ(read(vi, "CH1", &value), VI_SUCCESS);
  EXPECT_EQ(value, 16383.0);
  // Restricted members refuse as ever on the plain path.
  ViBoolean flag = VI_TRUE;
  EXPECT_EQ(CAPI(ZrixOhmlane_GetAttributeViBoolean)(vi, "CH1", ZRIXOHMLANE_ATTR_OVER_VOLTAGE, &flag),
            ZRIXOHMLANE_ERROR_MODEL_NOT_SUPPORTED);
  EXPECT_EQ(errorOf(vi).text, "ZrixOhmlane: Instrument model does not support this feature: get_OverVoltage.");
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
  EXPECT_EQ(read(vi, "CH2", &value), IVI_ERROR_INVALID_SESSION_HANDLE);
  EXPECT_EQ(write(vi, "CH2", 1.0), IVI_ERROR_INVALID_SESSION_HANDLE);
}

// Virtual names of the session's store entry map plain names, through the
// C API as through get_Item.
TEST_F(CapiChannelPath, VirtualNamesOfTheStore) {
  const std::string store = path("store.json");
  std::ofstream(store) << R"({
    "logicalNames": [{"name": "Bench", "session": "Bench-Session"}],
    "hardwareAssets": [{"name": "Rack", "ioResourceDescriptor": "TCPIP0::127.0.0.1::INSTR"}],
    "softwareModules": [{"name": "ZrixOhmlane"}],
    "sessions": [{"name": "Bench-Session", "hardwareAsset": "Rack", "softwareModule": "ZrixOhmlane",
                  "simulate": true, "driverSetup": "Model=PQM-2104",
                  "virtualNames": [{"name": "Out", "mapTo": "CH3"},
                                   {"name": "Load", "mapTo": "CH",
                                    "ranges": [{"min": 1, "max": 2, "startingPhysicalIndex": 3}]}]}]
  })";
  ::setenv("ZRIX_IVI_CONFIG_STORE", store.c_str(), 1);
  const ViSession vi = open("Bench", "");
  ASSERT_NE(vi, 0u);
  double value = 0;
  EXPECT_EQ(write(vi, "Out", 330.0), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_EQ(read(vi, "CH3", &value), VI_SUCCESS);
  EXPECT_EQ(value, 330.0);
  EXPECT_EQ(write(vi, "load2", 440.0), VI_SUCCESS) << errorOf(vi).text;
  EXPECT_EQ(read(vi, "CH4", &value), VI_SUCCESS);
  EXPECT_EQ(value, 440.0);
  EXPECT_EQ(read(vi, "OUT", &value), VI_SUCCESS);
  EXPECT_EQ(value, 330.0);
  EXPECT_EQ(read(vi, "Load3", &value), IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  EXPECT_EQ(errorOf(vi).text, kUnknownText);
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);

  zrix::ComPtr<IZrixOhmlane> driver = server_test::createByFactory();
  ASSERT_EQ(driver->Initialize(zrix::Bstr("Bench").get(), VARIANT_FALSE, VARIANT_FALSE, zrix::Bstr("").get()), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  ASSERT_EQ(driver->get_Channels(channels.put()), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannel> out, third, load;
  EXPECT_EQ(channels->get_Item(zrix::Bstr(" out ").get(), out.put()), S_OK);
  EXPECT_EQ(channels->get_Item(zrix::Bstr("CH3").get(), third.put()), S_OK);
  EXPECT_EQ(channels->get_Item(zrix::Bstr("LOAD1").get(), load.put()), S_OK);
  EXPECT_EQ(out.get(), third.get());
  EXPECT_EQ(load.get(), third.get());
  EXPECT_EQ(driver->Close(), S_OK);
}

// Tracing, every channel attribute records get_Item and then the member,
// whatever the selector.
TEST_F(CapiChannelPath, TracedSessionRecordsItemBeforeEachMember) {
  const std::string trace = path("capi.xml");
  const ViSession vi = open("TCPIP0::127.0.0.1::INSTR", std::string(kSimulated) + ", Trace=true, TraceName=" + trace);
  ASSERT_NE(vi, 0u);
  double value = 0;
  EXPECT_EQ(write(vi, "CH2", 5.0), VI_SUCCESS);
  EXPECT_EQ(read(vi, "CH2", &value), VI_SUCCESS);
  EXPECT_EQ(read(vi, "CH9", &value), IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  EXPECT_EQ(CAPI(ZrixOhmlane_close)(vi), VI_SUCCESS);
  const std::string text = framework_test::ReadFile(trace);
  std::vector<std::string> interfaces = framework_test::XmlAttributeValues(text, "Interface");
  ASSERT_GE(interfaces.size(), 6u) << text;
  interfaces.erase(interfaces.begin());  // Initialize
  EXPECT_EQ(interfaces, (std::vector<std::string>{"IZrixOhmlaneChannels", "IZrixOhmlaneChannel", "IZrixOhmlaneChannels",
                                                  "IZrixOhmlaneChannel", "IZrixOhmlaneChannels", "IIviDriver"}));
  std::vector<std::string> names = framework_test::XmlAttributeValues(text, "Name");
  EXPECT_EQ(std::count(names.begin(), names.end(), "get_Item"), 3) << text;
  EXPECT_EQ(std::count(names.begin(), names.end(), "put_Output"), 1) << text;
  EXPECT_EQ(std::count(names.begin(), names.end(), "get_Output"), 1) << text;
}

// Two threads closing one session at once: one close succeeds, the other
// answers as for a closed session and stores nothing.
TEST_F(CapiChannelPath, TwoThreadsClosingOneSessionCloseItOnce) {
  for (int round = 0; round < 100; ++round) {
    const ViSession vi = open("TCPIP0::127.0.0.1::INSTR", kSimulated);
    std::barrier start(2);
    auto closer = [&] {
      CAPI(ZrixOhmlane_ClearError)(0);
      start.arrive_and_wait();
      const ViStatus status = CAPI(ZrixOhmlane_close)(vi);
      return std::pair(status, errorOf(0));
    };
    auto other = std::async(std::launch::async, closer);
    const auto mine = closer();
    const auto theirs = other.get();
    ASSERT_TRUE((mine.first == VI_SUCCESS) != (theirs.first == VI_SUCCESS))
        << std::hex << mine.first << " " << theirs.first << " in round " << std::dec << round;
    EXPECT_EQ(mine.first == VI_SUCCESS ? theirs.first : mine.first, IVI_ERROR_INVALID_SESSION_HANDLE) << round;
    for (const auto& seen : {mine.second, theirs.second}) {
      EXPECT_EQ(seen.code, VI_SUCCESS) << round;
      EXPECT_EQ(seen.text, "") << round;
    }
    double value = 0;
    EXPECT_EQ(read(vi, "CH1", &value), IVI_ERROR_INVALID_SESSION_HANDLE);
  }
}

}  // namespace
