// The instrument object: node entries in node order with their kinds and
// connections, the probe at open and the release at close, the reset at
// open, a probe that fails, destruction without Close, the hooks, and mixed
// and simulated sessions.
#include "instrument/imp_ohmlane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/client_manager.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"

namespace {

using emulator::PqmCard;
using emulator::TrpFault;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Picks from the recorded module traffic the commands that one slot received, in order of arrival.
// The tests compare the whole vector, so an extra, missing or reordered command fails them.
// Traffic of slot 0 is already left out by moduleCommands.
std::vector<uint32_t> commandsOf(const TrpModules& modules, int slot) {
  std::vector<uint32_t> result;
  for (auto& record : modules.moduleCommands())
    if (record.slot == slot) result.push_back(record.command);
  return result;
}

// The card number is the slot number plus 100 for each position in the node order, counted from
// one: 31 + 100 for the card, then 3 + 200 and 5 + 300 for the modules.
TEST(ImpOhmlane, NodeEntriesFollowTheNodeOrderAndOnlyTrpModulesAreProbed) {
  PqmCards cards({{"slot3_1", PqmCard("PQM-2104", 2)}});
  TrpModules modules({3, 5});
  ImpOhmlane driver;
  driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, "");
  const auto& entries = driver.sessionState->nodeEntries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, cards.node("slot3_1") + "ohmlane/");
  EXPECT_EQ(entries[0].kind, NODE_KIND_PATH);
  // A card entry has connection 0, while a TRP entry holds the index that the client manager keeps
  // for its node, so the kind has to be looked at before the connection is used.
  EXPECT_EQ(entries[0].connection, 0);
  EXPECT_EQ(entries[0].cardNumber, 131);
  EXPECT_EQ(entries[1].path, modules.node(3) + "ohmlane/");
  EXPECT_EQ(entries[1].kind, NODE_KIND_TRP);
  EXPECT_EQ(entries[1].connection, driver.getClientManager()->trpIndex.at(modules.node(3)));
  EXPECT_EQ(entries[1].cardNumber, 3 + 200);
  EXPECT_EQ(entries[2].kind, NODE_KIND_TRP);
  EXPECT_EQ(entries[2].ordinal, 2);
  EXPECT_EQ(entries[2].cardNumber, 5 + 300);
  // Each module gets 0x7FFF0003 before the probe 0x7FFF0001. The reset flag is false, so no
  // 0x7FFF000F follows.
  EXPECT_EQ(commandsOf(modules, 3), (std::vector<uint32_t>{0x7FFF0003, 0x7FFF0001}));
  EXPECT_EQ(commandsOf(modules, 5), (std::vector<uint32_t>{0x7FFF0003, 0x7FFF0001}));
  EXPECT_EQ(modules.server.module(3).probes, 1u);

  // Forgetting the commands of the open leaves the release 0x7FFF0002 as the one command that
  // Close may add.
  modules.server.clearCommands();
  driver.Close();
  EXPECT_EQ(commandsOf(modules, 3), (std::vector<uint32_t>{0x7FFF0002}));
  EXPECT_EQ(commandsOf(modules, 5), (std::vector<uint32_t>{0x7FFF0002}));
  // Close drops the node entries and the TRP client but keeps the sessionState object, which can
  // still be read afterwards.
  EXPECT_TRUE(driver.sessionState->nodeEntries.empty());
  EXPECT_EQ(driver.getClientManager()->trpClient(), nullptr);
}

// All digits of the name are joined into one number, so slot3_1 gives 31 and not 3. A name without
// digits gives -1, which keeps it apart from inst0 with its real 0.
TEST(ImpOhmlane, SlotNumbersAreTheDigitsOfTheCardNameOrSlotText) {
  ImpOhmlane driver;
  PqmCards cards({{"slot3_1", PqmCard()}, {"inst0", PqmCard()}, {"slotx", PqmCard()}});
  TrpModules modules({12});
  driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, "");
  ImpOhmlaneState& state = *driver.sessionState;
  EXPECT_EQ(state.SlotNumberOf(cards.node("slot3_1")), 31);
  EXPECT_EQ(state.SlotNumberOf(cards.node("inst0")), 0);
  EXPECT_EQ(state.SlotNumberOf(cards.node("slotx")), -1);
  EXPECT_EQ(state.SlotNumberOf(modules.node(12)), 12);
  // The text holds digits, but no node of this session has that path, so the answer is -1 and not
  // 11.
  EXPECT_EQ(state.SlotNumberOf("10.9.9.9/card/slot1_1/"), -1);
  driver.Close();
}

// Card numbers at the edge of the 32-bit range wrap instead of overflowing
// (the sanitizer build aborts on an overflow).
TEST(ImpOhmlane, CardNumbersOfHugeSlotNumbersWrap) {
  ImpOhmlane driver;
  PqmCards cards({{"slot2147483647", PqmCard()}, {"slot99999999999", PqmCard()}});
  driver.Initialize(cards.resource(), false, false, "");
  ImpOhmlaneState& state = *driver.sessionState;
  // The indexed reads below need both entries, so a wrong count has to end the test here.
  ASSERT_EQ(state.nodeEntries.size(), 2u);
  EXPECT_EQ(state.SlotNumberOf(cards.node("slot2147483647")), 2147483647);
  // 2147483647 + 100 is one wrap past the 32-bit range, which gives -2147483549. The expected
  // value is worked out in 64 bits so that the test itself does not overflow.
  EXPECT_EQ(state.nodeEntries[0].cardNumber, static_cast<int32_t>(2147483647LL + 100 - 4294967296LL));
  // 99999999999 does not fit in 32 bits and counts as no number. The card number is then built
  // from -1 like any other, giving 199 at the second position.
  EXPECT_EQ(state.SlotNumberOf(cards.node("slot99999999999")), -1);
  EXPECT_EQ(state.nodeEntries[1].cardNumber, -1 + 200);
  driver.Close();
}

// Status 5 is positive, so passing it on as the result would look like success to a caller that
// tests for negative codes. Initialize turns it into the internal error 0x80044000 and names the
// warning in the message.
TEST(ImpOhmlane, AProbeWarningFailsInitializeReleasesTheEnteredModulesAndLeavesItClosed) {
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  TrpModules modules({3, 5});
  TrpFault warning;
  warning.kind = TrpFault::Kind::Status;
  warning.slot = 5;
  warning.command = 0x7FFF0001;
  warning.status = 5;
  // The fault is used up by one reply, so the second Initialize at the end of the test meets a
  // healthy module.
  warning.times = 1;
  modules.server.addFault(warning);
  ImpOhmlane driver;
  const Failure failure =
      failureOf([&] { driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + log); });
  EXPECT_LT(failure.code, 0) << "a module's warning must not let Initialize read as success";
  EXPECT_EQ(failure.code, static_cast<int32_t>(0x80044000u));
  EXPECT_EQ(failure.message,
            "An internal error has occurred: Initialize ended with the warning 0x00000005: (undefined error).");
  // Slot 3 had passed its probe and is released again. Slot 5 gave the warning to its own probe,
  // does not count as entered and gets no release.
  EXPECT_EQ(commandsOf(modules, 3), (std::vector<uint32_t>{0x7FFF0003, 0x7FFF0001, 0x7FFF0002}));
  EXPECT_EQ(commandsOf(modules, 5), (std::vector<uint32_t>{0x7FFF0003, 0x7FFF0001}));
  EXPECT_TRUE(driver.sessionState->nodeEntries.empty());
  // Starts as true so that a getter that leaves the variable alone would fail the check.
  bool open = true;
  driver.get_Initialized(&open);
  EXPECT_FALSE(open);
  const std::string lines = session_test::readFile(log);
  EXPECT_NE(lines.find("Warning:  (undefined error)\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Error:  " + failure.message + "\n"), std::string::npos) << lines;

  // The next Initialize opens the same log again and succeeds.
  EXPECT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + log), 0);
  driver.Close();
}

// Unlike a positive warning, a negative status reaches the caller unchanged, together with the
// text that belongs to that code.
TEST(ImpOhmlane, AProbeErrorFailsInitializeWithTheModulesCode) {
  TrpModules modules({3});
  TrpFault error;
  error.kind = TrpFault::Kind::Status;
  error.slot = 3;
  error.command = 0x7FFF0001;
  error.status = static_cast<int32_t>(0x80008014u);
  modules.server.addFault(error);
  ImpOhmlane driver;
  EXPECT_EQ(failureOf([&] { driver.Initialize(modules.resource(), false, false, ""); }),
            Failure(0x80008014, "Not ready."));
}

TEST(ImpOhmlane, ResetAtOpenResetsEveryModuleBeforeTheChannelsAreBuilt) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 2)}});
  TrpModules modules({3});
  // Both instruments start away from their reset state, so that a reset shows in the values and
  // not just in the counters.
  modules.server.updateModule(3, [](emulator::TrpModuleState& m) { m.resistance = 99.0; });
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.channels[0].resistance = 99.0; });
  ImpOhmlane driver;
  driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, true, "");
  EXPECT_EQ(modules.server.module(3).resets, 1u);
  EXPECT_EQ(modules.server.module(3).resistance, 1000.0);
  EXPECT_EQ(cards.host.card("slot1_1").resets, 1u);
  // The reset comes after the probe. No channel command appears among the module's commands at
  // open, so building the channels sends it nothing.
  EXPECT_EQ(commandsOf(modules, 3), (std::vector<uint32_t>{0x7FFF0003, 0x7FFF0001, 0x7FFF000F}));
  driver.Close();

  // The same instruments are opened again without the flag. The counter staying at 1 shows that
  // the earlier reset came from the flag and not from opening as such.
  ImpOhmlane other;
  other.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, "");
  EXPECT_EQ(modules.server.module(3).resets, 1u) << "no reset without the reset flag";
  other.Close();
}

// The reset of an Initialize first asks the instrument object whether the
// session is open, through its own get_Initialized with its call line; the
// session is not open yet, so nothing else is logged before the commands.
TEST(ImpOhmlane, ResetAtOpenAsksForTheSessionFlagWithItsOwnCallLine) {
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  TrpModules modules({3});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, true, "DriverSetup=LogFile=" + log), 0);
  driver.Close();
  const std::string lines = session_test::readFile(log);
  // Both searches include the padding after the method name. The second one also needs the line to
  // end there, so it matches a call line without arguments.
  const size_t open = lines.find("  ImpZrixInherent::Initialize    ");
  const size_t asked = lines.find("  ImpZrixInherent::get_Initialized    \n");
  ASSERT_NE(open, std::string::npos) << lines;
  ASSERT_NE(asked, std::string::npos) << lines;
  EXPECT_LT(open, asked) << lines;
  EXPECT_EQ(modules.server.module(3).resets, 1u);

  // The second session writes to a file of its own, because the first log already holds a
  // get_Initialized line that would spoil the search.
  const std::string plain = dir.file("plain.log");
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, "DriverSetup=LogFile=" + plain), 0);
  driver.Close();
  EXPECT_EQ(session_test::readFile(plain).find("get_Initialized"), std::string::npos) << "no reset, no question";
}

// The probe, reset and release replies carry the status alone; a module
// may also acknowledge them without payload frame, which counts as status
// 0. Either way the modules are entered, reset and released.
TEST(ImpOhmlane, ProbeResetAndReleaseAcknowledgedWithoutPayloadOrWithTheStatusAlone) {
  for (const auto kind : {TrpFault::Kind::NoPayload, TrpFault::Kind::StatusOnly}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TrpModules modules({3, 5});
    // Slot -1 applies the fault to every module, so both slots answer all three commands in the
    // unusual form.
    for (const uint32_t command : {0x7FFF0001u, 0x7FFF000Fu, 0x7FFF0002u}) modules.fault(kind, -1, command);
    ImpOhmlane driver;
    EXPECT_EQ(failureOf([&] { driver.Initialize(modules.resource(), false, true, ""); }), instrument_test::kNoFailure);
    EXPECT_EQ(driver.sessionState->nodeEntries.size(), 2u);
    EXPECT_EQ(modules.server.module(5).resets, 1u);
    EXPECT_EQ(failureOf([&] { driver.Close(); }), instrument_test::kNoFailure);
    // The full sequence shows that an acknowledgement without payload does not stop the open or
    // make the driver repeat a command.
    EXPECT_EQ(commandsOf(modules, 5), (std::vector<uint32_t>{0x7FFF0003, 0x7FFF0001, 0x7FFF000F, 0x7FFF0002}));
    EXPECT_EQ(modules.server.module(5).releases, 1u);
  }
}

// A payload frame too short for the status word is malformed: the probe or
// the reset of the second module fails Initialize with the library's code,
// and the modules entered are released.
TEST(ImpOhmlane, AProbeOrResetReplyWithoutItsWholeStatusFailsInitialize) {
  for (const uint32_t command : {0x7FFF0001u, 0x7FFF000Fu}) {
    SCOPED_TRACE(command);
    TrpModules modules({3, 5});
    // Slot 5 is the second module, so slot 3 has already handled the same command when the short
    // reply arrives.
    modules.server.addFault({.kind = TrpFault::Kind::ShortPayload, .slot = 5, .command = command, .shortBy = 4});
    ImpOhmlane driver;
    EXPECT_EQ(failureOf([&] { driver.Initialize(modules.resource(), false, true, ""); }),
              Failure(0xBAAD0025, "Bad operation response message."));
    EXPECT_TRUE(driver.sessionState->nodeEntries.empty());
    std::vector<uint32_t> toFirst{0x7FFF0003, 0x7FFF0001};
    // All modules are probed before the first one is reset. A bad probe reply from slot 5
    // therefore leaves slot 3 without a reset, while a bad reset reply comes after slot 3 has had
    // its own.
    if (command == 0x7FFF000Fu) toFirst.push_back(0x7FFF000F);
    toFirst.push_back(0x7FFF0002);
    EXPECT_EQ(commandsOf(modules, 3), toFirst);
  }
}

// Probe, reset and release carry an empty request payload to every module.
TEST(ImpOhmlane, ProbeResetAndReleaseCarryNoPayload) {
  TrpModules modules({3, 5});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, true, ""), 0);
  driver.Close();
  const uint32_t commands[] = {0x7FFF0001, 0x7FFF000F, 0x7FFF0002};
  for (const uint32_t command : commands) {
    SCOPED_TRACE(command);
    std::vector<int> slots;
    for (const auto& record : modules.moduleCommands()) {
      if (record.command != command) continue;
      slots.push_back(record.slot);
      EXPECT_TRUE(record.payload.empty()) << record.payload.size() << " bytes";
      EXPECT_TRUE(record.markerOk);
    }
    // Each command reaches each module exactly once, in node order. A repeated or skipped module
    // would change this list.
    EXPECT_EQ(slots, (std::vector<int>{3, 5}));
  }
}

// The modules live outside the inner block, so they are still there to record what the driver's
// destructor sends.
TEST(ImpOhmlane, DestroyingAnOpenSessionReleasesItsModules) {
  TrpModules modules({3, 5});
  {
    ImpOhmlane driver;
    driver.Initialize(modules.resource(), false, false, "");
    // After this only the end of the block can add commands, which ties the releases below to the
    // destructor.
    modules.server.clearCommands();
  }
  EXPECT_EQ(commandsOf(modules, 3), (std::vector<uint32_t>{0x7FFF0002}));
  EXPECT_EQ(commandsOf(modules, 5), (std::vector<uint32_t>{0x7FFF0002}));
}

// The hooks and the channel collection can be used before any session is open.
TEST(ImpOhmlane, HooksAndCapabilities) {
  ImpOhmlane driver;
  EXPECT_EQ(driver.GetModuleIdentification(), (std::vector<std::string>{"ohmlane", "Variable Resistance", "7"}));
  EXPECT_FALSE(driver.SupportsDDSData());
  EXPECT_NE(driver.Channels, nullptr);
  EXPECT_FALSE(driver.Initialized.get());
  // The option name appears in lower case in the message although it was given as Foo.
  EXPECT_EQ(failureOf([&] { driver.Initialize("TCPIP0::127.0.0.1::INSTR", false, false, "DriverSetup=Foo=bar"); }),
            Failure(0x8004704B, "The foo name in the option string is unknown."));
  // A failed Initialize leaves the object closed, so Close is refused like any other operation
  // without a session.
  EXPECT_EQ(failureOf([&] { driver.Close(); }),
            instrument_test::kNotOpen);
}

// One channel name covers the first channel of the card and of the module. A write goes to both in
// node order, and an error at one node ends the operation there.
TEST(ImpOhmlane, AMixedSessionReachesEveryNodeOfEachOperation) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 2)}});
  TrpModules modules({3});
  ImpOhmlane driver;
  driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, "Cache=False");
  LibOhmlaneChannel& ch1 = *driver.Channels->get_Item("CH1");
  ch1.put_Output(321.5);
  EXPECT_EQ(cards.host.card("slot1_1").channels[0].resistance, 321.5);
  EXPECT_EQ(modules.server.module(3).resistance, 321.5);
  double ohms = 0;
  ch1.get_Output(&ohms);
  EXPECT_EQ(ohms, 321.5);

  // The card comes first: the fault flag fails there, before any TRP command.
  modules.server.clearCommands();
  bool flag = false;
  EXPECT_EQ(failureOf([&] { ch1.get_OverVoltage(&flag); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property OverVoltage"));
  EXPECT_TRUE(modules.moduleCommands().empty());
  // The connection is written to the card, then refused at the module.
  EXPECT_EQ(failureOf([&] { ch1.put_BusConnection(true); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property BusConnection"));
  // The failed call does not undo what it has done: the card keeps the new connection state
  // although the caller sees an error.
  EXPECT_TRUE(cards.host.card("slot1_1").channels[0].busConnected);
  driver.Close();
}

// Each simulated slot becomes a TRP entry under SIM0, with slot2_1 turning into 201 and slot3_1
// into 301. No emulator is started here.
TEST(ImpOhmlane, ASimulatedSessionOpensItsNodesWithoutAnyInstrument) {
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize("sim::slot2_1|sim::slot3_1", false, false, "Simulate=True"), 0);
  const auto& entries = driver.sessionState->nodeEntries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "SIM0/201/ohmlane/");
  EXPECT_EQ(entries[1].path, "SIM0/301/ohmlane/");
  EXPECT_EQ(entries[0].kind, NODE_KIND_TRP);
  int32_t count = 0;
  driver.Channels->get_Count(&count);
  EXPECT_EQ(count, 2);
  LibOhmlaneChannel& ch = *driver.Channels->get_Item("CH101");
  ch.put_Output(10.0);
  // Set to a value that differs from the 10.0 just written, so that the check can tell an
  // untouched output from one that was read back.
  double ohms = 7.5;
  ch.get_Output(&ohms);
  EXPECT_EQ(ohms, 7.5) << "a simulated module answers nothing: the output keeps its value";
  EXPECT_EQ(driver.Close(), 0);
}

}  // namespace
