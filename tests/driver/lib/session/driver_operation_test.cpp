// The driver-operation capability: the session flags and texts before the
// first Initialize, while open and after Close; the refusals with their
// codes and texts; the HTTP reply cache switched by put_Cache; and the
// simulation state that a simulating session cannot leave.
#include "session/imp_zrix_inherent_capability_driver_operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comm/http_client_manager.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// What failureOf yields when the call throws nothing. Comparing whole Failure objects makes a
// failing check show the code and the text.
const Failure kOk(0, "no failure");
using instrument_test::kNotOpen;

// The text names the bare property, without "put_". The value is fixed to true because these
// properties accept false.
Failure refused(const std::string& property) {
  return Failure(0x80047010u, "Invalid value (true) for method " + property + ", parameter val.");
}

// The getter's return code is dropped. A getter that writes nothing reads as false.
bool flagOf(const std::function<int32_t(bool*)>& getter) {
  bool value = false;
  getter(&value);
  return value;
}

// The initial "unset" separates a getter that wrote an empty text from one that wrote nothing.
std::string textOf(const std::function<int32_t(std::string*)>& getter) {
  std::string value = "unset";
  getter(&value);
  return value;
}

// The operations that refuse a session that is not open.
std::vector<std::function<void(zrixInherentCapabilityDriverOperation&)>> openChecked() {
  // The values read are thrown away, since the callers look only at the failure. Range check and
  // cache are absent because they also work without a session.
  return {
      [](auto& op) { std::string t; op.get_DriverSetup(&t); },
      [](auto& op) { std::string t; op.get_IoResourceDescriptor(&t); },
      [](auto& op) { bool v; op.get_QueryInstrumentStatus(&v); },
      [](auto& op) { op.put_QueryInstrumentStatus(true); },
      [](auto& op) { bool v; op.get_Simulate(&v); },
      [](auto& op) { op.put_Simulate(true); },
  };
}

// What works at any time, session open or not.
void expectSessionlessBehaviour(zrixInherentCapabilityDriverOperation& op) {
  EXPECT_EQ(op.ClearInterchangeWarnings(), 0);
  EXPECT_EQ(op.InvalidateAllAttributes(), 0);
  EXPECT_EQ(op.ResetInterchangeCheck(), 0);
  EXPECT_EQ(textOf([&](std::string* t) { return op.GetNextCoercionRecord(t); }), "");
  EXPECT_EQ(textOf([&](std::string* t) { return op.GetNextInterchangeWarning(t); }), "");
  EXPECT_EQ(textOf([&](std::string* t) { return op.get_LogicalName(t); }), "");
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_InterchangeCheck(v); }));
  // False is accepted because it is the state the property already has; true is refused and must
  // leave the flag as it was.
  EXPECT_EQ(failureOf([&] { op.put_InterchangeCheck(false); }), kOk);
  EXPECT_EQ(failureOf([&] { op.put_InterchangeCheck(true); }), refused("InterchangeCheck"));
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_InterchangeCheck(v); }));
  EXPECT_EQ(failureOf([&] { op.put_RecordCoercions(true); }), refused("RecordCoercions"));
  EXPECT_EQ(failureOf([&] { op.put_RecordCoercions(false); }), kOk);
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_RecordCoercions(v); }));
  // The order leaves range check and cache switched on when the function returns. put_Cache has to
  // work here even before the first Initialize, when there is no client manager whose cache it
  // could switch.
  for (bool value : {false, true}) {
    EXPECT_EQ(op.put_RangeCheck(value), 0);
    EXPECT_EQ(flagOf([&](bool* v) { return op.get_RangeCheck(v); }), value);
    EXPECT_EQ(op.put_Cache(value), 0);
    EXPECT_EQ(flagOf([&](bool* v) { return op.get_Cache(v); }), value);
  }
}

TEST(DriverOperation, BeforeTheFirstInitialize) {
  ImpOhmlane driver;
  ASSERT_NE(driver.DriverOperation, nullptr);
  auto& op = *driver.DriverOperation;
  // The defaults have to be read first, because expectSessionlessBehaviour changes both flags.
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_Cache(v); })) << "the option's default";
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_RangeCheck(v); }));
  expectSessionlessBehaviour(op);
  for (const auto& call : openChecked()) EXPECT_EQ(failureOf([&] { call(op); }), kNotOpen);
  EXPECT_EQ(driver.getClientManager(), nullptr) << "nothing was created on the way";
}

TEST(DriverOperation, WhileOpenTheOptionsOfTheSessionAnswer) {
  TrpModules modules({3});
  ImpOhmlane driver;
  auto& op = *driver.DriverOperation;
  // The options are set against their defaults, so the reads below show that the string was taken
  // over. Wrapping the call in failureOf turns a thrown failure into a readable comparison.
  ASSERT_EQ(failureOf([&] {
              driver.Initialize(modules.resource(), false, false,
                                "QueryInstrStatus=True, RangeCheck=False, "
                                "DriverSetup=tr3300timeout=2000");
            }),
            kOk);
  EXPECT_EQ(textOf([&](std::string* t) { return op.get_IoResourceDescriptor(t); }), modules.resource());
  EXPECT_EQ(textOf([&](std::string* t) { return op.get_DriverSetup(t); }), driver.getOptions().driverSetup);
  // The setup text keeps the caller's spelling of the option name, here in lower case.
  EXPECT_NE(driver.getOptions().driverSetup.find("tr3300timeout=2000"), std::string::npos);
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_QueryInstrumentStatus(v); }));
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_RangeCheck(v); }));
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_InterchangeCheck(v); })) << "never supported";
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_Simulate(v); }));

  EXPECT_EQ(op.put_QueryInstrumentStatus(false), 0);
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_QueryInstrumentStatus(v); }));
  // Entering simulation changes only the option; the transport stays real.
  EXPECT_EQ(failureOf([&] { op.put_Simulate(true); }), kOk);
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_Simulate(v); }));
  EXPECT_FALSE(driver.getClientManager()->simulate);
  // Leaving simulation is allowed here because the transport is real; a session opened as
  // simulating refuses the same call.
  EXPECT_EQ(failureOf([&] { op.put_Simulate(false); }), kOk);
  expectSessionlessBehaviour(op);

  // The accessors reach the same operations.
  EXPECT_EQ(op.IoResourceDescriptor.get(), modules.resource());
  // These texts have no setter. The flags below can be written, and a set through the accessor is
  // seen by its get.
  EXPECT_TRUE(op.DriverSetup.readOnly());
  EXPECT_TRUE(op.IoResourceDescriptor.readOnly());
  EXPECT_TRUE(op.LogicalName.readOnly());
  op.QueryInstrumentStatus.set(true);
  EXPECT_TRUE(op.QueryInstrumentStatus.get());
  op.RangeCheck.set(true);
  EXPECT_TRUE(op.RangeCheck.get());
  EXPECT_FALSE(op.InterchangeCheck.get());
  // A refusal passes through the accessor unchanged, with the same code and text as from
  // put_RecordCoercions.
  EXPECT_EQ(failureOf([&] { op.RecordCoercions.set(true); }), refused("RecordCoercions"));
  EXPECT_FALSE(op.Simulate.get());
  EXPECT_FALSE(op.Cache.readOnly());

  // The next Initialize starts from the option string again.
  driver.Close();
  // Query status was last set to true through its accessor, so reading false afterwards shows that
  // values set during a session do not carry over to the next one.
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=2000"), 0);
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_QueryInstrumentStatus(v); }));
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_RangeCheck(v); }));
  driver.Close();
}

TEST(DriverOperation, AfterCloseOnlyTheSessionlessOperationsWork) {
  TrpModules modules({3});
  ImpOhmlane driver;
  auto& op = *driver.DriverOperation;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "Cache=False"), 0);
  driver.Close();
  EXPECT_FALSE(flagOf([&](bool* v) { return op.get_Cache(v); })) << "the option of the last session";
  for (const auto& call : openChecked()) EXPECT_EQ(failureOf([&] { call(op); }), kNotOpen);
  // The transport outlives Close, and put_Cache still switches its client.
  auto* http = dynamic_cast<HTTPClientManager*>(driver.getClientManager());
  // The session had only a TRP module, yet its manager is an HTTPClientManager, so there is a
  // cache to switch. It is off because of Cache=False.
  ASSERT_NE(http, nullptr);
  EXPECT_FALSE(http->client.useCache);
  EXPECT_EQ(op.put_Cache(true), 0);
  EXPECT_TRUE(http->client.useCache);
  expectSessionlessBehaviour(op);
}

TEST(DriverOperation, SwitchingTheCacheOffEmptiesItSoTheNextReadTransfersAgain) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 2)}});
  ImpOhmlane driver;
  auto& op = *driver.DriverOperation;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  const std::string dcf = "/card/slot1_1/ohmlane/dcf";
  // The odometer lookup of an empty list reads the card's "dcf" document,
  // which the card lets the driver keep.
  auto readsOfDcf = [&] {
    // Clearing the log first makes the count cover this one lookup: 1 means the document was
    // transferred, 0 that it came from the cache.
    cards.host.server().clearLog();
    std::vector<int32_t> counts;
    driver.GetOdometers("", counts);
    const auto paths = cards.paths("GET");
    // Only this exact path is counted, so other requests of the lookup do not disturb the result.
    return std::count(paths.begin(), paths.end(), dcf);
  };
  EXPECT_EQ(readsOfDcf(), 1);
  EXPECT_EQ(readsOfDcf(), 0) << "kept in the cache";
  EXPECT_EQ(op.put_Cache(false), 0);
  // Two reads in a row are needed: the first shows that the kept copy is gone, the second that the
  // first read stored nothing.
  EXPECT_EQ(readsOfDcf(), 1);
  EXPECT_EQ(readsOfDcf(), 1) << "nothing is kept while the cache is off";

  EXPECT_EQ(op.put_Cache(true), 0);
  // Switching the cache on does not bring back the old copy: the first read transfers and fills
  // the cache, the second is served from it.
  EXPECT_EQ(readsOfDcf(), 1);
  EXPECT_EQ(readsOfDcf(), 0);
  // Off and on again at once: what was kept is gone.
  EXPECT_EQ(op.put_Cache(false), 0);
  EXPECT_EQ(op.put_Cache(true), 0);
  EXPECT_EQ(readsOfDcf(), 1);
  // Switching it on keeps what is there.
  EXPECT_EQ(op.put_Cache(true), 0);
  EXPECT_EQ(readsOfDcf(), 0);
  driver.Close();
}

TEST(DriverOperation, ASimulatingSessionCannotLeaveSimulation) {
  ImpOhmlane driver;
  auto& op = *driver.DriverOperation;
  // Simulated resources need no emulated device, so none is started here.
  ASSERT_EQ(failureOf([&] { driver.Initialize("sim::slot2_1|sim::slot3_1", false, false, "Simulate=True"); }), kOk);
  ASSERT_TRUE(driver.getClientManager()->simulate);
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_Simulate(v); }));
  // The refusal leaves the option at true. Setting true again is accepted, since it changes
  // nothing.
  EXPECT_EQ(failureOf([&] { op.put_Simulate(false); }), Failure(0x80047062u, "The simulation state cannot be changed."));
  EXPECT_TRUE(flagOf([&](bool* v) { return op.get_Simulate(v); }));
  EXPECT_EQ(failureOf([&] { op.put_Simulate(true); }), kOk);
  driver.Close();
}

TEST(DriverOperation, EveryOperationWritesItsCallLine) {
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  TrpModules modules({3});
  ImpOhmlane driver;
  auto& op = *driver.DriverOperation;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + log), 0);
  std::string text;
  bool flag = false;
  op.put_RangeCheck(false);
  op.get_LogicalName(&text);
  op.put_Cache(true);
  op.get_Simulate(&flag);
  // failureOf catches the refusal so that the test goes on; its result is dropped because the log
  // lines are what is checked here.
  failureOf([&] { op.put_RecordCoercions(true); });
  driver.Close();
  const std::string lines = session_test::readFile(log);
  // The fragments start at the operation's name and so do not depend on the time stamp. Getters
  // log no argument, which leaves the four spaces before the line end. The last two literals form
  // one string: the error line has to follow its call line directly.
  const char* expected[] = {
      "ImpZrixInherentCapabilityDriverOperation::put_RangeCheck    val = false\n",
      "ImpZrixInherentCapabilityDriverOperation::get_LogicalName    \n",
      "ImpZrixInherentCapabilityDriverOperation::put_Cache    val = true\n",
      "ImpZrixInherentCapabilityDriverOperation::get_Simulate    \n",
      "ImpZrixInherentCapabilityDriverOperation::put_RecordCoercions    val = true\n"
      "Error:  Invalid value (true) for method RecordCoercions, parameter val.\n",
  };
  std::size_t at = 0;
  for (const char* line : expected) {
    const std::size_t found = lines.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << lines;
    // Each search starts at the previous match, which enforces the order. A missing line leaves
    // the position alone, so the remaining lines are still checked.
    if (found != std::string::npos) at = found;
  }
}

}  // namespace
