// The participant holder: its transport's local address, its names, the
// domain, and the process-wide counter with the shutdown of the last holder;
// the dormant data topic; the DDS library's log levels.
#include <fastdds/dds/log/Log.hpp>
#include <gtest/gtest.h>

#include <memory>

#include "dds/dds_data_stream.h"
#include "dds/dds_participant.h"
#include "refcount/refcount.h"
#include "dds/dds_transport.h"
#include "support/netns_test.h"

namespace {

// A non-empty address without a port gains a trailing colon. One that already has a port, and the
// empty text, come back unchanged.
TEST(RtpsLocalAddress, TextRule) {
  const struct {
    const char* given;
    const char* expected;
  } cases[] = {
      {"192.168.1.5", "192.168.1.5:"},
      {"192.168.1.5:7410", "192.168.1.5:7410"},
      {"", ""},
      {"127.0.0.1", "127.0.0.1:"},
  };
  for (const auto& c : cases) EXPECT_EQ(rtpsLocalAddress(c.given), c.expected) << c.given;
}

class ParticipantHolder : public NetnsTest {};

TEST_F(ParticipantHolder, TwoHoldersCountAndTheLastShutsDown) {
  INSIDE_NAMESPACE();
  ASSERT_EQ(libZrixUtil::refcount.load(), 0);
  // The shutdown counter is process-wide and may already be above zero from earlier tests, so
  // later checks compare against this reading.
  const int shutdowns = DDSParticipant::shutdownCount();
  // A domain of -1 selects domain 0, as the domainId check below shows.
  auto first = std::make_unique<DDSParticipant>(-1, "127.0.0.1");
  auto second = std::make_unique<DDSParticipant>(7, "127.0.0.1");
  ASSERT_NE(first->participant, nullptr);
  ASSERT_NE(second->participant, nullptr);
  EXPECT_EQ(first->domainId, 0);
  EXPECT_EQ(second->domainId, 7);
  EXPECT_EQ(first->participant->get_domain_id(), 0u);
  EXPECT_EQ(libZrixUtil::refcount.load(), 2);
  EXPECT_EQ(first->configName.rfind("QTLRtpsConfig", 0), 0u);
  // The prefix "QTLRtpsConfig" has 13 characters and the instance name's prefix has 17; what
  // follows them must be identical.
  EXPECT_EQ(first->instName.substr(17), first->configName.substr(13)) << "one clock reading for both names";
  EXPECT_NE(first->configName, second->configName);
  EXPECT_EQ(first->participant->get_qos().name().to_string(), first->configName);
  first.reset();
  EXPECT_EQ(libZrixUtil::refcount.load(), 1);
  EXPECT_EQ(DDSParticipant::shutdownCount(), shutdowns);
  second.reset();
  EXPECT_EQ(libZrixUtil::refcount.load(), 0);
  EXPECT_EQ(DDSParticipant::shutdownCount(), shutdowns + 1);
}

TEST_F(ParticipantHolder, FailedHolderGivesItsCountBack) {
  INSIDE_NAMESPACE();
  {
    // RTPS derives its ports from the domain, starting at 7400 + 250 * domain; 500 gives 132400,
    // above the largest port 65535. The holder is still constructed, with a null participant, and
    // keeps its count until it is destroyed.
    DDSParticipant holder(500, "127.0.0.1");  // no such RTPS domain
    EXPECT_EQ(holder.participant, nullptr);
    EXPECT_EQ(libZrixUtil::refcount.load(), 1);
  }
  EXPECT_EQ(libZrixUtil::refcount.load(), 0);
}

TEST_F(ParticipantHolder, InterfaceIndexOfLoopback) {
  INSIDE_NAMESPACE();
  // Loopback is interface 1 in a fresh Linux network namespace. The index is returned as text, and
  // input that is no address gives the empty text.
  EXPECT_EQ(interface_index_for_address("127.0.0.1"), "1");
  EXPECT_EQ(interface_index_for_address("not an address"), "");
}

}  // namespace

namespace {

TEST_F(ParticipantHolder, DormantDataTopicAndStream) {
  INSIDE_NAMESPACE();
  DDSParticipant holder(3, "127.0.0.1");
  ASSERT_NE(holder.participant, nullptr);
  {
    // The inner scope destroys the topic wrapper while its participant still exists, so the lookup
    // after it can show that the topic was removed.
    DDSDataTopic topic(holder.participant);
    ASSERT_NE(topic.topic, nullptr);
    EXPECT_EQ(topic.topic->get_name(), "MultiSampleParameterDataArray");
    EXPECT_EQ(topic.topic->get_type_name(), "MultiSampleParameterDataArray");
    EXPECT_NE(topic.subscriber, nullptr);
    EXPECT_NE(topic.publisher, nullptr);
  }
  EXPECT_EQ(holder.participant->find_topic("MultiSampleParameterDataArray", {0, 0}), nullptr) << "gone with the wrapper";
  // A new stream already holds one reference: the first release only undoes the addRef, so the
  // topic can still be read, and the second gives up the creator's reference. That must happen
  // before the holder goes out of scope.
  auto* stream = new DDSDataStream(nullptr, holder.participant);
  stream->addRef();
  stream->release();
  ASSERT_NE(stream->topic->topic, nullptr);
  stream->release();
}

}  // namespace

namespace {

TEST(DDSDebugLevels, SetTheLibrarysVerbosity) {
  using eprosima::fastdds::dds::Log;
  // Either level can raise the verbosity alone: 1 gives Warning, 2 and 7 give Info, and zero or a
  // negative level leaves Error.
  const struct {
    int32_t debug, transport;
    Log::Kind expected;
  } cases[] = {
      {0, 0, Log::Error}, {1, 0, Log::Warning}, {0, 1, Log::Warning}, {2, 0, Log::Info}, {0, 7, Log::Info}, {-3, 0, Log::Error},
  };
  for (const auto& c : cases) {
    setDDSDebugLevels(c.debug, c.transport);
    EXPECT_EQ(Log::GetVerbosity(), c.expected) << c.debug << "," << c.transport;
  }
  // The verbosity belongs to the whole process, so it is set back for the tests that run
  // afterwards.
  setDDSDebugLevels(0, 0);
}

}  // namespace
