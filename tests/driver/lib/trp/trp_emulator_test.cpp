// The TRP library against the module emulator on its own loopback address:
// real sockets, real module state, and the faults a module or network can
// throw at the driver. Every fault must give its code without a crash, hang
// or leak, and the session must go on working where the stream allows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "trp/trp.h"
#include "emulator/trp_server.h"
#include "support/loopback.h"
#include "trp_emulator_fixture.h"

namespace {

using emulator::TrpFault;
using trp_test::Opened;
using trp_test::TrpEmulator;
using trp_test::Identify;
using trp_test::identify;
using trp_test::expectModule;
namespace cmd = emulator::trp_command;

using Clock = std::chrono::steady_clock;
// Upper bound for steps that should end almost at once. It lies well above the client's 1 s
// time-out, so a slow machine does not fail the test but a blocked call does.
constexpr auto kNoHang = std::chrono::seconds(5);

// The three lines name the same host and port, so the client keeps one socket for them and tells
// the replies apart by slot.
TEST_F(TrpEmulator, SeveralSlotsIdentifyOverOneSharedSocket) {
  auto o = open();
  expectModule(o->client, 0, 7);
  expectModule(o->client, 1, 7);
  expectModule(o->client, 2, emulator::kPlatformId);
  EXPECT_EQ(o->connectionCount(), 1);
  const auto stats = server->stats();
  EXPECT_EQ(stats.acceptedConnections, 1u);
  // One command per identify: opening the client connects but sends no command of its own, so
  // tests can compare command counts and logs exactly.
  EXPECT_EQ(stats.commands, 3u);
  EXPECT_EQ(stats.markerErrors, 0u);
}

TEST_F(TrpEmulator, BatchedCommandsToEverySlotThenRepliesInOrder) {
  auto o = open();
  // More commands than one send buffer holds.
  constexpr int kRounds = 120;
  // All 360 commands go out before the first reply is read, so the client has to flush its buffer
  // on the way while replies already pile up in the other direction.
  for (int i = 0; i < kRounds; ++i) {
    for (int index = 0; index < 3; ++index) ASSERT_EQ(trp_send_command(o->client, index, cmd::kIdentify, ""), 0);
  }
  for (int i = 0; i < kRounds; ++i) {
    for (int index = 0; index < 3; ++index) {
      // The index is read and written by the receive: it names the index waited for and comes back
      // as the one that answered. It is set anew for each reply because an earlier call may have
      // changed it.
      int got = index;
      int32_t status = -1;
      int32_t id = -1;
      ASSERT_EQ(trp_receive_reply(o->client, &got, ~cmd::kIdentify, "%4 %4", &status, &id), 2);
      // Index 2 is the platform in slot 0; the other two are modules and share one id.
      ASSERT_EQ(id, index == 2 ? emulator::kPlatformId : 7);
    }
  }
  EXPECT_EQ(server->stats().markerErrors, 0u);
}

// A probe of every slot of a host: 255 identify commands in one burst, the
// replies collected in slot order.
TEST_F(TrpEmulator, ProbeOfEverySlotInOneBurst) {
  // Lines are added in slot order from 0 to 254, so index j is also slot j and the indices
  // collected below can be compared with slot numbers directly.
  std::vector<std::string> lines;
  for (int slot = 0; slot < 255; ++slot) lines.push_back(host + " 7117 " + std::to_string(slot));
  Opened o(lines);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.indices(o.ok).size(), 255u);
  EXPECT_EQ(o.connectionCount(), 1);
  // This client is built without open(), which would have set 1 s; the longer time-out leaves room
  // for a burst of 255 replies.
  o.client->timeoutSeconds = 5;
  for (int j = 0; j < 255; ++j) ASSERT_EQ(trp_send_command(o.client, j, cmd::kIdentify, ""), 0);
  std::vector<int> modules;
  for (int j = 0; j < 255; ++j) {
    int index = j;
    int32_t status = -1;
    int32_t id = -1;
    ASSERT_EQ(trp_receive_reply(o.client, &index, ~cmd::kIdentify, "%4 %4", &status, &id), 2) << j;
    // Empty slots answer with status 0 as well, so only the id tells whether a slot holds a
    // module.
    ASSERT_EQ(status, 0);
    if (id == emulator::kModuleId) modules.push_back(j);
    if (j == 0) {
      EXPECT_EQ(id, emulator::kPlatformId);
    }
  }
  EXPECT_EQ(modules, (std::vector<int>{3, 5}));
  EXPECT_EQ(server->stats().acceptedConnections, 1u);
}

// Every exchange here uses index 0, which is slot 3. Each set is followed by reading its reply
// before the next command, so the shared index and status variables can be reused.
TEST_F(TrpEmulator, WritesAreSeenByLaterReads) {
  auto o = open();
  TrpClient* c = o->client;
  int32_t channel = 0;
  int32_t status = -1;
  int index = 0;

  // 2345.25 is a sum of powers of two and has an exact binary form, so the value read back can be
  // compared with plain equality.
  double ohms = 2345.25;
  // Arguments are passed by address, and a successful send returns the number of items it took
  // from the format: 2 for "%4 %8", 0 for an empty format.
  ASSERT_EQ(trp_send_command(c, 0, cmd::kSetOutput, "%4 %8", &channel, &ohms), 2);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kSetOutput, "%4", &status), 1);
  EXPECT_EQ(status, 0);
  double read = 0;
  ASSERT_EQ(trp_send_command(c, 0, cmd::kGetOutput, "%4", &channel), 1);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kGetOutput, "%4 %8", &status, &read), 2);
  EXPECT_EQ(read, 2345.25);

  uint8_t on = 0xFF;
  ASSERT_EQ(trp_send_command(c, 0, cmd::kSetEnabled, "%4 %1", &channel, &on), 2);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kSetEnabled, "%4", &status), 1);
  uint8_t flag = 0;
  ASSERT_EQ(trp_send_command(c, 0, cmd::kGetEnabled, "%4", &channel), 1);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kGetEnabled, "%4 %1", &status, &flag), 2);
  // Only nonzero is asked of the flag read back; the exact byte the driver sent is checked in the
  // module's state below.
  EXPECT_NE(flag, 0);

  int32_t mode = emulator::kSwitchModeMakeBeforeBreak;
  ASSERT_EQ(trp_send_command(c, 0, cmd::kSetSwitchMode, "%4 %4", &channel, &mode), 2);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kSetSwitchMode, "%4", &status), 1);
  int32_t line = 1003;
  ASSERT_EQ(trp_send_command(c, 0, cmd::kSetBackplaneOutput, "%4", &line), 1);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kSetBackplaneOutput, "%4", &status), 1);
  int32_t readLine = 0;
  ASSERT_EQ(trp_send_command(c, 0, cmd::kGetBackplaneOutput, ""), 0);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kGetBackplaneOutput, "%4 %4", &status, &readLine), 2);
  EXPECT_EQ(readLine, 1003);

  // The module's own state is checked too, since a set and a get that shared the same mistake
  // would still agree with each other.
  const emulator::TrpModuleState m = server->module(3);
  EXPECT_EQ(m.resistance, 2345.25);
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.lastEnableByte, 0xFF);
  EXPECT_EQ(m.switchMode, emulator::kSwitchModeMakeBeforeBreak);
  EXPECT_EQ(server->module(5).resistance, 1000.0) << "slot 5 is another module";
  EXPECT_EQ(m.relayCounts, (std::vector<int32_t>{121, 46, 8}));
}

TEST_F(TrpEmulator, TextsAndArraysArriveWhole) {
  // Only slot 5 is changed, which is index 1 in this client. The model is left alone, so the
  // emulator's preset is expected for it.
  server->updateModule(5, [](emulator::TrpModuleState& m) {
    m.serial = "SN-0042";
    m.relayNames = {"K1", "K2"};
    m.relayCounts = {10, 20};
  });
  auto o = open();
  TrpClient* c = o->client;
  int index = 1;
  int32_t status = -1;
  int32_t serialLength = 0;
  char* serial = nullptr;
  int32_t modelLength = 0;
  char* model = nullptr;
  ASSERT_EQ(trp_send_command(c, 1, cmd::kIdentity, ""), 0);
  // An array item counts as two, its length and its pointer, so this format gives 1 + 2 + 2 = 5.
  // The library allocates the arrays, and the caller releases each with trp_free.
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kIdentity, "%4 %a1 %a1", &status, &serialLength, &serial,
                              &modelLength, &model),
            5);
  EXPECT_STREQ(serial, "SN-0042");
  EXPECT_STREQ(model, "tr3300-5500");
  trp_free(serial);
  trp_free(model);

  int32_t namesLength = 0;
  char* names = nullptr;
  int32_t count = 0;
  int32_t* counts = nullptr;
  // Both commands are queued before a reply is read. The replies come back in the same order, so
  // the receives below must keep it: each one names the complement of the command it expects.
  ASSERT_EQ(trp_send_command(c, 1, cmd::kRelayNames, ""), 0);
  ASSERT_EQ(trp_send_command(c, 1, cmd::kRelayCounts, ""), 0);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kRelayNames, "%4 %a1", &status, &namesLength, &names), 3);
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kRelayCounts, "%4 %a4", &status, &count, &counts), 3);
  EXPECT_STREQ(names, "K1,K2");
  ASSERT_EQ(count, 2);
  EXPECT_EQ(counts[0], 10);
  EXPECT_EQ(counts[1], 20);
  trp_free(names);
  trp_free(counts);

  int32_t result = -1;
  int32_t textLength = 0;
  char* text = nullptr;
  ASSERT_EQ(trp_send_command(c, 1, cmd::kSelfTest, ""), 0);
  // Status and result count one each and the text two, which makes 4.
  ASSERT_EQ(trp_receive_reply(c, &index, ~cmd::kSelfTest, "%4 %4 %a1", &status, &result, &textLength, &text), 4);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(text, "Self-test passed");
  trp_free(text);
}

TEST_F(TrpEmulator, RefusedConnectionFailsTheLinesWithItsCode) {
  server->setRefuseConnections(true);
  Opened o({host + " 7117 3", host + " 7117 5"});
  // Opening succeeds as a whole even when no line could connect; the failure is reported per line,
  // through the failed list and the status of each index.
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.indices(o.failed), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(o.statusOf(0), TRP_E_REFUSED);
  EXPECT_EQ(o.statusOf(1), TRP_E_REFUSED);
  EXPECT_EQ(o.connectionCount(), 0);

  server->setRefuseConnections(false);
  Opened again({host + " 7117 3"});
  EXPECT_EQ(again.statusOf(0), 0);
}

TEST_F(TrpEmulator, SilentModuleTimesOutAfterOneSecondAndTheNextReplyParses) {
  // The fault hits identify commands to slot 3 and is used up after one, so the second identify
  // below gets a normal answer.
  server->addFault({TrpFault::Kind::Silent, 3, cmd::kIdentify, 1});
  auto o = open();
  const auto start = Clock::now();
  const Identify r = identify(o->client, 0);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(r.rc, TRP_E_TIMEOUT);
  EXPECT_GE(waited, std::chrono::milliseconds(950)) << "the whole time-out is waited for";
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  EXPECT_EQ(r.id, -1);
  // No trp_begin_call surrounds these exchanges, so the time-out of the first does not fail the
  // next one; inside a call it would.
  expectModule(o->client, 0, 7);
}

// A wrong marker spoils one reply but not the framing. The client still finds the start of the
// next frame, which is why both the same slot and another one answer afterwards.
TEST_F(TrpEmulator, WrongMarkerFailsAndTheReplyAfterItParses) {
  server->addFault({TrpFault::Kind::WrongMarker, 3, std::nullopt, 1});
  auto o = open();
  const Identify r = identify(o->client, 0);
  EXPECT_EQ(r.rc, TRP_E_BAD_RESPONSE);
  EXPECT_EQ(r.id, -1);
  expectModule(o->client, 0, 7);
  expectModule(o->client, 1, 7);
}

TEST_F(TrpEmulator, ShortPayloadFails) {
  TrpFault fault{TrpFault::Kind::ShortPayload, 3, cmd::kGetOutput, 1};
  // The full payload is 4 bytes of status and 8 of value. Cut by 3 it holds 9, which leaves 5
  // bytes after the status, too few for the "%8" item.
  fault.shortBy = 3;
  server->addFault(fault);
  auto o = open();
  int32_t channel = 0;
  int32_t status = -1;
  double ohms = -1;
  int index = 0;
  ASSERT_EQ(trp_send_command(o->client, 0, cmd::kGetOutput, "%4", &channel), 1);
  EXPECT_EQ(trp_receive_reply(o->client, &index, ~cmd::kGetOutput, "%4 %8", &status, &ohms), TRP_E_BAD_RESPONSE);
  EXPECT_EQ(ohms, -1) << "a value the frame does not hold is never written";
  expectModule(o->client, 0, 7);
}

TEST_F(TrpEmulator, OversizedArrayCountFailsWithoutAllocating) {
  server->addFault({TrpFault::Kind::OversizedCount, 3, cmd::kRelayNames, 1});
  auto o = open();
  int32_t status = -1;
  int32_t length = 0;
  char* names = nullptr;
  int index = 0;
  ASSERT_EQ(trp_send_command(o->client, 0, cmd::kRelayNames, ""), 0);
  EXPECT_EQ(trp_receive_reply(o->client, &index, ~cmd::kRelayNames, "%4 %a1", &status, &length, &names),
            TRP_E_BAD_FRAME);
  EXPECT_EQ(names, nullptr);
  // The announced length is handed out even though the array is refused. It is close to 2 GiB, so
  // the client must reject it before allocating; the pointer stays null and there is nothing to
  // free.
  EXPECT_EQ(length, 0x7FFFFFF0);
  expectModule(o->client, 0, 7);
}

// An acknowledgement without payload succeeds with no item and leaves the
// presets; a payload of the status alone hands out that one item.
TEST_F(TrpEmulator, ReplyWithoutPayloadOrWithItsStatusAlone) {
  // Both faults match any command to slot 3 and each serves once, in the order added: the first
  // identify gets the empty reply, the second the bare status, the third a normal answer.
  server->addFault({TrpFault::Kind::NoPayload, 3, std::nullopt, 1});
  TrpFault statusOnly{TrpFault::Kind::StatusOnly, 3, std::nullopt, 1};
  server->addFault(statusOnly);
  auto o = open();
  const Identify acknowledged = identify(o->client, 0);
  EXPECT_EQ(acknowledged.rc, 0);
  // A return of 0 means no item was written, so the status still holds its preset of -1. A caller
  // has to look at the item count before it trusts the status.
  EXPECT_EQ(acknowledged.status, -1);
  EXPECT_EQ(acknowledged.id, -1);
  const Identify statusAlone = identify(o->client, 0);
  EXPECT_EQ(statusAlone.rc, 1);
  EXPECT_EQ(statusAlone.status, 0);
  EXPECT_EQ(statusAlone.id, -1);
  expectModule(o->client, 0, 7);
}

TEST_F(TrpEmulator, NonzeroStatusIsHandedToTheCaller) {
  TrpFault fault{TrpFault::Kind::Status, 5, cmd::kIdentify, 1};
  // The value has its top bit set and does not fit a positive int32_t, hence the cast here and the
  // comparison as unsigned below.
  fault.status = static_cast<int32_t>(0x80008004u);
  server->addFault(fault);
  auto o = open();
  const Identify r = identify(o->client, 1);
  // A device status is data, not a failure of the receive: the call still returns its two items,
  // and the caller has to check the status itself.
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(static_cast<uint32_t>(r.status), 0x80008004u);
}

TEST_F(TrpEmulator, ModuleRejectsAnInvalidValueWithItsStatus) {
  auto o = open();
  int32_t line = 5;  // not a backplane line
  int32_t status = 0;
  int index = 0;
  ASSERT_EQ(trp_send_command(o->client, 0, cmd::kSetBackplaneOutput, "%4", &line), 1);
  ASSERT_EQ(trp_receive_reply(o->client, &index, ~cmd::kSetBackplaneOutput, "%4", &status), 1);
  EXPECT_EQ(status, emulator::device_status::kInvalidArguments);
  // The refused line number was not stored; the module keeps the value it started with.
  EXPECT_EQ(server->module(3).backplaneOutput, 0);
}

// Unlike a wrong marker, which gives TRP_E_BAD_RESPONSE, a wrong frame mark means the client can
// no longer tell where frames begin, so it has a code of its own.
TEST_F(TrpEmulator, WrongFrameMarkFails) {
  server->addFault({TrpFault::Kind::WrongFrameMark, 3, std::nullopt, 1});
  auto o = open();
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_BAD_FRAME);
}

TEST_F(TrpEmulator, ConnectionClosedMidFrameIsLost) {
  server->addFault({TrpFault::Kind::CloseMidFrame, 3, std::nullopt, 1});
  auto o = open();
  const auto start = Clock::now();
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_CONNECTION_LOST);
  EXPECT_LT(Clock::now() - start, kNoHang);
  // The socket is gone: later commands fail at once instead of waiting.
  EXPECT_EQ(identify(o->client, 1).rc, TRP_E_CONNECTION_LOST);
}

// A module that keeps sending, one byte at a time, must not hold the call
// beyond the client's time-out.
TEST_F(TrpEmulator, DrippingModuleTimesOutWithinTheTimeOut) {
  TrpFault fault{TrpFault::Kind::Drip, 3, cmd::kIdentify, 1};
  // Each gap is far shorter than the 1 s time-out, so a limit that restarted with every byte would
  // never expire. The deadline has to cover the whole reply.
  fault.pause = std::chrono::milliseconds(250);  // 24 bytes take 6 s
  server->addFault(fault);
  auto o = open();
  const auto start = Clock::now();
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_TIMEOUT);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(950)) << "bytes kept coming until the deadline";
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

TEST_F(TrpEmulator, FloodOfUnexpectedRepliesEndsAtTheTimeOut) {
  TrpFault fault{TrpFault::Kind::Flood, 3, cmd::kIdentify, 1};
  // With the skip flag the client drops each unexpected reply and reads on. One arrives about
  // every 5 ms, so the loop ends only if skipping does not renew the deadline.
  fault.pause = std::chrono::milliseconds(5);
  server->addFault(fault);
  auto o = open(TRP_FLAG_SKIP_UNEXPECTED);
  const auto start = Clock::now();
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_TIMEOUT);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

TEST_F(TrpEmulator, SlowModuleWithinTheTimeOutIsFine) {
  TrpFault fault{TrpFault::Kind::Delay, 3, cmd::kIdentify, 1};
  fault.pause = std::chrono::milliseconds(300);
  server->addFault(fault);
  auto o = open();
  const auto start = Clock::now();
  expectModule(o->client, 0, 7);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300)) << "the reply was held back";
  // The client waited for the late reply and did not send the command a second time.
  EXPECT_EQ(server->stats().commands, 1u);
}

TEST_F(TrpEmulator, ReplyOnAnotherSlot) {
  TrpFault fault{TrpFault::Kind::OtherSlot, 3, std::nullopt, 1};
  // The answer to a command for slot 3 is labelled slot 5, which this client knows as index 1.
  fault.otherSlot = 5;
  server->addFault(fault);
  auto o = open();
  const Identify r = identify(o->client, 0);
  EXPECT_EQ(r.rc, TRP_E_UNEXPECTED);
  EXPECT_EQ(r.index, 1) << "the reply came for the index of slot 5";
  expectModule(o->client, 0, 7);
}

TEST_F(TrpEmulator, ReplyOnASlotWithoutIndex) {
  TrpFault fault{TrpFault::Kind::OtherSlot, 3, std::nullopt, 1};
  // No line was opened for slot 9, so the reply maps to no index and the caller's index is left as
  // it was.
  fault.otherSlot = 9;
  server->addFault(fault);
  auto o = open();
  const Identify r = identify(o->client, 0);
  EXPECT_EQ(r.rc, TRP_E_BAD_INDEX);
  EXPECT_EQ(r.index, 0);
  expectModule(o->client, 0, 7);
}

TEST_F(TrpEmulator, OutOfOrderRepliesWithoutSkipping) {
  server->addFault({TrpFault::Kind::OutOfOrder, 3, cmd::kIdentify, 1});
  auto o = open();
  ASSERT_EQ(trp_send_command(o->client, 0, cmd::kIdentify, ""), 0);
  ASSERT_EQ(trp_send_command(o->client, 1, cmd::kIdentify, ""), 0);
  int index = 0;
  int32_t status = -1;
  int32_t id = -1;
  EXPECT_EQ(trp_receive_reply(o->client, &index, ~cmd::kIdentify, "%4 %4", &status, &id), TRP_E_UNEXPECTED);
  EXPECT_EQ(index, 1);
  // The failed receive overwrote the index with 1, so it must be set back before asking for index
  // 0. The unexpected reply was consumed, and the next frame is the one wanted.
  index = 0;
  EXPECT_EQ(trp_receive_reply(o->client, &index, ~cmd::kIdentify, "%4 %4", &status, &id), 2);
  EXPECT_EQ(id, 7);
}

TEST_F(TrpEmulator, OutOfOrderRepliesReadForAnyIndex) {
  server->addFault({TrpFault::Kind::OutOfOrder, 3, cmd::kIdentify, 1});
  auto o = open(TRP_FLAG_SKIP_UNEXPECTED);
  ASSERT_EQ(trp_send_command(o->client, 0, cmd::kIdentify, ""), 0);
  ASSERT_EQ(trp_send_command(o->client, 1, cmd::kIdentify, ""), 0);
  int32_t status = -1;
  int32_t id = -1;
  // An index of -1 accepts a reply for any index, so nothing counts as unexpected and the skip
  // flag drops neither reply. The results show the swapped arrival: index 1, then 0.
  int first = -1;
  ASSERT_EQ(trp_receive_reply(o->client, &first, ~cmd::kIdentify, "%4 %4", &status, &id), 2);
  int second = -1;
  ASSERT_EQ(trp_receive_reply(o->client, &second, ~cmd::kIdentify, "%4 %4", &status, &id), 2);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

TEST_F(TrpEmulator, UnknownCommandWithTheLargestPayload) {
  auto o = open();
  std::vector<char> big(32763, 'q');
  int32_t n = static_cast<int32_t>(big.size());
  const char* p = big.data();
  // An array is sent from the address of its length and the address of its pointer, and counts as
  // two items.
  ASSERT_EQ(trp_send_command(o->client, 0, 0x12345678, "%a1", &n, &p), 2);
  int32_t status = 0;
  int index = 0;
  ASSERT_EQ(trp_receive_reply(o->client, &index, ~0x12345678u, "%4", &status), 1);
  EXPECT_EQ(status, emulator::device_status::kNotSupported);
  const auto log = server->commands();
  ASSERT_EQ(log.size(), 1u);
  // The 4-byte length precedes the 32763 characters, which makes 32767 bytes of payload.
  EXPECT_EQ(log[0].payload.size(), 32767u);
}

TEST_F(TrpEmulator, ClosingTheLastIndexClosesTheModuleConnection) {
  auto o = open();
  expectModule(o->client, 0, 7);
  // The exchange above makes sure the server has accepted the connection before it is counted.
  EXPECT_EQ(server->stats().openConnections, 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(trp_close_index(o->client, i), 0);
  const auto until = Clock::now() + kNoHang;
  // The server notices the close a little after the client makes it, so its count is polled, with
  // a limit that turns a connection left open into a failure.
  while (server->stats().openConnections != 0 && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(server->stats().openConnections, 0u);
}

// One dead host must not hold up the commands to another.
TEST(TrpEmulatorHosts, LostHostDoesNotFailAnotherHostsReplies) {
  trp_test::TwoHosts hosts;
  // The newer socket (to a) is the first of the client's list, so a is
  // flushed before b.
  Opened o({hosts.b + " 4", hosts.a + " 3"});
  // Index 0 is slot 4 on b and index 1 is slot 3 on a, so stopping serverA affects index 1 only.
  ASSERT_EQ(o.indices(o.ok), (std::vector<int32_t>{0, 1}));
  o.client->timeoutSeconds = 1;
  expectModule(o.client, 1, 7);
  hosts.serverA.stop();
  for (int round = 0; round < 3; ++round) {
    // The result is left unchecked: a send to a stopped host may still succeed until the client
    // notices the loss. The send to b must succeed in every round.
    trp_send_command(o.client, 1, cmd::kIdentify, "");
    ASSERT_EQ(trp_send_command(o.client, 0, cmd::kIdentify, ""), 0);
    int index = 0;
    int32_t status = -1;
    int32_t id = -1;
    EXPECT_EQ(trp_receive_reply(o.client, &index, ~cmd::kIdentify, "%4 %4", &status, &id), 2) << round;
    EXPECT_EQ(id, 7);
    index = 1;
    // Any error code will do here, since how the loss shows can differ between rounds; what counts
    // is that b's reply was read first and intact.
    EXPECT_LT(trp_receive_reply(o.client, &index, ~cmd::kIdentify, "%4 %4", &status, &id), 0);
  }
}

}  // namespace
