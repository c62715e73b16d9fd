// The self-test capability: the fold of the modules' statuses, the start
// written to every card, a test that runs for a while and ends in a chosen
// state, the messages and reports keyed by node id, the answers of
// IsRunning, the transfer failures of each operation, and the sessions
// without cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"
#include "instrument/imp_ohmlane_self_test.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Expected when a card answers a message or report read with something other than a text.
const Failure kNotConsistent(0x80044050, "Virtual instrument not consistent across slots.");
using instrument_test::kNotOpen;
// Expected text and code for a method the session cannot offer. The Report property has a code and
// wording of its own, so it does not go through here.
Failure methodNotOffered(const std::string& method) {
  return Failure(0x80047011, "Does not support this class-compliant feature: method " + method + ".");
}
const Failure kReportNotOffered(0x80047012, "Does not support this class-compliant feature: property Report");

// Fixes the argument type to int64_t so that the object holds an integer. The tests depend on
// this, since an integer 2 and a real 2.0 are judged differently.
zelm::Object integer(int64_t v) { return zelm::Object(v); }

TEST(SelfTestFold, RunningBeatsFailedBeatsWarningAndOnlyAllZerosAreSuccess) {
  struct Case {
    std::vector<zelm::Object> statuses;
    int32_t expected;
  };
  // The order of precedence is 2, 1, 4, and then 3 for whatever is left over that is not an
  // integer 0. So 5 with 4 gives 4, but 5 with 0 gives 3. A real 2.0 and the text "2" are
  // leftovers too, not running. No statuses at all fold to 0.
  const Case cases[] = {
      {{integer(0), integer(2)}, 2},
      {{integer(1), integer(2)}, 2},
      {{integer(2), integer(4)}, 2},
      {{integer(1), integer(4)}, 1},
      {{integer(4), integer(1)}, 1},
      {{integer(1), integer(0)}, 1},
      {{integer(4), integer(0)}, 4},
      {{integer(5), integer(4)}, 4},
      {{integer(0), integer(0)}, 0},
      {{integer(0)}, 0},
      {{}, 0},
      {{integer(0), integer(3)}, 3},
      {{integer(0), integer(5)}, 3},
      {{integer(0), zelm::Object(0.0)}, 3},
      {{integer(0), zelm::Object(2.0)}, 3},
      {{integer(0), zelm::Object(std::string("2"))}, 3},
      {{integer(-1)}, 3},
  };
  for (const Case& c : cases) {
    ClientManager::Values statuses(c.statuses.begin(), c.statuses.end());
    testing::Message shown;
    for (const auto& s : c.statuses) shown << s << " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(ImpOhmlaneSelfTest::FoldStatus(statuses), c.expected);
  }
}

// Opens one session on two emulated cards, whose answers a test changes through the card settings
// or through HTTP faults.
class SelfTestOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    cards.host.editCard("slot1_1", [](PqmCard& c) {
      c.selfTestMessage = "first passed";
      c.selfTestReport = "first report";
    });
    // The quotes in this message make the tests see whether texts are escaped when they are put
    // into the JSON result.
    cards.host.editCard("slot2_1", [](PqmCard& c) {
      c.selfTestMessage = "second \"passed\"";
      c.selfTestReport = "second report";
    });
    ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
    // Drops the requests made by Initialize, so the path checks see just what the self-test calls
    // send.
    cards.host.server().clearLog();
  }
  void TearDown() override {
    // A test may have closed the session itself, so Close runs here only while one is open.
    if (driver.Initialized.get()) driver.Close();
  }

  ImpOhmlaneSelfTest& selfTest() { return *driver.SelfTest; }
  // The change is a plain function pointer, so the lambdas handed in cannot capture anything. What
  // they need from the test travels through the value argument instead.
  void edit(const std::string& card, void (*change)(PqmCard&, int64_t), int64_t value) {
    cards.host.editCard(card, [&](PqmCard& c) { change(c, value); });
  }
  // Sets the state in which each card's test ends, the first value for slot1_1 and the second for
  // slot2_1.
  void results(int64_t first, int64_t second) {
    edit("slot1_1", [](PqmCard& c, int64_t v) { c.selfTestResult = v; }, first);
    edit("slot2_1", [](PqmCard& c, int64_t v) { c.selfTestResult = v; }, second);
  }
  // Fills in the path of a fault made by status or bodyOf, which leave it open. The fault keeps
  // answering that one path of that one card until clearFaults, so several calls in a row can meet
  // it.
  void fault(const std::string& card, const std::string& leaf, HttpFault f) {
    f.path = "/card/" + card + "/common/self_test/" + leaf;
    cards.host.server().addFault(std::move(f));
  }
  static HttpFault status(int code) {
    HttpFault f;
    f.status = code;
    return f;
  }
  static HttpFault bodyOf(const zelm::Object& v) {
    HttpFault f;
    f.body = emulator::zelmBody(v);
    return f;
  }
  // Starts from -1, which is not a result of the fold, so a GetStatus that left the value
  // unwritten would show up in the comparison.
  int32_t folded() {
    int32_t value = -1;
    std::string message;
    EXPECT_EQ(selfTest().GetStatus(&value, &message), 0);
    return value;
  }

  // Declared before the driver and therefore destroyed after it, so the emulated host outlives the
  // driver that talks to it.
  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104")}, {"slot2_1", PqmCard("PQM-2106")}}};
  ImpOhmlane driver;
};

TEST_F(SelfTestOverHttp, InitiateWritesTheStartToEveryCard) {
  EXPECT_EQ(selfTest().Initiate(), 0);
  // The cards are written side by side, so the server sees them in any order.
  std::vector<std::string> written = cards.paths("PUT");
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"/card/slot1_1/common/self_test/init",
                                               "/card/slot2_1/common/self_test/init"}));
  // Checks the body of each PUT: the start carries no argument, just the encoding of an empty
  // object.
  for (const auto& request : cards.host.server().requests()) {
    if (request.method != "PUT") continue;
    EXPECT_EQ(request.body, emulator::zelmBody(zelm::Object())) << "an undefined value";
  }
  // The counters show that one Initiate starts each card once, with no repeated write.
  EXPECT_EQ(cards.host.card("slot1_1").selfTestInits, 1u);
  EXPECT_EQ(cards.host.card("slot2_1").selfTestInits, 1u);
}

TEST_F(SelfTestOverHttp, GetStatusFoldsTheCardsAndKeysTheirMessagesByNodeId) {
  struct Case {
    int64_t first, second;
    int32_t expected;
  };
  // The pair 5 and 0 gives 3 because 5 is no known state, and it outranks the success of the other
  // card.
  const Case cases[] = {{0, 0, 0}, {4, 0, 4}, {1, 4, 1}, {4, 1, 1}, {0, 3, 3}, {5, 0, 3}, {1, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " and " << c.second);
    results(c.first, c.second);
    // The cards have no run time set here, so the test has ended by the time GetStatus reads the
    // results.
    selfTest().Initiate();
    int32_t value = -1;
    std::string message;
    selfTest().GetStatus(&value, &message);
    EXPECT_EQ(value, c.expected);
    // The text is the same in each case: messages are reported whatever the states are. Card
    // slot1_1 has the key 101 and slot2_1 the key 201.
    EXPECT_EQ(message, "{\"101\": \"first passed\", \"201\": \"second \\\"passed\\\"\"}");
  }
}

TEST_F(SelfTestOverHttp, ATestThatRunsForAWhileIsRunningUntilItEndsInItsResult) {
  results(0, 4);
  // Only the second card takes time. The two checks after the start have to reach it within these
  // 300 ms to find it still running.
  cards.host.editCard("slot2_1", [](PqmCard& c) { c.selfTestRunTime = std::chrono::milliseconds(300); });
  selfTest().Initiate();
  EXPECT_TRUE(selfTest().IsRunning());
  EXPECT_EQ(folded(), 2) << "one running card beats the others";
  // The deadline bounds the polling, so a card that never ends makes the check after the loop fail
  // instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (selfTest().IsRunning() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(selfTest().IsRunning());
  EXPECT_EQ(folded(), 4);
  // A new start runs again.
  selfTest().Initiate();
  EXPECT_TRUE(selfTest().IsRunning());
}

TEST_F(SelfTestOverHttp, OnlyTheInteger2CountsAsRunning) {
  results(0, 0);
  selfTest().Initiate();
  EXPECT_FALSE(selfTest().IsRunning());
  // The cards have ended with 0, so this replaced body is the sole source of a status other than
  // 0. GetStatus folds it to 3.
  fault("slot1_1", "status", bodyOf(zelm::Object(2.0)));
  EXPECT_FALSE(selfTest().IsRunning()) << "a real 2.0";
  EXPECT_EQ(folded(), 3);
  cards.host.server().clearFaults();
  fault("slot2_1", "status", bodyOf(zelm::Object(std::string("running"))));
  EXPECT_FALSE(selfTest().IsRunning()) << "a text";
  EXPECT_EQ(folded(), 3);
  // The old fault on this path has to go before the next one is added, so that the integer body is
  // what the card answers.
  cards.host.server().clearFaults();
  fault("slot2_1", "status", bodyOf(integer(2)));
  EXPECT_TRUE(selfTest().IsRunning());
  EXPECT_EQ(folded(), 2);
}

TEST_F(SelfTestOverHttp, GetReportReadsEachCardSeparatelyAndKeysByNodeId) {
  std::string report;
  EXPECT_EQ(selfTest().get_Report(&report), 0);
  EXPECT_EQ(report, "{\"101\": \"first report\", \"201\": \"second report\"}");
  // The paths are compared unsorted, because the reports are read one card after the other in card
  // order. The check stands before the Report property is used, whose read would add further
  // requests to the log.
  EXPECT_EQ(cards.paths("GET"), (std::vector<std::string>{"/card/slot1_1/common/self_test/report",
                                                          "/card/slot2_1/common/self_test/report"}));
  EXPECT_EQ(selfTest().Report.get(), report);
}

TEST_F(SelfTestOverHttp, MessagesAndReportsThatAreNotTextsAreNotConsistent) {
  // One card with a number for a message is enough to fail the whole call, although the other
  // card's text is good.
  fault("slot2_1", "message", bodyOf(integer(7)));
  int32_t value = -1;
  std::string text = "kept";
  EXPECT_EQ(failureOf([&] { selfTest().GetStatus(&value, &text); }), kNotConsistent);
  // The output text is assigned only once the messages are all valid, so a failure leaves the
  // caller's value as it was.
  EXPECT_EQ(text, "kept");
  fault("slot1_1", "report", bodyOf(zelm::Object(true)));
  EXPECT_EQ(failureOf([&] { selfTest().get_Report(&text); }), kNotConsistent);
}

TEST_F(SelfTestOverHttp, AMissingStatusIsNotRunningButGetStatusDoesNotOfferIt) {
  // A minute keeps this card running through the whole test, so the false below comes from the 404
  // of the other card. The value argument is not used by this change.
  edit("slot1_1", [](PqmCard& c, int64_t) { c.selfTestRunTime = std::chrono::seconds(60); }, 0);
  selfTest().Initiate();
  fault("slot2_1", "status", status(404));
  EXPECT_FALSE(selfTest().IsRunning()) << "a 404 answers false even while another card runs";
  int32_t value = -1;
  std::string message;
  EXPECT_EQ(failureOf([&] { selfTest().GetStatus(&value, &message); }), methodNotOffered("GetStatus"));
  cards.host.server().clearFaults();
  // A 405 on the start is treated like a 404 on the status: the card does not have the method.
  fault("slot1_1", "init", status(405));
  EXPECT_EQ(failureOf([&] { selfTest().Initiate(); }), methodNotOffered("Initiate"));
  // The fault on init is still in place but answers another path, so the report read meets this
  // 404 alone.
  fault("slot2_1", "report", status(404));
  EXPECT_EQ(failureOf([&] { selfTest().get_Report(&message); }), kReportNotOffered);
}

TEST_F(SelfTestOverHttp, OtherTransferFailuresPassOnFromIsRunningAndAreMappedByTheFrames) {
  // IsRunning turns a 404 into false but lets a 500 out as the transfer layer's own exception.
  // GetStatus reports the same answer as a driver error code instead.
  fault("slot1_1", "status", status(500));
  EXPECT_THROW(selfTest().IsRunning(), zelm::BadTransfer);
  int32_t value = -1;
  std::string message;
  EXPECT_EQ(failureOf([&] { selfTest().GetStatus(&value, &message); }).code, static_cast<int32_t>(0x80044001u));
  cards.host.server().clearFaults();
  // A 202 is not taken as a value either. It raises a different exception type than the 500 and is
  // mapped to a different code.
  fault("slot2_1", "status", status(202));
  EXPECT_THROW(selfTest().IsRunning(), zelm::CheckTransfer);
  EXPECT_EQ(failureOf([&] { selfTest().GetStatus(&value, &message); }).code, static_cast<int32_t>(0x80047001u));
}

TEST_F(SelfTestOverHttp, TheOperationsLogTheirCallsAndRefuseAClosedSession) {
  // SetUp has opened a session without a log, so it is closed first and opened again with the log
  // file in its setup string.
  driver.Close();
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, "DriverSetup=LogFile=" + log), 0);
  int32_t value = -1;
  std::string text;
  selfTest().Initiate();
  selfTest().IsRunning();
  selfTest().GetStatus(&value, &text);
  selfTest().get_Report(&text);
  driver.Close();
  const std::string lines = session_test::readFile(log);
  size_t at = 0;
  // Each search starts where the previous name was found, so the names must appear in the order of
  // the calls. Close logs a line too, which is why the file is read after it.
  for (const char* name : {"ImpOhmlaneSelfTest::Initiate", "ImpOhmlaneSelfTest::GetStatus",
                           "ImpOhmlaneSelfTest::get_Report", "ImpZrixInherent::Close"}) {
    at = lines.find(std::string("  ") + name + "    \n", at);
    ASSERT_NE(at, std::string::npos) << name << "\n" << lines;
  }
  // IsRunning was called between the others but leaves no line, so polling it does not fill the
  // log.
  EXPECT_EQ(lines.find("IsRunning"), std::string::npos) << lines;

  // These three report a closed session as an error, whereas IsRunning answers false in that
  // state.
  EXPECT_EQ(failureOf([&] { selfTest().Initiate(); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { selfTest().GetStatus(&value, &text); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { selfTest().get_Report(&text); }), kNotOpen);
}

TEST(SelfTestWithoutSession, IsRunningIsFalseBeforeTheFirstOpenAndAfterClose) {
  ImpOhmlane driver;
  EXPECT_FALSE(driver.SelfTest->IsRunning());
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104")}});
  // The card would still be running when it is asked last, so the false after Close comes from the
  // missing session. The empty GET list confirms that the card was not asked.
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.selfTestRunTime = std::chrono::seconds(60); });
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  driver.SelfTest->Initiate();
  EXPECT_TRUE(driver.SelfTest->IsRunning());
  driver.Close();
  cards.host.server().clearLog();
  EXPECT_FALSE(driver.SelfTest->IsRunning());
  EXPECT_TRUE(cards.paths("GET").empty());
}

TEST(SelfTestWithTrp, ASessionWithoutCardsDoesNotOfferItAndSendsNothing) {
  TrpModules modules({3, 4});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, ""), 0);
  // Removes the commands sent while opening, so that whatever is left at the end would come from
  // the self-test calls.
  modules.server.clearCommands();
  int32_t value = -1;
  std::string text = "kept";
  EXPECT_EQ(failureOf([&] { driver.SelfTest->Initiate(); }), methodNotOffered("Initiate"));
  EXPECT_EQ(failureOf([&] { driver.SelfTest->GetStatus(&value, &text); }), methodNotOffered("GetStatus"));
  EXPECT_EQ(failureOf([&] { driver.SelfTest->get_Report(&text); }), kReportNotOffered);
  EXPECT_FALSE(driver.SelfTest->IsRunning());
  // The refused calls leave both outputs at the values the caller gave them.
  EXPECT_EQ(value, -1);
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(modules.moduleCommands().empty());
  driver.Close();
}

TEST(SelfTestWithTrp, AMixedSessionTestsItsCardsOnly) {
  PqmCards cards({{"slot3_2", PqmCard("PQM-2104")}});
  cards.host.editCard("slot3_2", [](PqmCard& c) {
    c.selfTestResult = 1;
    c.selfTestMessage = "relay K2 stuck";
  });
  TrpModules modules({3});
  ImpOhmlane driver;
  // The module comes first in the resource string, so the card is not the first node of the
  // session.
  ASSERT_EQ(driver.Initialize(joinResources({modules.resource(), cards.resource()}), false, false, ""), 0);
  modules.server.clearCommands();
  cards.host.server().clearLog();
  driver.SelfTest->Initiate();
  EXPECT_FALSE(driver.SelfTest->IsRunning());
  int32_t value = -1;
  std::string message;
  driver.SelfTest->GetStatus(&value, &message);
  // One card makes the whole result: its 1 is passed through the fold, and the module adds neither
  // a status nor a message.
  EXPECT_EQ(value, 1);
  // The key is the card's node id, whatever the numbering gave it beside
  // the module.
  const int32_t id = driver.getClientManager()->nodeInfo.at(cards.node("slot3_2")).id;
  EXPECT_EQ(message, "{\"" + std::to_string(id) + "\": \"relay K2 stuck\"}");
  // The single PUT goes to the card, and the module receives no command during the start, the
  // polling or the status read.
  EXPECT_EQ(cards.paths("PUT"), (std::vector<std::string>{"/card/slot3_2/common/self_test/init"}));
  EXPECT_TRUE(modules.moduleCommands().empty());
  driver.Close();
}

}  // namespace
