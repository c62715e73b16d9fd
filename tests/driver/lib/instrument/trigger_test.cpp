// Backplane trigger routing: the exact request payloads, the words read back
// unchanged, the walk over every module that stops at the first failure, and
// the cards that do not offer the properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "emulator/pqm_host.h"
#include "emulator/trp_module.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::PqmCard;
using emulator::TrpFault;
using emulator::TrpModuleState;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;
using Bytes = std::vector<uint8_t>;

// What failureOf must give for a call that raises nothing, so success and failure go through the
// same comparison.
const Failure kOk(0, "no failure");
using instrument_test::kNotOpen;

// The text ends with the property's name and not the method's, so the getter and the setter of one
// property must fail with equal values.
Failure notOffered(const std::string& property) {
  return Failure(0x80047012u, "Does not support this class-compliant feature: property " + property);
}

// The four operations, each with its command and property name.
struct Operation {
  const char* property;
  uint32_t command;
  std::function<void(LibOhmlaneTrigger&)> call;
};

// Both getters write through the same pointer, which the lambdas hold by copy, so the caller's
// word must outlive the returned list. The order matters as well: each setter stands before the
// getter of its property, and the tests rely on the fixed words 1003 and 1001 being left in the
// modules after a pass through the list.
std::vector<Operation> everyOperation(int32_t* word) {
  return {
      {"BackplaneOutput", 0x40200, [](LibOhmlaneTrigger& t) { t.put_BackplaneOutput(1003); }},
      {"BackplaneOutput", 0x40201, [word](LibOhmlaneTrigger& t) { t.get_BackplaneOutput(word); }},
      {"OutputSource", 0x40202, [](LibOhmlaneTrigger& t) { t.put_OutputSource(1001); }},
      {"OutputSource", 0x40203, [word](LibOhmlaneTrigger& t) { t.get_OutputSource(word); }},
  };
}

// Opens a logged session over two modules in slots 3 and 5. Member order counts: log is built from
// dir, and since destruction runs in reverse, the driver goes before the modules it talks to and
// the directory that holds its log.
class TriggerOverTrp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=2000, LogFile=" + log),
              0);
    // Opening the session sends commands of its own; dropping them lets the tests compare the
    // record with exactly what their calls sent.
    modules.server.clearCommands();
  }
  void TearDown() override {
    // Some tests close the driver themselves, so the flag is asked first and Close runs just for a
    // session that is still open.
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }
  LibOhmlaneTrigger& trigger() { return *driver.Trigger; }
  std::vector<std::pair<int, uint32_t>> sent() const { return modules.sent(); }

  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  TrpModules modules{{3, 5}};
  ImpOhmlane driver;
};

TEST_F(TriggerOverTrp, EveryOperationCarriesItsExactPayloadToEveryModule) {
  int32_t word = 0;
  struct Case {
    std::function<void()> call;
    uint32_t command;
    Bytes payload;
  };
  // A setter's word travels as four bytes, highest first: BPL3 is 1003, or 0x03EB, hence 00 00 03
  // EB, and Any is 1004, or 0x03EC. None is sent as a plain zero word and not left out, while a
  // getter's request has no payload at all.
  const Case cases[] = {
      {[&] { trigger().put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerBPL3); }, 0x40200, {0x00, 0x00, 0x03, 0xEB}},
      {[&] { trigger().put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerNone); }, 0x40200, {0, 0, 0, 0}},
      {[&] { trigger().put_OutputSource(ZrixOhmlaneOutputSourceNone); }, 0x40202, {0, 0, 0, 0}},
      {[&] { trigger().put_OutputSource(ZrixOhmlaneOutputSourceAny); }, 0x40202, {0x00, 0x00, 0x03, 0xEC}},
      {[&] { trigger().get_BackplaneOutput(&word); }, 0x40201, {}},
      {[&] { trigger().get_OutputSource(&word); }, 0x40203, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    modules.server.clearCommands();
    EXPECT_EQ(failureOf(c.call), kOk);
    const auto records = modules.moduleCommands();
    // An assertion that ends the test, because the next lines index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].slot, 3);
    EXPECT_EQ(records[1].slot, 5);
    for (const auto& record : records) {
      EXPECT_EQ(record.command, c.command);
      EXPECT_EQ(record.payload, c.payload);
    }
  }
}

TEST_F(TriggerOverTrp, WordsAreSetOnEveryModuleAndReadBackUnchanged) {
  trigger().put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerBPL7);
  trigger().put_OutputSource(ZrixOhmlaneOutputSourceOverTemperature);
  // Both slots are checked because a getter alone could not show that the first module was set: it
  // returns the last module's word.
  for (int slot : {3, 5}) {
    EXPECT_EQ(modules.server.module(slot).backplaneOutput, 1007);
    EXPECT_EQ(modules.server.module(slot).outputSource, 1002);
  }
  int32_t line = 0;
  int32_t source = 0;
  trigger().get_BackplaneOutput(&line);
  trigger().get_OutputSource(&source);
  EXPECT_EQ(line, ZrixOhmlaneBackplaneTriggerBPL7);
  EXPECT_EQ(source, ZrixOhmlaneOutputSourceOverTemperature);

  // Through the accessors, and the last module's word wins.
  trigger().BackplaneOutput.set(1002);
  // The two modules get different words so that the result tells which one was kept. The getter's
  // walk reads 1000 from slot 3, then overwrites it with 1004 from slot 5.
  modules.server.updateModule(3, [](TrpModuleState& m) { m.outputSource = 1000; });
  modules.server.updateModule(5, [](TrpModuleState& m) {
    m.outputSource = 1004;
    m.backplaneOutput = 123456;  // outside the enumeration: passed through
  });
  EXPECT_EQ(trigger().OutputSource.get(), 1004);
  EXPECT_EQ(trigger().BackplaneOutput.get(), 123456);
  // The set through the accessor reached slot 3 too, although the getter above reported slot 5's
  // 123456.
  EXPECT_EQ(modules.server.module(3).backplaneOutput, 1002);
  EXPECT_FALSE(trigger().BackplaneOutput.readOnly());
  EXPECT_FALSE(trigger().OutputSource.readOnly());
}

TEST_F(TriggerOverTrp, AValueTheModuleRefusesIsSentUnchangedAndFailsWithItsStatus) {
  // The driver does not check the word against the enumeration: 5 goes out as 00 00 00 05, and the
  // refusal is the module's own status, raised to the caller.
  EXPECT_EQ(failureOf([&] { trigger().put_BackplaneOutput(5); }), Failure(0x80008003u, "Invalid arguments."));
  EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, 0x40200}})) << "the walk stops at the first module";
  EXPECT_EQ(modules.moduleCommands().at(0).payload, (Bytes{0, 0, 0, 5}));
}

TEST_F(TriggerOverTrp, AWarningFailsTheCallAfterItsLogLine) {
  int32_t word = -7;
  for (const Operation& op : everyOperation(&word)) {
    SCOPED_TRACE(op.command);
    modules.server.clearFaults();
    modules.server.clearCommands();
    // The warning comes from slot 5, the last in the walk, so slot 3 has already carried out the
    // command. As a signed 32-bit number the status is positive; a check for negative codes alone
    // would let it pass.
    modules.fault(TrpFault::Kind::Status, 5, op.command, 0x7FFF4001);
    EXPECT_EQ(failureOf([&] { op.call(trigger()); }), Failure(0x7FFF4001u, "IO layer error on close."));
    EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, op.command}, {5, op.command}}));
  }
  // The earlier module was set and keeps its value.
  EXPECT_EQ(modules.server.module(3).outputSource, 1001);
  driver.Close();
  const std::string lines = session_test::readFile(log);
  // The call line carries no parameter; the warning follows it.
  for (const char* name : {"put_BackplaneOutput", "get_BackplaneOutput", "put_OutputSource", "get_OutputSource"}) {
    // The search text spans the line break, so the warning has to follow its own call line
    // directly; finding it elsewhere in the log is not enough.
    EXPECT_NE(lines.find(std::string("ImpOhmlaneTrigger::") + name + "    \nWarning:  IO layer error on close.\n"),
              std::string::npos)
        << lines;
  }
}

// A getter answered with the status alone fails with the wrong-count code
// at the first module; answered without payload it succeeds and keeps the
// word it was given. The setters take a reply without payload as success.
TEST_F(TriggerOverTrp, GettersKeepTheOutputWhenNoWordArrives) {
  // A start value that no module holds, so any write to the output would show.
  int32_t word = -7;
  for (const Operation& op : everyOperation(&word)) {
    SCOPED_TRACE(op.command);
    const bool getter = op.command == 0x40201u || op.command == 0x40203u;
    if (getter) {
      modules.server.clearFaults();
      modules.server.clearCommands();
      modules.fault(TrpFault::Kind::StatusOnly, -1, op.command);
      EXPECT_EQ(failureOf([&] { op.call(trigger()); }),
                Failure(0xBAAD002Cu, "Operation arguments do not match expected."));
      EXPECT_EQ(word, -7);
      EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, op.command}}));
    }
    // Without this the status-only fault would still be in force for a getter, and the second half
    // would not test the reply without payload.
    modules.server.clearFaults();
    modules.server.clearCommands();
    modules.fault(TrpFault::Kind::NoPayload, -1, op.command);
    EXPECT_EQ(failureOf([&] { op.call(trigger()); }), kOk);
    EXPECT_EQ(word, -7);
    EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, op.command}, {5, op.command}}));
  }
  // The fault changed the reply and not the work: slot 5 holds the words the setters sent.
  EXPECT_EQ(modules.server.module(5).backplaneOutput, 1003) << "the setters were carried out";
  EXPECT_EQ(modules.server.module(5).outputSource, 1001);
}

TEST_F(TriggerOverTrp, NothingIsSentWithoutNodesOrWhileClosed) {
  // The session stays open but its walk has no node to visit, so each operation succeeds and the
  // getters leave the word alone.
  driver.sessionState->nodeEntries.clear();
  int32_t word = -7;
  for (const Operation& op : everyOperation(&word)) EXPECT_EQ(failureOf([&] { op.call(trigger()); }), kOk);
  EXPECT_EQ(word, -7);
  driver.Close();
  for (const Operation& op : everyOperation(&word)) EXPECT_EQ(failureOf([&] { op.call(trigger()); }), kNotOpen);
  // Covers both halves, since the record has not been cleared after SetUp.
  EXPECT_TRUE(sent().empty());

  // The trigger object exists before the first Initialize, and its calls are refused just like
  // those after a Close.
  ImpOhmlane fresh;
  ASSERT_NE(fresh.Trigger, nullptr);
  EXPECT_EQ(failureOf([&] { fresh.Trigger->put_OutputSource(0); }), kNotOpen);
}

TEST(TriggerOverHttp, CardsDoNotOfferTheProperties) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 2)}});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  cards.host.server().clearLog();
  int32_t word = -7;
  for (const Operation& op : everyOperation(&word)) {
    SCOPED_TRACE(op.command);
    EXPECT_EQ(failureOf([&] { op.call(*driver.Trigger); }), notOffered(op.property));
  }
  EXPECT_EQ(word, -7);
  // The refusal is decided in the driver, without asking the card. The log was cleared after
  // opening, so even one request would be counted here.
  EXPECT_EQ(cards.host.server().requestCount(), 0u);
  driver.Close();
}

TEST(TriggerMixed, APathNodeFailsTheWalkWhereItStands) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 2)}});
  TrpModules modules({3});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false,
                              "DriverSetup=tr3300timeout=2000"),
            0);
  modules.server.clearCommands();
  // The walk follows the order of the resource string, so the card is met first and its failure
  // keeps the module from being reached.
  EXPECT_EQ(failureOf([&] { driver.Trigger->put_OutputSource(1003); }), notOffered("OutputSource"));
  EXPECT_TRUE(modules.moduleCommands().empty()) << "the card comes first";

  // With the module first, it is set before the card fails.
  auto& entries = driver.sessionState->nodeEntries;
  // With two entries, moving the first to the end swaps them: card, module becomes module, card.
  std::rotate(entries.begin(), entries.begin() + 1, entries.end());
  int32_t word = -7;
  for (const Operation& op : everyOperation(&word)) {
    SCOPED_TRACE(op.command);
    modules.server.clearCommands();
    EXPECT_EQ(failureOf([&] { op.call(*driver.Trigger); }), notOffered(op.property));
    const auto records = modules.moduleCommands();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, op.command);
  }
  // A failure further along the walk does not undo earlier work: the module keeps what both
  // setters sent.
  EXPECT_EQ(modules.server.module(3).outputSource, 1001);
  EXPECT_EQ(modules.server.module(3).backplaneOutput, 1003);
  // The word was 1003 after the first getter. The last operation then read back the 1001 that the
  // setter before it had stored, and the card's failure did not reset it.
  EXPECT_EQ(word, 1001) << "the module's word arrived before the card failed";
  driver.Close();
}

}  // namespace
