// The session core's lifecycle: Initialize and Close on HTTP-only, TRP-only,
// mixed and simulated sessions; its refusals with their codes and texts;
// the transport kept for the life of the driver object; the DDS-enabled
// reads; and what a failed Initialize leaves behind.
#include "session/imp_zrix_inherent.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "comm/client_manager.h"
#include "comm/http_client_manager.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::kNotOpen;
using instrument_test::PqmCards;
using instrument_test::TrpModules;
using session_test::readFile;
using session_test::TempDir;


bool initialized(ImpOhmlane& driver) {
  bool value = true;
  driver.get_Initialized(&value);
  return value;
}

class SessionCore : public ::testing::Test {
 protected:
  void TearDown() override {
    if (initialized(driver)) driver.Close();
  }
  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104", 2)}, {"slot2_1", PqmCard("PQM-2105", 3)}}};
  TrpModules modules{{3, 5}};
  TempDir dir;
  ImpOhmlane driver;
};

TEST_F(SessionCore, OpensAndClosesHttpTrpMixedAndSimulatedSessions) {
  struct SessionCase {
    const char* what;
    std::string resource;
    std::string options;
    size_t nodes;
    int32_t channels;
  };
  const SessionCase cases[] = {
      {"HTTP only", cards.resource(), "", 2, 5},
      {"TRP only", modules.resource(), "", 2, 2},
      {"mixed", joinResources({cards.resource(), modules.resource()}), "", 4, 7},
      {"simulated", "sim::slot2_1|sim::slot3_1", "Simulate=True", 2, 2},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(initialized(driver));
    ASSERT_EQ(driver.Initialize(c.resource, false, false, c.options), 0);
    EXPECT_TRUE(initialized(driver));
    EXPECT_EQ(driver.getClientManager()->nodes.size(), c.nodes);
    int32_t count = 0;
    driver.Channels->get_Count(&count);
    EXPECT_EQ(count, c.channels);
    EXPECT_EQ(driver.Close(), 0);
    EXPECT_FALSE(initialized(driver));
    EXPECT_TRUE(driver.getClientManager()->nodes.empty());
    EXPECT_EQ(driver.getClientManager()->trpClient(), nullptr);
  }
}

TEST_F(SessionCore, ASecondInitializeIsRefusedAndChangesNothing) {
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "Cache=False"), 0);
  EXPECT_EQ(failureOf([&] { driver.Initialize(modules.resource(), true, true, "Cache=True,RangeCheck=False"); }),
            Failure(0x80047061, "The driver is already initialized."));
  EXPECT_FALSE(driver.getOptions().cache);
  EXPECT_TRUE(driver.getOptions().rangeCheck);
  EXPECT_FALSE(driver.getOptions().reset);
  EXPECT_TRUE(initialized(driver));
}

TEST_F(SessionCore, CloseOfAClosedSessionIsRefused) {
  EXPECT_EQ(failureOf([&] { driver.Close(); }), kNotOpen);
  driver.Initialize(modules.resource(), false, false, "");
  driver.Close();
  EXPECT_EQ(failureOf([&] { driver.Close(); }), kNotOpen);
}

TEST_F(SessionCore, RefusesConflictingAndUnsupportedOptions) {
  struct RefusalCase {
    std::string options;
    Failure failure;
  };
  const RefusalCase cases[] = {
      {"DriverSetup=DDSControl=true,PreferPCIeConnection=true",
       Failure(0x80044017, "The value of DDSControl (True) conflicts with the value of PreferPCIeConnection (True).")},
      {"Simulate=True,DriverSetup=DDSControl=true",
       Failure(0x80044017, "The value of DDSControl (True) conflicts with the value of Simulate (True).")},
      {"DriverSetup=DDSData=true", Failure(0x80044000, "An internal error has occurred: DDSData is currently not supported.")},
      {"DriverSetup=PreferDDSConnection=true",
       Failure(0x80044000, "An internal error has occurred: DDSData is currently not supported.")},
      {"DriverSetup=DDSControl=true", Failure(0x80044000, "An internal error has occurred: DDS failed to initialize.")},
      {"DriverSetup=Foo=1", Failure(0x8004704B, "The foo name in the option string is unknown.")},
      {"RangeCheck=maybe", Failure(0x8004704C, "The maybe value in the option string is unknown.")},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(failureOf([&] { driver.Initialize(modules.resource(), false, false, c.options); }), c.failure);
    EXPECT_FALSE(initialized(driver));
    EXPECT_EQ(driver.getClientManager(), nullptr) << "no transport is made before the options pass";
    EXPECT_EQ(failureOf([&] { driver.Close(); }), kNotOpen);
  }
}

TEST_F(SessionCore, TheFirstTransportStaysWhateverLaterOptionsSay) {
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  ClientManager* first = driver.getClientManager();
  ASSERT_NE(dynamic_cast<HTTPClientManager*>(first), nullptr);
  driver.Close();
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, "DriverSetup=DDSControl=true"), 0);
  EXPECT_EQ(driver.getClientManager(), first);
  EXPECT_TRUE(driver.getOptions().ddsControl);
}

TEST_F(SessionCore, TheCacheOptionSetsTheReplyCache) {
  driver.Initialize(cards.resource(), false, false, "Cache=False");
  auto* http = dynamic_cast<HTTPClientManager*>(driver.getClientManager());
  ASSERT_NE(http, nullptr);
  EXPECT_FALSE(http->client.useCache);
  driver.Close();
  driver.Initialize(cards.resource(), false, false, "");
  EXPECT_TRUE(http->client.useCache);
}

TEST_F(SessionCore, ReadsDdsEnabledOfEveryHttpAddressAndMapsItsFailures) {
  const std::string resource = joinResources({cards.resource(), modules.resource()});
  cards.host.server().clearLog();
  ASSERT_EQ(driver.Initialize(resource, false, false, ""), 0);
  size_t reads = 0;
  for (const auto& path : cards.paths("GET")) reads += path == "/dds/enabled";
  EXPECT_EQ(reads, 1u);
  driver.Close();

  cards.host.setDdsEnabled(std::nullopt);  // 404: not a DDS instrument
  EXPECT_EQ(driver.Initialize(resource, false, false, ""), 0);
  driver.Close();

  HttpFault fault;
  fault.path = "/dds/enabled";
  fault.status = 500;
  cards.host.server().addFault(fault);
  const Failure serverError = failureOf([&] { driver.Initialize(resource, false, false, ""); });
  EXPECT_EQ(serverError.code, static_cast<int32_t>(0x80044001u)) << serverError.message;
  EXPECT_EQ(serverError.message.rfind("A network error has occurred: ", 0), 0u);
  EXPECT_FALSE(initialized(driver));

  cards.host.server().clearFaults();
  fault.status = 302;
  cards.host.server().addFault(fault);
  EXPECT_EQ(failureOf([&] { driver.Initialize(resource, false, false, ""); }),
            Failure(0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s)."));
  EXPECT_FALSE(initialized(driver));
  EXPECT_EQ(failureOf([&] { driver.Close(); }), kNotOpen);
}

TEST_F(SessionCore, AnEmptyOptionStringKeepsTheDefaultsAndOpensNoLog) {
  driver.Initialize(modules.resource(), false, false, "");
  const SessionOptions& o = driver.getOptions();
  EXPECT_TRUE(o.cache);
  EXPECT_TRUE(o.rangeCheck);
  EXPECT_FALSE(o.simulate);
  EXPECT_EQ(o.logMode, "w");
  EXPECT_EQ(o.ddsDomainId, -1);
  EXPECT_FALSE(driver.getCallLog().isOpen());
  EXPECT_FALSE(driver.getSelfTestLog().isOpen());
}

TEST_F(SessionCore, TheCallLogRecordsInitializeAndClose) {
  const std::string log = dir.file("calls.log");
  const std::string options = "DriverSetup=LogFile=" + log;
  driver.Initialize(modules.resource(), true, false, options);
  driver.Close();
  const std::string lines = readFile(log);
  EXPECT_NE(lines.find("  ImpZrixInherent::Initialize    resourceName = " + modules.resource() +
                       ", idQuery = true, reset = false, optionString = " + options + "\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("  ImpZrixInherent::Close    \n"), std::string::npos) << lines;
  EXPECT_FALSE(driver.getCallLog().isOpen());
}

// A DriverSetup log file naming a FIFO with no reader fails Initialize at
// once with the code of a log that cannot be opened, instead of waiting for
// a reader with the session held.
TEST_F(SessionCore, ALogFileThatIsAFifoFailsInitializeAtOnce) {
  for (const char* key : {"LogFile", "SelfTestLogFile"}) {
    SCOPED_TRACE(key);
    const std::string fifo = dir.file(std::string(key) + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string options = "DriverSetup=" + std::string(key) + "=" + fifo;
    EXPECT_EQ(failureOf([&] { driver.Initialize(modules.resource(), false, false, options); }),
              Failure(0x80047002, "Cannot open file."));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(initialized(driver));
    EXPECT_FALSE(driver.getCallLog().isOpen());
  }
  // The same object then opens a session with a regular log.
  const std::string log = dir.file("calls.log");
  driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + log);
  EXPECT_TRUE(driver.getCallLog().isOpen());
}

// A failed Initialize leaves both logs closed, whichever step failed, so that
// the next Initialize of the same object can open them again.
TEST_F(SessionCore, AFailedInitializeLeavesTheLogsClosedForTheNext) {
  const std::string log = dir.file("calls.log");
  const std::string selfTest = dir.file("selftest.log");
  const std::string options = "DriverSetup=LogFile=" + log + ",SelfTestLogFile=" + selfTest + ",LogMode=a";
  TrpModules empty({});  // a host that answers TRP with no module of this driver
  HttpFault fault;
  fault.path = "/dds/enabled";
  fault.status = 500;
  cards.host.server().addFault(fault);
  // A connect error, then a transfer error after the TRP modules were opened.
  const std::string failures[] = {empty.resource(), joinResources({cards.resource(), modules.resource()})};
  std::vector<Failure> seen;
  for (const std::string& resource : failures) {
    SCOPED_TRACE(resource);
    seen.push_back(failureOf([&] { driver.Initialize(resource, false, false, options); }));
    EXPECT_LT(seen.back().code, 0);
    EXPECT_FALSE(driver.getCallLog().isOpen());
    EXPECT_FALSE(driver.getSelfTestLog().isOpen());
    EXPECT_EQ(driver.getClientManager()->trpClient(), nullptr) << "no TRP connection outlives the failure";
  }
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, options), 0);
  EXPECT_TRUE(driver.getCallLog().isOpen());
  driver.Close();
  const std::string lines = readFile(log);
  // The transfer error was written before the log closed.
  EXPECT_NE(lines.find("Error:  A network error has occurred: "), std::string::npos) << lines;
  // The connect error closed the log before it was raised: its line is not
  // there.
  EXPECT_EQ(lines.find(seen.front().message), std::string::npos) << lines;
  EXPECT_NE(lines.find("Error:  " + seen.back().message + "\n"), std::string::npos) << lines;
}

// A transfer that ends with a warning status while the session is built is
// reported as the instrument's next queued error; with none queued the
// caller still sees a failure, never success.
TEST_F(SessionCore, AWarningStatusDuringTheBuildReportsTheQueuedErrorOrAFailure) {
  HttpFault fault;
  fault.path = "/card/slot1_1/ohmlane/channels_count";
  fault.status = 302;
  cards.host.server().addFault(fault);
  EXPECT_EQ(failureOf([&] { driver.Initialize(cards.resource(), false, false, ""); }),
            Failure(0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s)."));

  cards.host.editCard("slot2_1", [](PqmCard& c) { c.errorQueue.push_back({static_cast<int64_t>(0x800B8005u), {}}); });
  EXPECT_EQ(failureOf([&] { driver.Initialize(cards.resource(), false, false, ""); }),
            Failure(0x800B8005, "None of the channels are enabled"));
  EXPECT_FALSE(initialized(driver));
  EXPECT_TRUE(driver.sessionState->nodeEntries.empty());
}

TEST_F(SessionCore, TheTrpTimeOutOfDriverSetupApplies) {
  driver.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=1500");
  EXPECT_EQ(driver.getClientManager()->getTrpTimeout(), 1500);
}

}  // namespace

namespace {

// The platform path of the cards of a host: the first directory of the
// "card/" listing that has a "platform/" below it; a "_platform" entry met
// before that names the alternative card; without either, the card base.
// Cards of one host share one path, which is registered once.
TEST_F(SessionCore, EveryCardResolvesItsPlatformPathFromTheListing) {
  struct PlatformCase {
    const char* what;
    std::vector<std::string> missingPlatforms;  // cards whose "platform/" answers 404
    std::vector<std::string> extraListing;
    std::string expected;  // below the host's "card/"
  };
  const PlatformCase cases[] = {
      {"the first card has one", {}, {}, "slot1_1/platform/"},
      {"the first card lacks it", {"slot1_1"}, {}, "slot2_1/platform/"},
      {"a _platform entry after the cards", {"slot1_1", "slot2_1"}, {"pqm_platform"}, "slot0_1/platform/"},
      {"a plain entry is skipped", {"slot1_1", "slot2_1"}, {"x", "/", "pqm_platform"}, "slot0_1/platform/"},
      {"no usable entry", {"slot1_1", "slot2_1"}, {"x"}, ""},
  };
  const std::string base = cards.host.hostPort() + "/card/";
  for (const PlatformCase& c : cases) {
    SCOPED_TRACE(c.what);
    cards.host.server().clearFaults();
    for (const auto& card : c.missingPlatforms) {
      HttpFault fault;
      fault.path = "/card/" + card + "/platform/";
      fault.status = 404;
      cards.host.server().addFault(fault);
    }
    cards.host.setExtraListing(c.extraListing);
    ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, ""), 0);
    const auto prefixes = driver.getClientManager()->getAddressGroup(driver.getPlatformGroup());
    EXPECT_EQ(std::vector<std::string>(prefixes.begin(), prefixes.end()), std::vector<std::string>{base + c.expected});
    driver.Close();
  }
}

}  // namespace
