// Module status and relay odometers on TRP modules: the failsafe flag and
// over-temperature mask OR-ed over the modules, the odometer lookup by relay
// name, which of the four codes of the two odometer exchanges decides, and
// the warning statuses that fail the status reads but not the odometers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "emulator/trp_module.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::TrpFault;
using emulator::TrpModuleState;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::TrpModules;

// Each exchange has its own command code, so a fault can be bound to one of them and leave the
// rest of a walk intact, and the recorded traffic can be compared as pairs of slot and code.
constexpr uint32_t kFailsafe = 0x40020;
constexpr uint32_t kOverTemperature = 0x40021;
constexpr uint32_t kRelayNames = 0x40022;
constexpr uint32_t kRelayCounts = 0x40023;

const Failure kUnknownName(0x80047065u, "Unknown name in selector.");
const Failure kWarning(0x7FFF4001u, "IO layer error on close.");
const Failure kInvalidArguments(0x80008003u, "Invalid arguments.");
const Failure kNotSupported(0x8000800Eu, "Action not supported.");
const Failure kWrongCount(0xBAAD002Cu, "Operation arguments do not match expected.");
using instrument_test::kNotOpen;

// The same codes in the signed form that a fault's status takes. The warning fits an int32_t and
// is positive; the two errors have the top bit set, so they need the cast and come out negative.
constexpr int32_t kWarningStatus = 0x7FFF4001;
constexpr int32_t kInvalidArgumentsStatus = static_cast<int32_t>(0x80008003u);
constexpr int32_t kNotSupportedStatus = static_cast<int32_t>(0x8000800Eu);

// A TRP session on modules in the given slots; closed again at the end.
class TrpSession {
 public:
  // The slots are moved into the emulated modules, which must exist before the driver can be given
  // their resource. The commands that Initialize itself sent are dropped, so that sent() starts
  // with the test's own first call. EXPECT is used because a fatal assertion cannot return from a
  // constructor.
  explicit TrpSession(std::vector<int> slots, const std::string& options = "DriverSetup=tr3300timeout=2000")
      : modules(std::move(slots)) {
    EXPECT_EQ(driver.Initialize(modules.resource(), false, false, options), 0);
    modules.server.clearCommands();
  }
  // Some tests close the session themselves, so the state is asked first and Close is called only
  // on a session that is still open.
  ~TrpSession() {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }

  // Names and counts belong together by position: the count at index 1 is that of the name at
  // index 1. Nothing here demands equal lengths, and some tests use that.
  void relays(int slot, std::vector<std::string> names, std::vector<int32_t> counts) {
    modules.server.updateModule(slot, [&](TrpModuleState& m) {
      m.relayNames = std::move(names);
      m.relayCounts = std::move(counts);
    });
  }
  // The status is of use with Kind::Status; the other kinds are used with zero, because what they
  // change is the shape or the arrival of the reply.
  void fault(TrpFault::Kind kind, int slot, uint32_t command, int32_t status = 0) {
    modules.fault(kind, slot, command, status);
  }
  // The slot and command of each recorded request in the order of arrival, so a comparison also
  // shows which module was asked before which and where a walk stopped.
  std::vector<std::pair<int, uint32_t>> sent() const { return modules.sent(); }
  // Returns the failure together with the counts, so that one comparison covers both. After a
  // failure the callers look at the first half alone, since the content of the counts is not
  // pinned down then.
  std::pair<Failure, std::vector<int32_t>> odometers(const std::string& list) {
    std::vector<int32_t> counts;
    const Failure failure = failureOf([&] { driver.GetOdometers(list, counts); });
    return {failure, counts};
  }

  // Declared before the driver, so the emulator is built first and destroyed last; the driver
  // never outlives the server it is connected to.
  TrpModules modules;
  ImpOhmlane driver;
};

// What failureOf has to equal when the call raised nothing. It lets tables of cases hold success
// and failure in the same column.
const Failure kOk(0, "no failure");

TEST(ModuleStatusOverTrp, StatusReadsOrEveryModuleAndSendNoPayload) {
  TrpSession session({3, 5});
  auto& driver = session.driver;
  // The settings of the modules in slots 3 and 5, then the joined flag and mask that the driver
  // must report.
  struct Case {
    bool failsafe3, failsafe5;
    int32_t mask3, mask5;
    bool failsafe;
    int32_t mask;
  };
  // The second row sets 0x1 on one module and 0x4 on the other, which gives 0x5, and one asserted
  // flag is enough for true. The last row sets bit 31: 0x80000000 with 0x3 gives 0x80000003, a
  // negative int32_t, so a negative mask is a valid result and must not be taken for an error.
  const Case cases[] = {
      {false, false, 0, 0, false, 0},
      {false, true, 0x1, 0x4, true, 0x5},
      {true, false, 0x7FFFFFFF, 0, true, 0x7FFFFFFF},
      {true, true, static_cast<int32_t>(0x80000000u), 0x3, true, static_cast<int32_t>(0x80000003u)},
  };
  for (const auto& c : cases) {
    session.modules.server.updateModule(3, [&](TrpModuleState& m) {
      m.failsafe = c.failsafe3;
      m.overTemperatureMask = c.mask3;
    });
    session.modules.server.updateModule(5, [&](TrpModuleState& m) {
      m.failsafe = c.failsafe5;
      m.overTemperatureMask = c.mask5;
    });
    // Both outputs start with a value no case expects, the inverted flag and -1, so a read that
    // returns 0 without writing its output is caught.
    bool flag = !c.failsafe;
    int32_t mask = -1;
    EXPECT_EQ(driver.get_BackplaneFailsafe(&flag), 0);
    EXPECT_EQ(driver.get_OverTemperature(&mask), 0);
    EXPECT_EQ(flag, c.failsafe);
    EXPECT_EQ(mask, c.mask);
    // The accessors reach the same operations.
    EXPECT_EQ(driver.BackplaneFailsafe.get(), c.failsafe);
    EXPECT_EQ(driver.OverTemperature.get(), c.mask);
    EXPECT_TRUE(driver.BackplaneFailsafe.readOnly());
    EXPECT_TRUE(driver.OverTemperature.readOnly());
  }
  // The loop above has read each property twice per case. The record is emptied so that the order
  // of exactly one flag read and one mask read can be compared: each walks slot 3 and then slot 5
  // before the next begins.
  session.modules.server.clearCommands();
  bool flag = false;
  int32_t mask = 0;
  driver.get_BackplaneFailsafe(&flag);
  driver.get_OverTemperature(&mask);
  EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{
                                {3, kFailsafe}, {5, kFailsafe}, {3, kOverTemperature}, {5, kOverTemperature}}));
  for (const auto& record : session.modules.moduleCommands()) EXPECT_TRUE(record.payload.empty());
}

TEST(ModuleStatusOverTrp, AnyNonzeroFlagByteMeansAsserted) {
  TrpSession session({3, 5});
  // 0x02, 0x80 and 0xFF stand beside 0x01 because a driver that tests just the lowest bit, or
  // compares with 1, would pass with 0x01 and miss 0x02 and 0x80.
  for (uint8_t byte : {0x01, 0x02, 0x80, 0xFF}) {
    SCOPED_TRACE(static_cast<int>(byte));
    session.modules.server.updateModule(5, [&](TrpModuleState& m) { m.failsafeByte = byte; });
    EXPECT_TRUE(session.driver.BackplaneFailsafe.get());
  }
  // Back at zero the joined flag must fall again. This shows that module 3 asserted nothing in the
  // loop, and that the driver keeps no flag from an earlier read.
  session.modules.server.updateModule(5, [&](TrpModuleState& m) { m.failsafeByte = 0; });
  EXPECT_FALSE(session.driver.BackplaneFailsafe.get());
}

TEST(ModuleStatusOverTrp, AWarningFailsTheStatusReadsButNotTheOdometers) {
  // Declared before the session, so it is destroyed after the session that writes a log into it.
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  TrpSession session({3, 5}, "DriverSetup=tr3300timeout=2000, LogFile=" + log);
  // Module 3 answers all four commands with the warning while module 5 answers normally. Whether
  // slot 5 appears in the traffic therefore tells if a call went on after the warning.
  for (uint32_t command : {kFailsafe, kOverTemperature, kRelayNames, kRelayCounts})
    session.fault(TrpFault::Kind::Status, 3, command, kWarningStatus);
  session.relays(3, {"K1", "K2"}, {10, 20});
  session.relays(5, {"K1", "K2"}, {30, 40});

  bool flag = false;
  int32_t mask = 0;
  EXPECT_EQ(failureOf([&] { session.driver.get_BackplaneFailsafe(&flag); }), kWarning);
  EXPECT_EQ(failureOf([&] { session.driver.get_OverTemperature(&mask); }), kWarning);
  // For the list "K2,K1" module 3 gives 20 and 10, then module 5 gives 40 and 30. The relay values
  // of module 3 are used although both of its replies carried the warning.
  EXPECT_EQ(session.odometers("K2,K1"), std::make_pair(kOk, std::vector<int32_t>{20, 10, 40, 30}));
  EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kFailsafe},
                                                                   {3, kOverTemperature},
                                                                   {3, kRelayNames},
                                                                   {3, kRelayCounts},
                                                                   {5, kRelayNames},
                                                                   {5, kRelayCounts}}))
      << "the warning stops the status reads at the first module";
  // With an unknown name the lookup decides, not the warning.
  EXPECT_EQ(session.odometers("K3").first, kUnknownName);
  session.driver.Close();
  const std::string lines = session_test::readFile(log);
  // The search text ends in the line break, so the message must be the last thing on its log line.
  EXPECT_NE(lines.find("Warning:  IO layer error on close.\n"), std::string::npos) << lines;
}

TEST(ModuleStatusOverTrp, AFailingModuleStopsTheWalk) {
  TrpSession session({3, 5});
  // The kind and status of the fault, and the failure that the read must raise for it.
  struct Case {
    TrpFault::Kind kind;
    int32_t status;
    Failure failure;
  };
  // The first case is a reply whose status is an error. The second has status 0 but lacks the
  // value that the read needs, so it fails with the wrong count although the module reported no
  // error.
  const Case cases[] = {
      {TrpFault::Kind::Status, kInvalidArgumentsStatus, kInvalidArguments},
      {TrpFault::Kind::StatusOnly, 0, kWrongCount},
  };
  for (const auto& c : cases) {
    for (uint32_t command : {kFailsafe, kOverTemperature}) {
      SCOPED_TRACE(command);
      // One session serves all the cases, so the previous fault and traffic have to go first;
      // otherwise an old fault would still answer and old commands would spoil the comparison
      // below.
      session.modules.server.clearFaults();
      session.modules.server.clearCommands();
      session.fault(c.kind, 3, command, c.status);
      bool flag = false;
      int32_t mask = 0;
      EXPECT_EQ(failureOf([&] {
                  if (command == kFailsafe) session.driver.get_BackplaneFailsafe(&flag);
                  else session.driver.get_OverTemperature(&mask);
                }),
                c.failure);
      // A single entry proves that module 5 was not asked once module 3 had failed.
      EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, command}}));
    }
  }
  // The status alone on the second module: the first was read, then the
  // wrong item count fails the call.
  session.modules.server.clearFaults();
  session.modules.server.clearCommands();
  session.fault(TrpFault::Kind::StatusOnly, 5, kOverTemperature);
  // Module 3 delivers a valid mask first. That partial result does not rescue the call when module
  // 5 fails; the test leaves open what the output holds afterwards.
  session.modules.server.updateModule(3, [](TrpModuleState& m) { m.overTemperatureMask = 0x4; });
  int32_t mask = 0;
  EXPECT_EQ(failureOf([&] { session.driver.get_OverTemperature(&mask); }), kWrongCount);
  EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kOverTemperature}, {5, kOverTemperature}}));
}

// A reply without payload is an acknowledgement with status 0 that adds
// nothing to the flag or the mask; the walk goes on.
TEST(ModuleStatusOverTrp, AReplyWithoutPayloadAddsNothing) {
  TrpSession session({3, 5});
  // Only module 5 has something to report, so the expected result depends on which of the two
  // replies is left empty.
  session.modules.server.updateModule(5, [](TrpModuleState& m) {
    m.failsafe = true;
    m.overTemperatureMask = 0x6;
  });
  // With slot 3 empty, module 5 still adds true and 0x6. With slot 5 empty, only module 3 counts,
  // which has neither flag nor mask, so the result is false and 0.
  for (int slot : {3, 5}) {
    SCOPED_TRACE(slot);
    session.modules.server.clearFaults();
    session.modules.server.clearCommands();
    session.fault(TrpFault::Kind::NoPayload, slot, kFailsafe);
    session.fault(TrpFault::Kind::NoPayload, slot, kOverTemperature);
    // Set to true and -1 so that the driver must write false and 0 itself when no module adds
    // anything.
    bool flag = true;
    int32_t mask = -1;
    EXPECT_EQ(failureOf([&] { session.driver.get_BackplaneFailsafe(&flag); }), kOk);
    EXPECT_EQ(failureOf([&] { session.driver.get_OverTemperature(&mask); }), kOk);
    EXPECT_EQ(flag, slot == 3) << "only module 5 asserts the failsafe";
    EXPECT_EQ(mask, slot == 3 ? 0x6 : 0);
    EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{
                                  {3, kFailsafe}, {5, kFailsafe}, {3, kOverTemperature}, {5, kOverTemperature}}));
  }
}

TEST(ModuleStatusOverTrp, OdometersLookUpTheRequestedNamesInOrder) {
  TrpSession session({3});
  // A case gives the names as a list or, through namesText, as the exact text of the names reply,
  // which allows blanks and NUL bytes in it. The result is compared only where success is
  // expected.
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> namesText;
    std::vector<int32_t> counts;
    const char* list;
    Failure failure;
    std::vector<int32_t> result;
  };
  const std::vector<std::string> k123{"K1", "K2", "K3"};
  // The requested list is split at commas, trimmed of blanks and tabs, and cleared of empty
  // pieces: " K2 ,,K1," asks for K2 and K1 and gives 20, 10. A repeated name gives its count
  // twice, and case matters. On the module's side the first of two equal names wins, an empty name
  // keeps its position, so K2 at index 2 gets 30, and a name without a count is unknown. The names
  // text ends at its first NUL, hence the explicit length 8, which carries the bytes behind it
  // into the reply.
  const Case cases[] = {
      {k123, {}, {10, 20, 30}, "K1, K2", kOk, {10, 20}},
      {k123, {}, {10, 20, 30}, " K2 ,,K1,", kOk, {20, 10}},
      {k123, {}, {10, 20, 30}, "", kOk, {}},
      {k123, {}, {10, 20, 30}, "K3\t,K3", kOk, {30, 30}},
      {k123, {}, {10, 20, 30}, "K9", kUnknownName, {}},
      {k123, {}, {10, 20, 30}, "k1", kUnknownName, {}},
      {{"K1", "K1"}, {}, {5, 6}, "K1", kOk, {5}},
      {k123, {}, {10, 20}, "K1,K2", kOk, {10, 20}},
      {k123, {}, {10, 20}, "K3", kUnknownName, {}},
      {{"K1", "", "K2"}, {}, {10, 20, 30}, "K2,K1", kOk, {30, 10}},
      {{}, std::string("K1,K2\0K3", 8), {1, 2, 3}, "K2", kOk, {2}},
      {{}, std::string("K1,K2\0K3", 8), {1, 2, 3}, "K3", kUnknownName, {}},
      {{}, std::string(" K1 , K2 "), {1, 2}, "K2,K1", kOk, {2, 1}},
      {{}, std::string(""), {}, "", kOk, {}},
      {{}, std::string(""), {}, "K1", kUnknownName, {}},
      {{}, std::string("K1,K2"), {}, "K1", kUnknownName, {}},
      {k123, {}, {-1, static_cast<int32_t>(0x80000000u), 0x7FFFFFFF}, "K3,K2,K1", kOk,
       {0x7FFFFFFF, static_cast<int32_t>(0x80000000u), -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("list \"") + c.list + "\"");
    session.modules.server.updateModule(3, [&](TrpModuleState& m) {
      m.relayNames = c.names;
      m.relayNamesText = c.namesText;
      m.relayCounts = c.counts;
    });
    session.modules.server.clearCommands();
    const auto [failure, counts] = session.odometers(c.list);
    EXPECT_EQ(failure, c.failure);
    if (c.failure == kOk) {
      EXPECT_EQ(counts, c.result);
    }
    // Both relay commands go to the module whatever the list.
    EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kRelayNames}, {3, kRelayCounts}}));
    for (const auto& record : session.modules.moduleCommands()) EXPECT_TRUE(record.payload.empty());
  }
}

// The lookup is made per module, by name and not by a position found earlier. Module 5 lists its
// relays the other way round, so "K1,K2" gives 4 and 3 there, after 1 and 2 from module 3.
TEST(ModuleStatusOverTrp, OdometersOfEveryModuleFollowInNodeOrder) {
  TrpSession session({3, 5});
  session.relays(3, {"K1", "K2"}, {1, 2});
  session.relays(5, {"K2", "K1"}, {3, 4});
  EXPECT_EQ(session.odometers("K1,K2"), std::make_pair(kOk, std::vector<int32_t>{1, 2, 4, 3}));

  // A name the first module lacks fails there; the second is not asked.
  session.relays(3, {"K1"}, {1});
  session.modules.server.clearCommands();
  EXPECT_EQ(session.odometers("K1,K2").first, kUnknownName);
  EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kRelayNames}, {3, kRelayCounts}}));
}

// The module's code is the first nonzero of: the counts reply, the counts
// send, the names reply, the names send. A warning there does not fail the
// call; the lookup decides.
TEST(ModuleStatusOverTrp, TheCountsExchangeDecidesBeforeTheNamesExchange) {
  TrpSession session({3});
  session.relays(3, {"K1", "K2"}, {10, 20});
  // An empty optional leaves that exchange without a fault; otherwise the pair holds the kind and
  // the status for it.
  struct Case {
    const char* what;
    std::optional<std::pair<TrpFault::Kind, int32_t>> names;
    std::optional<std::pair<TrpFault::Kind, int32_t>> counts;
    Failure failure;
  };
  using K = TrpFault::Kind;
  // With a names error and a counts warning, the counts reply is looked at first and its warning
  // is nonzero, so it becomes the module's code and hides the names error. As a warning does not
  // fail the call, the lookup runs and gives 20, 10. With the names reply empty instead, the same
  // warning passes but the lookup finds no K2 and raises the unknown name.
  const Case cases[] = {
      {"names error", std::pair(K::Status, kInvalidArgumentsStatus), {}, kInvalidArguments},
      {"counts error", {}, std::pair(K::Status, kNotSupportedStatus), kNotSupported},
      {"both errors", std::pair(K::Status, kInvalidArgumentsStatus), std::pair(K::Status, kNotSupportedStatus),
       kNotSupported},
      {"names error, counts warning", std::pair(K::Status, kInvalidArgumentsStatus),
       std::pair(K::Status, kWarningStatus), kOk},
      {"names warning, counts error", std::pair(K::Status, kWarningStatus), std::pair(K::Status, kNotSupportedStatus),
       kNotSupported},
      {"names warning", std::pair(K::Status, kWarningStatus), {}, kOk},
      // Without payload a reply is status 0 but brings no array: the
      // module names no relay, so the lookup fails.
      {"names without payload", std::pair(K::NoPayload, 0), {}, kUnknownName},
      {"counts without payload", {}, std::pair(K::NoPayload, 0), kUnknownName},
      {"names with the status alone", std::pair(K::StatusOnly, 0), {}, kWrongCount},
      {"counts with the status alone", {}, std::pair(K::StatusOnly, 0), kWrongCount},
      {"names with the status alone, counts error", std::pair(K::StatusOnly, 0),
       std::pair(K::Status, kNotSupportedStatus), kNotSupported},
      {"names without payload, counts error", std::pair(K::NoPayload, 0), std::pair(K::Status, kNotSupportedStatus),
       kNotSupported},
      {"names without payload, counts warning", std::pair(K::NoPayload, 0), std::pair(K::Status, kWarningStatus),
       kUnknownName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session.modules.server.clearFaults();
    session.modules.server.clearCommands();
    if (c.names) session.fault(c.names->first, 3, kRelayNames, c.names->second);
    if (c.counts) session.fault(c.counts->first, 3, kRelayCounts, c.counts->second);
    // Asked in reverse order, so a success proves that the names were really looked up and the
    // counts not just passed through.
    const auto [failure, counts] = session.odometers("K2,K1");
    EXPECT_EQ(failure, c.failure);
    if (c.failure == kOk) {
      EXPECT_EQ(counts, (std::vector<int32_t>{20, 10}));
    }
    EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kRelayNames}, {3, kRelayCounts}}))
        << "the counts are asked for also after the names failed";
  }
}

// A socket that timed out is not waited on again within the call: the
// counts exchange fails at once with the same code, so the call costs one
// time-out. The next call asks both again, on a fresh connection.
TEST(ModuleStatusOverTrp, ASilentNamesReplyTimesOutOnceAndTheCountsFailWithIt) {
  // A shorter time-out than the default of the other tests keeps the wait near one second and
  // gives the two bounds below their meaning.
  TrpSession session({3}, "DriverSetup=tr3300timeout=1000");
  session.fault(TrpFault::Kind::Silent, 3, kRelayNames);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(session.odometers("K1").first, Failure(0xBAAD001Au, "Network timeout."));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 50 ms of tolerance under the time-out of 1000 ms. The upper bound stays
  // below the 2000 ms that waiting for both replies would cost.
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::milliseconds(1900)) << "one time-out, not two";
  // Only the names request reached the module: the counts exchange failed before anything was
  // sent.
  EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kRelayNames}}));
  // With the fault gone the same session must work again without a new Initialize.
  session.modules.server.clearFaults();
  session.modules.server.clearCommands();
  session.relays(3, {"K1"}, {12});
  EXPECT_EQ(session.odometers("K1"), std::make_pair(kOk, std::vector<int32_t>{12}));
  EXPECT_EQ(session.sent(), (std::vector<std::pair<int, uint32_t>>{{3, kRelayNames}, {3, kRelayCounts}}));
}

TEST(ModuleStatusOverTrp, NothingIsSentWithoutNodesOrWhileClosed) {
  TrpSession session({3});
  // Empties the node list of a session that stays open. The walks then have no module to visit,
  // and the calls succeed with the neutral values false, 0 and no counts.
  session.driver.sessionState->nodeEntries.clear();
  // Both outputs start away from the neutral values, so the checks below prove that they are
  // written even without a module.
  bool flag = true;
  int32_t mask = -1;
  std::vector<int32_t> counts;
  EXPECT_EQ(session.driver.get_BackplaneFailsafe(&flag), 0);
  EXPECT_EQ(session.driver.get_OverTemperature(&mask), 0);
  EXPECT_EQ(session.driver.GetOdometers("K1,K2", counts), 0);
  EXPECT_FALSE(flag);
  EXPECT_EQ(mask, 0);
  EXPECT_TRUE(counts.empty());
  session.driver.Close();
  EXPECT_EQ(failureOf([&] { session.driver.get_BackplaneFailsafe(&flag); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { session.driver.get_OverTemperature(&mask); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { session.driver.GetOdometers("K1", counts); }), kNotOpen);
  // Checked after the refused calls, so it covers both halves of the test: the reads without nodes
  // and those on the closed session.
  EXPECT_TRUE(session.sent().empty());

  // A driver that was never initialized has to refuse in the same way as one that was closed.
  ImpOhmlane fresh;
  EXPECT_EQ(failureOf([&] { fresh.get_BackplaneFailsafe(&flag); }), kNotOpen);
}

}  // namespace
