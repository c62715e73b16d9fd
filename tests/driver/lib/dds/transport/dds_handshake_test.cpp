// The node reset handshake against the emulator's DDS node: who becomes
// ready, the failure texts, and replies that must not count for a host.
#include <gtest/gtest.h>

#include "dds/dds_exceptions.h"
#include "driver/lib/dds/dds_fixture.h"

namespace {

using namespace dds_test;
using emulator::DdsHandshakeFault;

class DdsHandshake : public DdsTransportTest {
protected:
  void answer(int n, DdsHandshakeFault::Mode mode, std::string body = {}) {
    DdsHandshakeFault f;
    f.mode = mode;
    f.body = std::move(body);
    node().setHandshake(host(n), f);
  }
  // The handshake's failure text, "" when it succeeded.
  std::string run(DDSClientManager& m, const std::vector<int>& numbers) {
    std::deque<std::string> addresses;
    for (int n : numbers) addresses.push_back(host(n));
    try {
      m.resetNodes(addresses);
    } catch (const DDSException& e) {
      return e.message();
    }
    return "";
  }
};

TEST_F(DdsHandshake, SilentHostAmongThreeIsLeftOut) {
  INSIDE_NAMESPACE();
  serve(50, {5, 6, 7});
  answer(6, DdsHandshakeFault::Silent);
  DDSClientManager& m = makeManager();
  EXPECT_EQ(run(m, {5, 6, 7}), "");
  EXPECT_EQ(m.readyHosts, (std::deque<std::string>{host(5), host(7)}));
  EXPECT_TRUE(m.handshakeDone);
  EXPECT_EQ(node().commandsSeen(host(6)), 1);
}

TEST_F(DdsHandshake, FailureAndUnexpectedBodiesEndIt) {
  INSIDE_NAMESPACE();
  serve(51, {5, 6, 7});
  answer(6, DdsHandshakeFault::Failure);
  DDSClientManager& m = makeManager();
  EXPECT_EQ(run(m, {5, 6, 7}), "DDS Setup on 127.0.0.6 failed");
  EXPECT_FALSE(m.handshakeDone);
  EXPECT_EQ(m.readyHosts, std::deque<std::string>{host(5)});
  EXPECT_EQ(node().commandsSeen(host(7)), 0) << "ended at the failing host";

  // Run again (as a later Initialize would): entities are made anew under
  // the same names, and host 5 is not listed twice.
  answer(6, DdsHandshakeFault::Body, "BUSY");
  EXPECT_EQ(run(m, {5, 6, 7}), "Recieved unexpected response from 127.0.0.6: BUSY");
  EXPECT_EQ(m.readyHosts, std::deque<std::string>{host(5)});
  answer(6, DdsHandshakeFault::Success);
  EXPECT_EQ(run(m, {5, 6, 7}), "");
  EXPECT_EQ(m.readyHosts, (std::deque<std::string>{host(5), host(6), host(7)}));
}

TEST_F(DdsHandshake, RepliesCountOnlyForTheirSenderAndOnce) {
  INSIDE_NAMESPACE();
  serve(52, {5, 6, 7});
  answer(5, DdsHandshakeFault::Twice);
  // Host 6 answers after its turn, during host 7's, which stays silent.
  DdsHandshakeFault late;
  late.delayMs = 4500;
  node().setHandshake(host(6), late);
  answer(7, DdsHandshakeFault::Silent);
  DDSClientManager& m = makeManager();
  m.handshakeTimeout = std::chrono::seconds(4);
  EXPECT_EQ(run(m, {5, 6, 7}), "");
  EXPECT_EQ(m.readyHosts, std::deque<std::string>{host(5)});

  // A reply naming another node as its source does not count.
  DdsHandshakeFault impostor;
  impostor.source = "10.9.9.9";
  node().setHandshake(host(7), impostor);
  m.handshakeTimeout = std::chrono::seconds(1);
  EXPECT_EQ(run(m, {7}), "");
  EXPECT_EQ(m.readyHosts, std::deque<std::string>{host(5)});
}

TEST_F(DdsHandshake, EmptyAddressListStillCompletes) {
  INSIDE_NAMESPACE();
  serve(53, {5});
  DDSClientManager& m = makeManager();
  EXPECT_EQ(run(m, {}), "");
  EXPECT_TRUE(m.handshakeDone);
  EXPECT_TRUE(m.readyHosts.empty());
}

TEST_F(DdsHandshake, OwnNodeIdTooLongFailsAtOnce) {
  INSIDE_NAMESPACE();
  serve(54, {5});
  DDSClientManager& m = makeManager();
  m.networkInterface = "127.0.0.1:7410123456";  // over the 16 characters a node id may have
  EXPECT_EQ(run(m, {5}), "the reset command to 127.0.0.5 could not be sent");
  EXPECT_TRUE(m.readyHosts.empty());
}

}  // namespace
