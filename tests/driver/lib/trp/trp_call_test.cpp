// Calls of the TRP client against the module emulator: within a call a
// socket broken by a failed wait or a frame left unread fails its other
// indices at once with the same code, also when every command was queued
// before the first reply is read; the end of the call resets it, and the
// next use connects again without any late byte of the broken call.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "emulator/trp_server.h"
#include "trp_emulator_fixture.h"

namespace {

using emulator::TrpFault;
using trp_test::expectModule;
using trp_test::Identify;
using trp_test::identify;
using trp_test::Opened;
using trp_test::receiveIdentify;
using trp_test::TrpEmulator;
namespace cmd = emulator::trp_command;
using Clock = std::chrono::steady_clock;

constexpr auto kOneTimeOut = std::chrono::milliseconds(950);  // the client's 1 s, polls rounded
constexpr auto kTwoTimeOuts = std::chrono::milliseconds(1900);
constexpr auto kAtOnce = std::chrono::milliseconds(200);

using TrpCall = TrpEmulator;

// Every index gets its command before the first reply is read, as a walk
// that queues its whole operation does.
TEST_F(TrpCall, ASilentSocketFailsEveryQueuedIndexAfterOneTimeOut) {
  server->addFault({TrpFault::Kind::Silent, 3, cmd::kIdentify, 1});
  auto o = open(TRP_FLAG_SKIP_UNEXPECTED);
  ASSERT_EQ(trp_begin_call(o->client), 0);
  for (int index = 0; index < 3; ++index) ASSERT_EQ(trp_send_command(o->client, index, cmd::kIdentify, ""), 0);
  const auto start = Clock::now();
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    Identify r;
    r.index = index;
    EXPECT_EQ(receiveIdentify(o->client, r), TRP_E_TIMEOUT);
    EXPECT_EQ(r.id, -1);
  }
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, kOneTimeOut);
  EXPECT_LT(waited, kTwoTimeOuts) << "one time-out for the socket, not one per index";
  const auto sendStart = Clock::now();
  EXPECT_EQ(trp_send_command(o->client, 1, cmd::kIdentify, ""), TRP_E_TIMEOUT) << "nothing more is queued on it";
  EXPECT_LT(Clock::now() - sendStart, kAtOnce);
  ASSERT_EQ(trp_end_call(o->client), 0);

  // The next call connects again and reads only its own replies.
  ASSERT_EQ(trp_begin_call(o->client), 0);
  expectModule(o->client, 1, 7);
  expectModule(o->client, 0, 7);
  ASSERT_EQ(trp_end_call(o->client), 0);
  EXPECT_EQ(server->stats().acceptedConnections, 2u);
  EXPECT_EQ(server->stats().markerErrors, 0u) << "both sides count the new socket's frames from the start";
}

// A module that stops inside a reply leaves the socket inside a frame: the
// rest of the call fails at once, and the next call does not wait for the
// rest of that frame.
TEST_F(TrpCall, ASocketLeftInsideAFrameIsResetAtTheEndOfTheCall) {
  TrpFault drip{TrpFault::Kind::Drip, 3, cmd::kIdentify, 1};
  drip.pause = std::chrono::milliseconds(200);  // 24 bytes take about 5 s
  server->addFault(drip);
  auto o = open();
  ASSERT_EQ(trp_begin_call(o->client), 0);
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_TIMEOUT);
  const auto start = Clock::now();
  EXPECT_EQ(identify(o->client, 1).rc, TRP_E_TIMEOUT);
  EXPECT_LT(Clock::now() - start, kAtOnce);
  ASSERT_EQ(trp_end_call(o->client), 0);

  const auto next = Clock::now();
  ASSERT_EQ(trp_begin_call(o->client), 0);
  expectModule(o->client, 0, 7);
  ASSERT_EQ(trp_end_call(o->client), 0);
  EXPECT_LT(Clock::now() - next, kAtOnce);
}

TEST_F(TrpCall, ABrokenFrameFailsTheRestOfTheCallWithItsCode) {
  server->addFault({TrpFault::Kind::WrongFrameMark, 3, std::nullopt, 1});
  auto o = open();
  ASSERT_EQ(trp_begin_call(o->client), 0);
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_BAD_FRAME);
  const Identify after = identify(o->client, 2);
  EXPECT_EQ(after.sent, TRP_E_BAD_FRAME);
  EXPECT_EQ(after.rc, TRP_E_BAD_FRAME);
  ASSERT_EQ(trp_end_call(o->client), 0);
  expectModule(o->client, 2, emulator::kPlatformId);
}

// A reply refused whole (a wrong marker, a status) leaves the stream in
// step: the call goes on over the same socket.
TEST_F(TrpCall, ARefusedReplyLeavesTheSocketInUse) {
  server->addFault({TrpFault::Kind::WrongMarker, 3, std::nullopt, 1});
  auto o = open();
  ASSERT_EQ(trp_begin_call(o->client), 0);
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_BAD_RESPONSE);
  expectModule(o->client, 1, 7);
  ASSERT_EQ(trp_end_call(o->client), 0);
  EXPECT_EQ(server->stats().acceptedConnections, 1u);
}

// Calls nest: only the outermost end resets. A socket that cannot connect
// again fails the call at once with the connect's code, and connects at the
// first use after the host accepts again.
TEST_F(TrpCall, NestedCallsAndAHostThatRefusesTheNewConnection) {
  server->addFault({TrpFault::Kind::Silent, 3, cmd::kIdentify, 1});
  auto o = open();
  ASSERT_EQ(trp_begin_call(o->client), 0);
  ASSERT_EQ(trp_begin_call(o->client), 0);
  EXPECT_EQ(identify(o->client, 0).rc, TRP_E_TIMEOUT);
  ASSERT_EQ(trp_end_call(o->client), 0);
  EXPECT_EQ(identify(o->client, 1).rc, TRP_E_TIMEOUT) << "still inside the outer call";
  server->setRefuseConnections(true);
  ASSERT_EQ(trp_end_call(o->client), 0);

  ASSERT_EQ(trp_begin_call(o->client), 0);
  EXPECT_EQ(identify(o->client, 1).sent, TRP_E_REFUSED);
  const auto start = Clock::now();
  EXPECT_EQ(identify(o->client, 0).sent, TRP_E_REFUSED) << "the connect is not tried again within the call";
  EXPECT_LT(Clock::now() - start, kAtOnce);
  ASSERT_EQ(trp_end_call(o->client), 0);

  server->setRefuseConnections(false);
  ASSERT_EQ(trp_begin_call(o->client), 0);
  expectModule(o->client, 0, 7);
  ASSERT_EQ(trp_end_call(o->client), 0);
  EXPECT_EQ(trp_begin_call(nullptr), TRP_E_BAD_CLIENT);
  EXPECT_EQ(trp_end_call(nullptr), TRP_E_BAD_CLIENT);
}

// One host's silence costs nothing to the sockets of another.
TEST(TrpCallHosts, AnotherHostsSocketIsNotTouched) {
  trp_test::TwoHosts hosts;
  hosts.serverA.addFault({TrpFault::Kind::Silent, 3, cmd::kIdentify, -1});
  Opened o({hosts.a + " 3", hosts.b + " 4"});
  ASSERT_EQ(o.indices(o.ok), (std::vector<int32_t>{0, 1}));
  o.client->timeoutSeconds = 1;
  ASSERT_EQ(trp_begin_call(o.client), 0);
  EXPECT_EQ(identify(o.client, 0).rc, TRP_E_TIMEOUT);
  expectModule(o.client, 1, 7);
  ASSERT_EQ(trp_end_call(o.client), 0);
  EXPECT_EQ(hosts.serverB.stats().acceptedConnections, 1u);
}

}  // namespace
