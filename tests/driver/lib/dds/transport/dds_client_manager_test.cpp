// The DDS client manager against the emulator's DDS node: every read and
// write operation with its hosts, paths and values, reply order, request
// numbers, the error mapping, and replies that must not count.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "zelm/zelm_transfer_errors.h"
#include "dds/dds_exceptions.h"
#include "driver/lib/dds/dds_fixture.h"

namespace {

using namespace dds_test;
using namespace std::chrono_literals;
using Values = ClientManager::Values;

// The codes are written as unsigned hex and cast to the signed type that the exceptions carry, so
// they compare as negative numbers: 0x80044000 becomes -2147205120.
constexpr int32_t kInternal = static_cast<int32_t>(0x80044000u);
constexpr int32_t kTimeout = static_cast<int32_t>(0x80044003u);
constexpr int32_t kUnsupportedModel = static_cast<int32_t>(0x80044013u);

// The helpers read and change the emulated card directly instead of through the manager, so a
// write by the manager is checked against what the node holds, and a read against a value the
// manager never sent.
class DdsManager : public DdsTransportTest {
protected:
  // The channel is an index from zero while the paths count from one: channel 0 here is CH1 in a
  // path. An index past the card's channels throws from at().
  double resistance(int n, int channel) {
    return emu->http(host(n))->card("slot1_1").channels.at(static_cast<std::size_t>(channel)).resistance;
  }
  // The edit captures the channel and the value by reference, so it has to run before this method
  // returns.
  void setResistance(int n, int channel, double value) {
    emu->http(host(n))->editCard("slot1_1", [&](emulator::PqmCard& c) {
      c.channels.at(static_cast<std::size_t>(channel)).resistance = value;
    });
  }
};

TEST_F(DdsManager, NoParticipantFailsWithTheDriversText) {
  INSIDE_NAMESPACE();
  // With the default RTPS port rule, domain 500 would need port 7400 + 250 * 500 = 132400, past
  // the highest UDP port 65535, so no participant can be created and the constructor has to throw.
  options.domainId = 500;
  options.networkInterface = "127.0.0.1";
  try {
    DDSClientManager m(&owner, options);
    FAIL() << "made a manager without participant";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, kInternal);
    EXPECT_EQ(e.message, "An internal error has occurred: DDS failed to initialize.");
  }
  // An object whose constructor throws never has its destructor run, so the count reaches zero
  // only if the failing constructor gives back what it had taken.
  EXPECT_EQ(libZrixUtil::refcount.load(), 0);
}

TEST_F(DdsManager, AddressGroups) {
  INSIDE_NAMESPACE();
  serve(40, {});
  DDSClientManager& m = makeManager();
  EXPECT_EQ(m.addAddressGroup({"10.0.0.5/card/slot1_1/", "10.0.0.5/card/slot2_1/", "10.0.0.6/card/inst0/", "plain"}),
            0);
  EXPECT_EQ(m.addressGroups[0].hosts, (std::vector<std::string>{"10.0.0.5", "10.0.0.6"}));
  // An empty group is accepted and takes the next index, 1, which makes 2 the first index that
  // fails below.
  EXPECT_EQ(m.addAddressGroup({}), 1);
  EXPECT_EQ(m.getAddressGroup(0).size(), 4u);
  try {
    m.getAddressGroup(2);
    FAIL();
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, kInternal);
    EXPECT_EQ(e.message, "An internal error has occurred: no address group 2.");
  }
  m.clear();
  EXPECT_TRUE(m.addressGroups.empty());
}

TEST_F(DdsManager, EveryOperationReachesItsHostsAndPaths) {
  INSIDE_NAMESPACE();
  serve(41, {5, 6});
  DDSClientManager& m = readyManager({5, 6});
  ASSERT_EQ(m.readyHosts, (std::deque<std::string>{host(5), host(6)}));
  ASSERT_TRUE(m.handshakeDone);
  // Bounds each wait at 3 seconds, so a lost reply fails sooner than with the fixture's setting,
  // which lasts about 12 seconds in the silent host test.
  m.requestTimeout = 3s;
  // The two hosts get different values so that an answer taken from the wrong one shows.
  setResistance(5, 0, 1.5);
  setResistance(6, 0, 2.5);

  // Ready-host reads: each host answers the paths below itself only.
  zelm::Object v;
  m.get(channelPath(6, "CH1", "resistance"), v);
  EXPECT_EQ(v.asReal(), 2.5);
  // The list already holds one value, so the answer has to land at index 1. A caller that reuses a
  // list here must clear it first, unlike with getGroup below.
  Values values{zelm::Object(std::string("kept"))};
  m.getPathValues(channelPath(5, "CH1", "resistance"), values);
  ASSERT_EQ(values.size(), 2u) << "appended";
  EXPECT_EQ(values[1].asReal(), 1.5);
  values.clear();
  m.getPaths({channelPath(5, "CH1", "resistance"), channelPath(6, "CH1", "resistance")}, values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].asReal(), 1.5);
  EXPECT_EQ(values[1].asReal(), 2.5);

  // Ready-host writes.
  m.set(channelPath(5, "CH1", "resistance"), zelm::Object(10.0));
  EXPECT_EQ(resistance(5, 0), 10.0);
  m.setPathValues(channelPath(6, "CH1", "resistance"), {zelm::Object(11.0)});
  EXPECT_EQ(resistance(6, 0), 11.0);
  m.setPathsValue({channelPath(5, "CH2", "resistance"), channelPath(6, "CH2", "resistance")}, zelm::Object(12.0));
  EXPECT_EQ(resistance(5, 1), 12.0);
  EXPECT_EQ(resistance(6, 1), 12.0);
  // Paths and values pair up by index, here within one host: CH1 takes 13 and CH2 takes 14. The
  // call before it gave a single value to both of its paths.
  m.setPaths({channelPath(5, "CH1", "resistance"), channelPath(5, "CH2", "resistance")},
             {zelm::Object(13.0), zelm::Object(14.0)});
  EXPECT_EQ(resistance(5, 0), 13.0);
  EXPECT_EQ(resistance(5, 1), 14.0);

  // Group operations: prefix + path, results in prefix order.
  const int32_t g = m.addAddressGroup({host(6) + "/card/slot1_1/", host(5) + "/card/slot1_1/"});
  // The group names host 6 before host 5, the reverse of the ready hosts, so the order of later
  // results tells prefix order from ready-host order.
  m.setGroupValue(g, "ohmlane/channels/CH1/resistance", zelm::Object(20.0));
  EXPECT_EQ(resistance(5, 0), 20.0);
  EXPECT_EQ(resistance(6, 0), 20.0);
  m.setGroup(g, "ohmlane/channels/CH2/resistance", {zelm::Object(21.0)});
  EXPECT_EQ(resistance(6, 1), 21.0);
  setResistance(6, 0, 30.0);
  values = {zelm::Object(std::string("dropped"))};
  m.getGroup(g, "ohmlane/channels/CH1/resistance", values);
  ASSERT_EQ(values.size(), 2u) << "emptied first";
  EXPECT_EQ(values[0].asReal(), 30.0);
  EXPECT_EQ(values[1].asReal(), 20.0);
  // All paths of one prefix come before the next prefix: host 6 CH1, host 6 CH2, host 5 CH1, host
  // 5 CH2. Index 1 is therefore host 6's CH2 with 21; running path by path would put host 5's 20
  // there.
  m.getGroupPaths(g, {"ohmlane/channels/CH1/resistance", "ohmlane/channels/CH2/resistance"}, values);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[1].asReal(), 21.0);
  // The filter leaves one of the two prefixes, which fits the single object that receives the
  // answer.
  m.getGroupFiltered(g, host(5), "ohmlane/channels/CH1/resistance", v);
  EXPECT_EQ(v.asReal(), 20.0);
  m.setGroupFiltered(g, host(6), "ohmlane/channels/CH1/resistance", zelm::Object(31.0));
  EXPECT_EQ(resistance(6, 0), 31.0);
  EXPECT_EQ(resistance(5, 0), 20.0);
  m.setGroupPathsValue(g, {"ohmlane/channels/CH1/resistance", "ohmlane/channels/CH2/resistance"}, zelm::Object(5.0));
  EXPECT_EQ(resistance(5, 1), 5.0);
  EXPECT_EQ(resistance(6, 0), 5.0);
  // The values once per prefix: the k-th path takes the k-th value.
  m.setGroupPaths(g, {"ohmlane/channels/CH1/resistance", "ohmlane/channels/CH2/resistance"},
                  {zelm::Object(7.0), zelm::Object(8.0)});
  EXPECT_EQ(resistance(6, 0), 7.0);
  EXPECT_EQ(resistance(6, 1), 8.0);
  EXPECT_EQ(resistance(5, 0), 7.0);
  EXPECT_EQ(resistance(5, 1), 8.0);
  // A filter that no prefix holds sends no path; nothing comes back.
  EXPECT_THROW(m.getGroupFiltered(g, "nowhere", "x", v), InternalException);
}

TEST_F(DdsManager, RepliesArrivingReversedComeInHostOrder) {
  INSIDE_NAMESPACE();
  serve(42, {5, 6});
  DDSClientManager& m = readyManager({5, 6});
  setResistance(5, 0, 1.0);
  setResistance(6, 0, 2.0);
  emulator::DdsRequestFaults slow;
  // The delay makes host 5, first in the group, answer last. The value 2.0 arrives first but must
  // still end up at index 1, so replies have to be placed by host and not by arrival.
  slow.delayMs = 400;
  node().setFaults(host(5), slow);
  const int32_t g = m.addAddressGroup({host(5) + "/card/slot1_1/", host(6) + "/card/slot1_1/"});
  Values values;
  m.getGroup(g, "ohmlane/channels/CH1/resistance", values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].asReal(), 1.0);
  EXPECT_EQ(values[1].asReal(), 2.0);
}

TEST_F(DdsManager, RequestNumbersAreConsecutiveAndWrap) {
  INSIDE_NAMESPACE();
  serve(43, {5});
  DDSClientManager& m = readyManager({5});
  zelm::Object v;
  const std::string path = channelPath(5, "CH1", "enabled");
  // The counter holds the number the next request will use. Starting two below the wrap, three
  // reads use 0xFFFFFFFE, 0xFFFFFFFF and 0, and the last one shows that zero is matched to its
  // reply like any other number.
  m.configTopic->sequenceCounter = 0xFFFFFFFEu;
  m.get(path, v);
  EXPECT_EQ(node().lastSequence(host(5)), 0xFFFFFFFEu);
  m.get(path, v);
  EXPECT_EQ(node().lastSequence(host(5)), 0xFFFFFFFFu);
  m.get(path, v);
  EXPECT_EQ(node().lastSequence(host(5)), 0u);
  EXPECT_EQ(v.asBoolean(), false);
}

TEST_F(DdsManager, RemoteErrorsAndFailuresBecomeDriverErrors) {
  INSIDE_NAMESPACE();
  serve(44, {5});
  DDSClientManager& m = readyManager({5});
  m.requestTimeout = 2s;
  const std::string path = channelPath(5, "CH1", "resistance");
  // In the rows below, remote codes of zero and above arrive as BadTransfer with the code added to
  // the text, so "busy" with 500 reads "busy (500)". Negative codes arrive as InternalException
  // with the driver's own wording.
  struct Case {
    const char* name;
    emulator::DdsRequestFaults faults;
    bool transfer;  // zelm::BadTransfer, else InternalException
    int32_t code;
    const char* text;
  };
  auto error = [](int32_t code, const char* message) {
    emulator::DdsRequestFaults f;
    f.error = Error{code, message};
    return f;
  };
  emulator::DdsRequestFaults two;
  two.twoValues = true;
  emulator::DdsRequestFaults none;
  none.noValues = true;
  // A reply under another number is ignored rather than reported, so this case ends in a timeout
  // after waiting out the 2 seconds set above.
  emulator::DdsRequestFaults wrong;
  wrong.wrongSequence = true;
  // For the unsupported model, the slot in the message is the first item inside args(...), so "bad
  // slot args(3,relay)" gives 3. Without such a list the whole remote text, "slot7", takes its
  // place.
  const Case cases[] = {
      {"404", error(404, "no such entry"), true, 404, "no such entry (404)"},
      {"405", error(405, "read only"), true, 405, "read only (405)"},
      {"code 0", error(0, "went wrong"), true, 0, "went wrong (0)"},
      {"positive", error(500, "busy"), true, 500, "busy (500)"},
      {"arguments", error(kUnsupportedModel, "bad slot args(3,relay)"), false, kUnsupportedModel,
       "The device at the specified slot (3) is not a model supported by this driver."},
      {"no arguments", error(kUnsupportedModel, "slot7"), false, kUnsupportedModel,
       "The device at the specified slot (slot7) is not a model supported by this driver."},
      {"two values", two, false, kInternal, "An internal error has occurred: Expected 1 result but got 2."},
      {"no values", none, false, kInternal, "An internal error has occurred: Expected 1 result but got 0."},
      {"wrong number", wrong, false, kTimeout, "Timeout exceeded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node().setFaults(host(5), c.faults);
    zelm::Object v;
    try {
      // The rows without a remote error concern the number of values or the request number of an
      // answer to a read, so they go through get.
      if (c.faults.error) {
        m.set(path, zelm::Object(1.0));
      } else {
        m.get(path, v);
      }
      // ADD_FAILURE lets the loop go on to the remaining rows, where FAIL would leave the test.
      ADD_FAILURE() << "no failure";
    } catch (const zelm::BadTransfer& e) {
      EXPECT_TRUE(c.transfer);
      EXPECT_EQ(e.codes(), std::set<int32_t>{c.code});
      EXPECT_STREQ(e.what(), c.text);
    } catch (const InternalException& e) {
      EXPECT_FALSE(c.transfer);
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(e.message, c.text);
    }
  }
  // A negative code outside the tables keeps its code, read or written.
  node().setFaults(host(5), error(-5, "odd"));
  // The table sends its remote errors through writes only, so the read is covered here. The fault
  // is set once and answers both requests, since it stays on the host until setFaults replaces it.
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "write" : "read");
    try {
      zelm::Object v;
      if (write) {
        m.set(path, zelm::Object(1.0));
      } else {
        m.get(path, v);
      }
      ADD_FAILURE() << "no failure";
    } catch (const InternalException& e) {
      EXPECT_EQ(e.code, -5);
      EXPECT_EQ(e.message, "(undefined error)");
    }
  }
}

TEST_F(DdsManager, DuplicateForeignAndStaleRepliesDoNotCount) {
  INSIDE_NAMESPACE();
  serve(45, {5, 6});
  DDSClientManager& m = readyManager({5, 6});
  m.requestTimeout = 2s;
  setResistance(5, 0, 1.0);
  setResistance(6, 0, 2.0);
  // Host 5 now sends more samples than the two replies the group waits for. Counting samples alone
  // would end the wait before host 6 had answered, so a reply counts only for an expected host,
  // under the current number, and once.
  emulator::DdsRequestFaults noisy;
  noisy.duplicate = true;
  noisy.staleFirst = true;
  noisy.foreignHost = "127.0.0.99";
  node().setFaults(host(5), noisy);
  const int32_t g = m.addAddressGroup({host(5) + "/card/slot1_1/", host(6) + "/card/slot1_1/"});
  Values values;
  m.getGroup(g, "ohmlane/channels/CH1/resistance", values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].asReal(), 1.0);
  EXPECT_EQ(values[1].asReal(), 2.0);

  // Host 6 silent: host 5's two replies must not stand in for it.
  emulator::DdsRequestFaults silent;
  silent.silent = true;
  // Host 5 keeps its noisy faults during this call, so plenty of samples arrive and only host 6's
  // is lacking. The call must still end in a timeout.
  node().setFaults(host(6), silent);
  try {
    m.getGroup(g, "ohmlane/channels/CH1/resistance", values);
    ADD_FAILURE() << "host 6 never answered";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, kTimeout);
  }
  // Its late answer to that request is not taken by the next one.
  emulator::DdsRequestFaults late;
  // 2500 ms is longer than the 2 second timeout, so the answer goes out about half a second after
  // the call has given up, under a number that is no longer current.
  late.delayMs = 2500;
  node().setFaults(host(6), late);
  node().setFaults(host(5), {});
  EXPECT_THROW(m.getGroup(g, "ohmlane/channels/CH1/resistance", values), InternalException);
  node().setFaults(host(6), {});
  // The value changes from 2.0 to 3.0 so that an old answer would show in the result.
  setResistance(6, 0, 3.0);
  m.getGroup(g, "ohmlane/channels/CH1/resistance", values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].asReal(), 3.0);
}

TEST_F(DdsManager, MoreThanTenHosts) {
  INSIDE_NAMESPACE();
  std::vector<int> numbers;
  for (int n = 10; n < 22; ++n) numbers.push_back(n);
  serve(46, numbers);
  DDSClientManager& m = readyManager(numbers);
  ASSERT_EQ(m.readyHosts.size(), numbers.size());
  std::deque<std::string> prefixes;
  for (int n : numbers) {
    // Each host's resistance is its own number, which makes the order checkable below: values[0]
    // is 10 and values[11] is 21.
    setResistance(n, 0, n);
    prefixes.push_back(host(n) + "/card/slot1_1/");
  }
  const int32_t g = m.addAddressGroup(prefixes);
  m.setGroupValue(g, "ohmlane/channels/CH2/resistance", zelm::Object(4.0));
  Values values;
  m.getGroup(g, "ohmlane/channels/CH1/resistance", values);
  ASSERT_EQ(values.size(), numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(values[i].asReal(), numbers[i]);
  // Host 21 is the last of the twelve, so a group write cut off after ten hosts would miss it.
  // Channel 1 is CH2.
  EXPECT_EQ(resistance(21, 1), 4.0);
}

TEST_F(DdsManager, SilentHostTimesOutInBoundedTimeWithoutSpinning) {
  INSIDE_NAMESPACE();
  serve(47, {5});
  DDSClientManager& m = readyManager({5});
  emulator::DdsRequestFaults silent;
  silent.silent = true;
  node().setFaults(host(5), silent);
  // A loop that polled through the wait would use close to 12 seconds of CPU time, far above the
  // limit of 1 second checked at the end.
  const double cpu = processCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  try {
    zelm::Object v;
    m.get(channelPath(5, "CH1", "resistance"), v);
    ADD_FAILURE() << "a silent host answered";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, kTimeout);
    EXPECT_EQ(e.message, "Timeout exceeded.");
  }
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the wait is not cut short, the upper one that no second wait or
  // resend with a fresh timeout follows it.
  EXPECT_GE(waited, 12s);
  EXPECT_LT(waited, 13s);
  EXPECT_LT(processCpuSeconds() - cpu, 1.0) << "the wait must block, not spin";
}

TEST_F(DdsManager, OversizeReplyStillArrives) {
  INSIDE_NAMESPACE();
  serve(48, {5});
  DDSClientManager& m = readyManager({5});
  emulator::DdsRequestFaults big;
  // This is more than one UDP datagram can carry (under 65536 bytes), so over UDP the reply has to
  // be split into fragments and put together again.
  big.oversize = 300000;
  node().setFaults(host(5), big);
  Values values;
  // The reply holds the asked value and then the long text, so the list form is needed: get
  // accepts exactly one result and would throw on two.
  m.getPathValues(channelPath(5, "CH1", "resistance"), values);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].stringValue().size(), 300000u);
}

TEST_F(DdsManager, UnsendableRequestFailsAtOnce) {
  INSIDE_NAMESPACE();
  serve(49, {5});
  DDSClientManager& m = readyManager({5});
  const auto start = std::chrono::steady_clock::now();
  try {
    zelm::Object v;
    m.get(host(5) + "/" + std::string(200, 'p'), v);  // a path is at most 128 characters
    ADD_FAILURE() << "sent";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, kInternal);
    EXPECT_EQ(e.message, "An internal error has occurred: the configuration request to 127.0.0.5 could not be sent.");
  }
  // One second is far below the reply timeout, so the failure has to come from sending and not
  // from waiting for an answer that cannot come.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace

namespace {

using namespace dds_test;

class DdsManagerMalformed : public DdsTransportTest {};

TEST_F(DdsManagerMalformed, MalformedAndOverBoundRepliesAreDroppedAndTheGoodOneCounts) {
  INSIDE_NAMESPACE();
  serve(55, {5});
  DDSClientManager& m = readyManager({5});
  emu->http(host(5))->editCard("slot1_1", [](emulator::PqmCard& c) { c.channels.at(0).resistance = 6.5; });
  emulator::DdsRequestFaults broken;
  // The broken sample goes out ahead of the good reply. The reader has to pass over it and go on,
  // because giving up there would turn a good answer into a timeout.
  broken.malformedFirst = true;
  node().setFaults(host(5), broken);
  zelm::Object v;
  m.get(channelPath(5, "CH1", "resistance"), v);
  EXPECT_EQ(v.asReal(), 6.5);
  // The value alone would also be right if no bad sample had been sent, so the node's count is
  // checked too. It runs on through the test: 1 here, 2 after the next fault.
  EXPECT_EQ(node().malformedSent(), 1) << "the cut sample went out first";

  emulator::DdsRequestFaults oversize;
  oversize.longHostsFirst = true;
  node().setFaults(host(5), oversize);
  m.get(channelPath(5, "CH1", "resistance"), v);
  EXPECT_EQ(v.asReal(), 6.5);
  EXPECT_EQ(node().malformedSent(), 2) << "the over-bound sample went out first";
}

}  // namespace

namespace {

using namespace dds_test;

class TwoDriverObjects : public DdsTransportTest {};

// Both readers see every reply on the topic; each takes only its own.
TEST_F(TwoDriverObjects, NeverTakeEachOthersReplies) {
  INSIDE_NAMESPACE();
  serve(56, {5});
  DDSClientManager& first = readyManager({5});
  auto second = std::make_unique<DDSClientManager>(&owner, options);
  second->resetNodes({host(5)});
  // Both objects ask the same host, so host and request number together must tell their replies
  // apart. Counters running in step would let one object accept the other's answer.
  EXPECT_NE(first.configTopic->sequenceCounter, second->configTopic->sequenceCounter) << "seeded apart";
  // Each thread reads a channel of its own with its own value, so a swapped reply shows as 2.0
  // where 1.0 is expected, or the reverse.
  emu->http(host(5))->editCard("slot1_1", [](emulator::PqmCard& c) {
    c.channels.at(0).resistance = 1.0;
    c.channels.at(1).resistance = 2.0;
  });
  // A timeout is caught and counted, because an exception leaving a thread's function would end
  // the whole program. A wrong value adds to the same count.
  auto reader = [&](DDSClientManager* m, const std::string& channel, double expected, int* wrong) {
    for (int i = 0; i < 40; ++i) {
      zelm::Object v;
      try {
        m->get(channelPath(5, channel, "resistance"), v);
      } catch (const InternalException&) {
        ++*wrong;
        continue;
      }
      if (v.asReal() != expected) ++*wrong;
    }
  };
  int wrongFirst = 0;
  int wrongSecond = 0;
  // Each thread writes only its own counter, and the counters are read after both joins, so they
  // need no lock.
  std::thread a(reader, &first, "CH1", 1.0, &wrongFirst);
  std::thread b(reader, second.get(), "CH2", 2.0, &wrongSecond);
  a.join();
  b.join();
  EXPECT_EQ(wrongFirst, 0);
  EXPECT_EQ(wrongSecond, 0);
  second.reset();
}

}  // namespace
