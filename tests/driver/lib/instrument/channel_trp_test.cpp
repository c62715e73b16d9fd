// Channel operations on a session of two TRP modules (slots 3 and 5): the
// exact payload bytes of every command, the emulator's state after each
// operation, and when a nonzero code is raised.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/trp_module.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::TrpFault;
using emulator::TrpModuleState;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::kNoFailure;
using instrument_test::TrpModules;
using Bytes = std::vector<uint8_t>;

class ChannelsOverTrp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=tr3300timeout=2000"), 0);
    // Drops the commands that Initialize sent, so the tests see only those of the channel
    // operations.
    modules.server.clearCommands();
  }
  void TearDown() override {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }

  LibOhmlaneChannel& channel(const std::string& name) { return *driver.Channels->get_Item(name); }
  TrpModuleState module(int slot) const { return modules.server.module(slot); }
  // Installs a fault that is not used up by one reply (times is -1), so a test that reuses a
  // command calls clearFaults first. A slot of -1 stands for both modules.
  void fault(TrpFault::Kind kind, int slot, uint32_t command, int32_t status = 0) {
    TrpFault f;
    f.kind = kind;
    f.slot = slot;
    f.command = command;
    f.times = -1;
    f.status = status;
    modules.server.addFault(f);
  }
  // (slot, command) of every module command since the last clear.
  std::vector<std::pair<int, uint32_t>> sent() const {
    // Keeps the order in which the commands arrived and leaves out the payload, so a test can
    // compare the whole walk over the modules with one list.
    std::vector<std::pair<int, uint32_t>> result;
    for (auto& record : modules.moduleCommands()) result.emplace_back(record.slot, record.command);
    return result;
  }

  TrpModules modules{{3, 5}};
  // Declared after modules, so it is destroyed first, while the emulated modules still exist.
  ImpOhmlane driver;
};

// One operation with the command code and the payload bytes it must produce; what only labels the
// trace of a failed case.
struct PayloadCase {
  const char* what;
  std::function<void(LibOhmlaneChannel&)> call;
  uint32_t command;
  Bytes payload;
};

TEST_F(ChannelsOverTrp, EveryCommandCarriesItsExactPayloadToEveryModule) {
  bool flag = false;
  double ohms = 0;
  int32_t mode = 0;
  // Each payload starts with the device channel as four bytes, here 0, and numbers are big-endian.
  // 1500.25 is the IEEE double 0x4097710000000000, hence 40 97 71 00 and four zero bytes; 1.5 is
  // 0x3FF8 followed by zeros. Mode 1001 is 0x3E9, sent as 00 00 03 E9. A boolean is a single byte,
  // 0xFF for true and 0x00 for false. Getters send the channel alone.
  const PayloadCase cases[] = {
      {"put_Output(1500.25)", [](auto& c) { c.put_Output(1500.25); }, 0x40100,
       {0, 0, 0, 0, 0x40, 0x97, 0x71, 0x00, 0, 0, 0, 0}},
      {"put_Output(1.5)", [](auto& c) { c.put_Output(1.5); }, 0x40100, {0, 0, 0, 0, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"get_Output", [&](auto& c) { c.get_Output(&ohms); }, 0x40101, {0, 0, 0, 0}},
      {"put_Enabled(true)", [](auto& c) { c.put_Enabled(true); }, 0x40102, {0, 0, 0, 0, 0xFF}},
      {"put_Enabled(false)", [](auto& c) { c.put_Enabled(false); }, 0x40102, {0, 0, 0, 0, 0x00}},
      {"get_Enabled", [&](auto& c) { c.get_Enabled(&flag); }, 0x40103, {0, 0, 0, 0}},
      {"get_OverVoltage", [&](auto& c) { c.get_OverVoltage(&flag); }, 0x40104, {0, 0, 0, 0}},
      {"get_OverCurrent", [&](auto& c) { c.get_OverCurrent(&flag); }, 0x40105, {0, 0, 0, 0}},
      {"put_SwitchMode(1001)", [](auto& c) { c.put_SwitchMode(1001); }, 0x40300, {0, 0, 0, 0, 0, 0, 0x03, 0xE9}},
      {"put_SwitchMode(1002)", [](auto& c) { c.put_SwitchMode(1002); }, 0x40300, {0, 0, 0, 0, 0, 0, 0x03, 0xEA}},
      {"get_SwitchMode", [&](auto& c) { c.get_SwitchMode(&mode); }, 0x40301, {0, 0, 0, 0}},
  };
  // CH1 is device channel 0 of the first module, CH101 device channel 0 of
  // the second; either reaches both modules with device channel 0.
  for (const char* name : {"CH1", "CH101"}) {
    for (const PayloadCase& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + c.what);
      // Cleared for each case so that exactly two records, one for each module, belong to this
      // call.
      modules.server.clearCommands();
      c.call(channel(name));
      const auto records = modules.moduleCommands();
      // Must be an ASSERT, because the lines below index both records.
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[0].slot, 3);
      EXPECT_EQ(records[1].slot, 5);
      for (const auto& record : records) {
        EXPECT_EQ(record.command, c.command);
        EXPECT_EQ(record.payload, c.payload);
        EXPECT_TRUE(record.markerOk);
      }
    }
  }
}

TEST_F(ChannelsOverTrp, ANegativeSwitchModeIsSentAsItsTwosComplement) {
  // The module refuses the mode; the bytes still go to both modules.
  const Failure failure = failureOf([&] { channel("CH1").put_SwitchMode(-1); });
  EXPECT_EQ(failure, Failure(0x800B800E, "Invalid mode specified"));
  const auto records = modules.moduleCommands();
  // Two records although the mode is refused: this setter raises only after it has commanded both
  // modules.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_EQ(record.payload, (Bytes{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(ChannelsOverTrp, SettersChangeEveryModuleAndGettersAnswerTheLastModule) {
  auto& ch = channel("CH1");
  ch.put_Output(1500.25);
  ch.put_Enabled(true);
  ch.put_SwitchMode(1002);
  for (int slot : {3, 5}) {
    EXPECT_EQ(module(slot).resistance, 1500.25);
    EXPECT_TRUE(module(slot).enabled);
    // The raw byte is checked too, because the enabled flag alone would not show which nonzero
    // value was sent.
    EXPECT_EQ(module(slot).lastEnableByte, 0xFF);
    EXPECT_EQ(module(slot).switchMode, 1002);
  }

  // Slot 3 now differs from slot 5 in every property read below, so an answer taken from the first
  // module would fail the test.
  modules.server.updateModule(3, [](TrpModuleState& m) {
    m.resistance = 10.0;
    m.enabled = false;
    m.switchMode = 1000;
    m.overVoltage = true;
    m.overCurrent = true;
  });
  // Only the resistance changes here. The enabled state and mode 1002 expected from slot 5 are
  // still those left by the setters above.
  modules.server.updateModule(5, [](TrpModuleState& m) { m.resistance = 42.5; });
  double ohms = 0;
  bool enabled = false;
  int32_t mode = 0;
  // Both flags start as true, so the false results prove that the getters wrote them.
  bool overVoltage = true;
  bool overCurrent = true;
  ch.get_Output(&ohms);
  ch.get_Enabled(&enabled);
  ch.get_SwitchMode(&mode);
  ch.get_OverVoltage(&overVoltage);
  ch.get_OverCurrent(&overCurrent);
  EXPECT_EQ(ohms, 42.5);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(mode, 1002);
  // Slot 3 reports both faults at this point, yet the answers are false: the flags are not
  // combined over the modules, the last module decides.
  EXPECT_FALSE(overVoltage);
  EXPECT_FALSE(overCurrent);

  // With the flag set on slot 5 as well, the same getter now answers true.
  modules.server.updateModule(5, [](TrpModuleState& m) { m.overVoltage = true; });
  ch.get_OverVoltage(&overVoltage);
  EXPECT_TRUE(overVoltage);

  ch.put_Enabled(false);
  EXPECT_EQ(module(5).lastEnableByte, 0x00);
  EXPECT_FALSE(module(5).enabled);
}

TEST_F(ChannelsOverTrp, OutputAndSwitchModeSettersCommandEveryModuleBeforeTheyRaise) {
  // Only slot 3 fails. The success of slot 5 afterwards must not wipe out the code already noted
  // from slot 3.
  fault(TrpFault::Kind::Status, 3, 0x40100, static_cast<int32_t>(0x800B8002u));
  fault(TrpFault::Kind::Status, 3, 0x40300, static_cast<int32_t>(0x800B8002u));
  EXPECT_EQ(failureOf([&] { channel("CH1").put_Output(77.0); }), Failure(0x800B8002, "INVALID CHANNEL NUMBER"));
  // The second module holds the new value although the call failed, so after a failure the modules
  // can differ from each other.
  EXPECT_EQ(module(5).resistance, 77.0);
  EXPECT_EQ(failureOf([&] { channel("CH1").put_SwitchMode(1000); }), Failure(0x800B8002, "INVALID CHANNEL NUMBER"));
  EXPECT_EQ(module(5).switchMode, 1000);
  // Both setters walk slot 3 and then slot 5, and the failure of slot 3 does not cut the walk
  // short.
  EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, 0x40100}, {5, 0x40100}, {3, 0x40300}, {5, 0x40300}}));
}

TEST_F(ChannelsOverTrp, WhenBothModulesFailTheLastCodeIsRaised) {
  // Each module gets its own code, so the result shows which one wins: the code from slot 5
  // replaces the one from slot 3. Together with the previous test, the rule is that the last
  // nonzero code is raised.
  fault(TrpFault::Kind::Status, 3, 0x40100, static_cast<int32_t>(0x800B8002u));
  fault(TrpFault::Kind::Status, 5, 0x40100, static_cast<int32_t>(0x80008004u));
  EXPECT_EQ(failureOf([&] { channel("CH1").put_Output(1.0); }), Failure(0x80008004, "Timeout."));
}

TEST_F(ChannelsOverTrp, EnableAndEveryGetterStopAtTheFirstFailingModule) {
  const uint32_t status = 0x800B8012;
  const std::string text = "The channel cannot be enabled when there is a BackplaneFail safe or Overcurrent status";
  bool flag = false;
  double ohms = 0;
  int32_t mode = 0;
  // put_Enabled is listed with the getters because it stops at the first failure, unlike
  // put_Output and put_SwitchMode, which go on to the next module.
  const std::pair<uint32_t, std::function<void(LibOhmlaneChannel&)>> calls[] = {
      {0x40102, [](auto& c) { c.put_Enabled(true); }}, {0x40103, [&](auto& c) { c.get_Enabled(&flag); }},
      {0x40101, [&](auto& c) { c.get_Output(&ohms); }}, {0x40301, [&](auto& c) { c.get_SwitchMode(&mode); }},
      {0x40104, [&](auto& c) { c.get_OverVoltage(&flag); }}, {0x40105, [&](auto& c) { c.get_OverCurrent(&flag); }},
  };
  for (const auto& [command, call] : calls) {
    SCOPED_TRACE(command);
    // Faults and commands are both reset, so each round has one failing command and a list that
    // holds only its own traffic.
    modules.server.clearFaults();
    modules.server.clearCommands();
    fault(TrpFault::Kind::Status, 3, command, static_cast<int32_t>(status));
    EXPECT_EQ(failureOf([&] { call(channel("CH1")); }), Failure(status, text));
    // A single entry shows that slot 5 was never asked.
    EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, command}}));
  }
  EXPECT_FALSE(module(5).enabled) << "put_Enabled never reached the second module";
}

TEST_F(ChannelsOverTrp, AModuleWarningStatusStillFailsTheOperation) {
  // The status is positive, so a check for negative codes alone would let it pass: any nonzero
  // status fails the operation, and its code is passed on unchanged. The fault sits on the second
  // module, after the first has succeeded.
  fault(TrpFault::Kind::Status, 5, 0x40103, 5);
  bool enabled = false;
  const Failure failure = failureOf([&] { channel("CH1").get_Enabled(&enabled); });
  EXPECT_EQ(failure.code, 5);
}

using ChannelCall = std::pair<uint32_t, std::function<void(LibOhmlaneChannel&)>>;

// The outputs of the five getters, given values no module holds, and the
// getters that write them.
struct GetterOutputs {
  double ohms = -3.0;
  bool enabled = true;
  int32_t mode = 1234;
  bool overVoltage = true;
  bool overCurrent = true;

  // The calls capture this and write into the object's fields, so the object must outlive the
  // vector and stay where it is. Copying the vector is fine, because the copies still point at the
  // same object.
  std::vector<ChannelCall> getters() {
    return {
        {0x40101, [this](auto& c) { c.get_Output(&ohms); }},
        {0x40103, [this](auto& c) { c.get_Enabled(&enabled); }},
        {0x40301, [this](auto& c) { c.get_SwitchMode(&mode); }},
        {0x40104, [this](auto& c) { c.get_OverVoltage(&overVoltage); }},
        {0x40105, [this](auto& c) { c.get_OverCurrent(&overCurrent); }},
    };
  }
  // The values were kept; the fault flags as given.
  void expectKept(bool faultFlags) const {
    EXPECT_EQ(ohms, -3.0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(mode, 1234);
    // The flags have their own expectation because the two users differ: a reply without its value
    // leaves them true, as given, while a reply without payload sets them to false.
    EXPECT_EQ(overVoltage, faultFlags);
    EXPECT_EQ(overCurrent, faultFlags);
  }
};

// A getter whose reply holds the status alone has one item where two are
// expected: it fails at the first module with the wrong-count code and
// leaves its output as it was given.
TEST_F(ChannelsOverTrp, AReplyWithoutItsValueFailsAndLeavesTheOutput) {
  // One object serves all five rounds and is checked once at the end, so a getter that wrote its
  // output in any round is caught.
  GetterOutputs outputs;
  for (const auto& [command, call] : outputs.getters()) {
    SCOPED_TRACE(command);
    modules.server.clearFaults();
    modules.server.clearCommands();
    // The fault covers both modules, yet only slot 3 is asked, because the getter gives up on the
    // first bad reply.
    fault(TrpFault::Kind::StatusOnly, -1, command);
    EXPECT_EQ(failureOf([&] { call(channel("CH1")); }),
              Failure(0xBAAD002C, "Operation arguments do not match expected."));
    EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, command}})) << "the walk stops at the first module";
  }
  outputs.expectKept(true);
}

// A reply without payload frame is the modules' acknowledgement without
// values: every operation succeeds with status 0 and reaches both modules;
// the getters keep the values they were given, and the fault flags read
// false.
TEST_F(ChannelsOverTrp, AReplyWithoutPayloadIsSuccessAndKeepsTheGivenValues) {
  GetterOutputs outputs;
  // The setters are added behind the getters, and each entry runs against a fault for its own
  // command only.
  std::vector<ChannelCall> cases = outputs.getters();
  cases.push_back({0x40102, [](auto& c) { c.put_Enabled(true); }});
  cases.push_back({0x40100, [](auto& c) { c.put_Output(5.0); }});
  cases.push_back({0x40300, [](auto& c) { c.put_SwitchMode(1001); }});
  for (const auto& [command, call] : cases) {
    SCOPED_TRACE(command);
    modules.server.clearFaults();
    modules.server.clearCommands();
    fault(TrpFault::Kind::NoPayload, -1, command);
    EXPECT_EQ(failureOf([&] { call(channel("CH1")); }), kNoFailure);
    // With no failure to stop the walk, put_Enabled and the getters reach slot 5 as well.
    EXPECT_EQ(sent(), (std::vector<std::pair<int, uint32_t>>{{3, command}, {5, command}}));
  }
  outputs.expectKept(false);
  EXPECT_EQ(module(5).resistance, 5.0) << "the setters were carried out";
  EXPECT_TRUE(module(5).enabled);
}

// A setter's reply is its status; a payload frame without a whole status
// word is malformed and fails the setter once every module was commanded.
TEST_F(ChannelsOverTrp, ASetterReplyWithoutItsWholeStatusFails) {
  // The fault spoils one reply only (times is 1), so the second put_Output below gets a normal
  // answer from slot 3.
  modules.server.addFault({.kind = TrpFault::Kind::ShortPayload, .slot = 3, .command = 0x40100, .times = 1, .shortBy = 4});
  EXPECT_EQ(failureOf([&] { channel("CH1").put_Output(7.5); }), Failure(0xBAAD0025, "Bad operation response message."));
  // As with a status failure, the malformed reply from slot 3 does not keep the value from slot 5.
  EXPECT_EQ(module(5).resistance, 7.5);
  // A status alone is the whole reply of a setter.
  fault(TrpFault::Kind::StatusOnly, 5, 0x40100);
  EXPECT_EQ(failureOf([&] { channel("CH1").put_Output(8.5); }), kNoFailure);
  EXPECT_EQ(module(5).resistance, 8.5);
}

TEST_F(ChannelsOverTrp, ASilentModuleTimesOutWithinItsTimeOut) {
  fault(TrpFault::Kind::Silent, 3, 0x40101);
  double ohms = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { channel("CH1").get_Output(&ohms); }), Failure(0xBAAD001A, "Network timeout."));
  // The bound is loose on purpose: it shows that the call ends by itself without tying the test to
  // an exact duration.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(ChannelsOverTrp, ConnectionsAreNotOfferedOverTrpAndNothingIsSent) {
  bool connected = false;
  // The property name is both the table key and the end of the expected message, and reads and
  // writes must give the same text.
  const std::pair<const char*, std::function<void(LibOhmlaneChannel&)>> calls[] = {
      {"BusConnection", [](auto& c) { c.put_BusConnection(true); }},
      {"BusConnection", [&](auto& c) { c.get_BusConnection(&connected); }},
      {"SenseConnection", [](auto& c) { c.put_SenseConnection(true); }},
      {"SenseConnection", [&](auto& c) { c.get_SenseConnection(&connected); }},
  };
  for (const auto& [property, call] : calls) {
    EXPECT_EQ(failureOf([&] { call(channel("CH101")); }),
              Failure(0x80047012, std::string("Does not support this class-compliant feature: property ") + property));
  }
  // The driver refuses these without asking a module, just as it refuses the fault flags on cards
  // without a request.
  EXPECT_TRUE(modules.moduleCommands().empty());
}

TEST_F(ChannelsOverTrp, AClosedSessionRefusesEveryOperationAndSendsNothing) {
  // The channel must be looked up before Close, since a closed session refuses the lookup as well.
  LibOhmlaneChannel& ch = channel("CH1");
  driver.Close();
  // Cleared after Close, so commands sent by closing are not counted against the refused calls.
  modules.server.clearCommands();
  bool flag = false;
  double ohms = 0;
  int32_t mode = 0;
  // The list includes the connections, which TRP sessions do not offer. They too must answer that
  // the session is not open, so that check comes before the one for an unsupported property.
  const std::function<void()> calls[] = {
      [&] { ch.put_Enabled(true); },        [&] { ch.get_Enabled(&flag); },
      [&] { ch.put_Output(1.0); },          [&] { ch.get_Output(&ohms); },
      [&] { ch.get_OverCurrent(&flag); },   [&] { ch.get_OverVoltage(&flag); },
      [&] { ch.put_SwitchMode(1001); },     [&] { ch.get_SwitchMode(&mode); },
      [&] { ch.put_BusConnection(true); },  [&] { ch.get_BusConnection(&flag); },
      [&] { ch.put_SenseConnection(true); }, [&] { ch.get_SenseConnection(&flag); },
  };
  for (const auto& call : calls)
    EXPECT_EQ(failureOf(call), instrument_test::kNotOpen);
  EXPECT_TRUE(modules.moduleCommands().empty());
}

TEST_F(ChannelsOverTrp, AccessorsReachTheSameOperations) {
  LibOhmlaneChannel& ch = channel("CH1");
  // The setter is checked against the module's own state first, so the read back through the
  // accessor cannot hide a write that never left the driver.
  ch.Output.set(250.5);
  EXPECT_EQ(module(3).resistance, 250.5);
  EXPECT_EQ(ch.Output.get(), 250.5);
  ch.Enabled.set(true);
  EXPECT_TRUE(ch.Enabled.get());
  ch.SwitchMode.set(1000);
  EXPECT_EQ(ch.SwitchMode.get(), 1000);
  // The fault flags have no setter, so their accessors report themselves as read-only.
  EXPECT_TRUE(ch.OverVoltage.readOnly());
  EXPECT_TRUE(ch.OverCurrent.readOnly());
  // readOnly describes the accessor and not the session: BusConnection counts as writable although
  // a TRP session refuses both its setter and its getter.
  EXPECT_FALSE(ch.BusConnection.readOnly());
  EXPECT_FALSE(ch.OverCurrent.get());
}

}  // namespace
