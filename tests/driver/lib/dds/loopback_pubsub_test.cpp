// The three topic types published and received between two participants
// over UDP on loopback, with intraprocess delivery off, inside the private
// network namespace the test runs in (tests/support/netns-run). Each test
// uses a domain of its own.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/ContentFilteredTopic.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/xmlparser/XMLProfileManager.h>
#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dds/content_filter.h"
#include "dds/type_support.h"
#include "dds/typed_endpoints.h"

namespace {

namespace dds = eprosima::fastdds::dds;
using namespace std::chrono_literals;

// UDP on 127.0.0.1 only, simple discovery.
dds::DomainParticipantQos loopbackQos() {
  dds::DomainParticipantQos qos;
  qos.name("ohmlane-test");
  // The builtin set includes shared memory, which two participants on one host could use in place
  // of UDP.
  qos.transport().use_builtin_transports = false;
  auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  udp->interfaceWhiteList.push_back("127.0.0.1");
  qos.transport().user_transports.push_back(udp);
  qos.wire_protocol().builtin.discovery_config.discoveryProtocol = eprosima::fastrtps::rtps::DiscoveryProtocol_t::SIMPLE;
  return qos;
}

// One participant with its topic and either a writer or a reader.
template <class T>
class Side {
public:
  // A null filter gives the plain topic, while a non-null but empty one still asks for a filter,
  // just without parameters. A failed step leaves description null, so the tests that filter
  // assert on it before they make a reader.
  Side(int domain, const std::vector<std::string>* filter, const char* expression) {
    participant = dds::DomainParticipantFactory::get_instance()->create_participant(domain, loopbackQos());
    if (participant == nullptr) return;
    // Registered before the filtered topic is created, since that call looks the filter class up
    // by name.
    participant->register_content_filter_factory(kContentFilterClass, &factory);
    typeSupport = new TopicTypeSupport<T>();
    // The temporary takes ownership of the raw pointer and the registration keeps a share in it,
    // so typeSupport stays usable for getName() below and until the participant is deleted.
    dds::TypeSupport(typeSupport).register_type(participant);
    dds::TopicQos tqos = participant->get_default_topic_qos();
    tqos.durability().kind = dds::VOLATILE_DURABILITY_QOS;
    topic = participant->create_topic(typeSupport->getName(), typeSupport->getName(), tqos);
    description = topic;
    if (filter != nullptr && topic != nullptr) {
      // The filtered topic needs a name of its own within the participant, so Message becomes
      // FilteredMessage. It wraps the plain topic, and a reader made on it still matches writers
      // of that topic.
      description = participant->create_contentfilteredtopic(std::string("Filtered") + typeSupport->getName(), topic,
                                                             expression, *filter, kContentFilterClass);
    }
  }
  ~Side() {
    if (participant == nullptr) return;
    // A participant that still holds entities cannot be deleted, so these go first. Both calls run
    // in the destructor's body, before the members are destroyed, which keeps factory alive for as
    // long as the participant it is registered with.
    participant->delete_contained_entities();
    dds::DomainParticipantFactory::get_instance()->delete_participant(participant);
  }
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;

  // With volatile durability a sample written before the reader has matched is not delivered to
  // it, hence waitMatched() before the first write. Keep-all history stops a later sample of the
  // same instance from replacing one not yet delivered.
  dds::DataWriter* writer() {
    dds::Publisher* pub = participant->create_publisher(dds::PUBLISHER_QOS_DEFAULT);
    dds::DataWriterQos q = pub->get_default_datawriter_qos();
    q.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
    q.durability().kind = dds::VOLATILE_DURABILITY_QOS;
    q.history().kind = dds::KEEP_ALL_HISTORY_QOS;
    return pub->create_datawriter(topic, q);
  }
  dds::DataReader* reader() {
    dds::Subscriber* sub = participant->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT);
    dds::DataReaderQos q = sub->get_default_datareader_qos();
    q.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
    q.history().kind = dds::KEEP_ALL_HISTORY_QOS;
    return sub->create_datareader(description, q);
  }

  dds::DomainParticipant* participant = nullptr;
  ContentFilterFactory factory;
  TopicTypeSupport<T>* typeSupport = nullptr;  // owned by the participant's registration
  dds::Topic* topic = nullptr;
  dds::TopicDescription* description = nullptr;
};

// Polls every 10 ms for up to 10 s. Each side discovers the other on its own, so a count on one
// end does not prove that the other end is ready; both must be above zero.
bool waitMatched(dds::DataWriter* w, dds::DataReader* r) {
  auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until) {
    dds::PublicationMatchedStatus ps;
    dds::SubscriptionMatchedStatus ss;
    w->get_publication_matched_status(ps);
    r->get_subscription_matched_status(ss);
    if (ps.current_count > 0 && ss.current_count > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Takes samples until `count` valid ones arrived or the time is up.
template <class T>
std::vector<T> take(dds::DataReader* r, std::size_t count, std::chrono::milliseconds wait = 5000ms) {
  TypedDataReader<T> reader = TypedDataReader<T>::narrow(r);
  EXPECT_TRUE(static_cast<bool>(reader));
  std::vector<T> got;
  auto until = std::chrono::steady_clock::now() + wait;
  while (reader && got.size() < count && std::chrono::steady_clock::now() < until) {
    // Waits in slices of 100,000,000 ns, or 100 ms, so that the deadline is checked again between
    // them; a call can overrun its time by about one slice. The take below is not told the count,
    // so the result can be larger.
    r->wait_for_unread_message(eprosima::fastrtps::Duration_t(0, 100000000));
    reader.take(got);
  }
  return got;
}

// Datagrams received in this network namespace so far.
long udpInDatagrams() {
  // Gives -1 when the counters cannot be read. Two such readings differ by 0, so the check for at
  // least 2 datagrams then fails instead of passing unnoticed.
  FILE* f = std::fopen("/proc/net/snmp", "r");
  if (f == nullptr) return -1;
  char line[512];
  long value = -1;
  // The file has two lines for Udp, first the column names and then the numbers, so the first
  // match is passed over. The prefix includes the colon and does not match UdpLite.
  bool header = true;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, "Udp: ", 5) != 0) continue;
    if (header) {
      header = false;
      continue;
    }
    value = std::strtol(line + 5, nullptr, 10);
    break;
  }
  std::fclose(f);
  return value;
}

class LoopbackPubSub : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    eprosima::fastrtps::LibrarySettingsAttributes settings;
    // Participants of one process would otherwise hand samples to each other directly, with no
    // datagram sent. The setting is made before the suite creates its first participant.
    settings.intraprocess_delivery = eprosima::fastrtps::INTRAPROCESS_OFF;
    eprosima::fastrtps::xmlparser::XMLProfileManager::library_settings(settings);
  }
  // Outside a namespace, runs this one case again inside one and reports
  // its outcome; the body then returns at once (see INSIDE_NAMESPACE).
  void SetUp() override {
    // The environment gives three cases. With OHMLANE_NETNS set, the body runs here. With just the
    // child mark, the rerun got no namespace and skips, instead of starting itself again without
    // end. With neither, this is the outer run, which delegates.
    if (std::getenv("OHMLANE_NETNS") != nullptr) return;
    if (std::getenv("OHMLANE_NETNS_CHILD") != nullptr) {
      GTEST_SKIP() << "needs a private network namespace (unshare -n is not permitted here)";
    }
    delegated_ = true;
    char self[4096] = {};
    // readlink adds no terminator; reading one byte less than the zeroed buffer holds leaves one
    // in place.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Fast DDS 2.9.1 deletes its readers with a sized delete of the wrong
    // size; AddressSanitizer builds are told to let that library fault pass.
    std::string command = std::string("OHMLANE_NETNS_CHILD=1 ASAN_OPTIONS=\"$ASAN_OPTIONS:new_delete_type_mismatch=0\" ") +
                          OHMLANE_NETNS_RUN + " '" + self + "' --gtest_filter=" +
                          info->test_suite_name() + "." + info->name() + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, child)) output.append(buffer, got);
    int status = pclose(child);
    // A skipped test still exits with 0, so the text has to tell it from a pass; without this
    // check the outer run would report success for a body that did not run.
    if (status == 0 && output.find("[  SKIPPED ]") != std::string::npos) {
      GTEST_SKIP() << "needs a private network namespace (unshare -n is not permitted here)";
    }
    // A fatal failure or a skip in SetUp keeps the body from running. After a pass the body does
    // run, which is why each one begins with INSIDE_NAMESPACE().
    ASSERT_EQ(status, 0) << output;
  }
  void TearDown() override {}

  bool delegated_ = false;
};

// A macro, as the return has to leave the test body itself; in a helper function it would leave
// just the helper.
#define INSIDE_NAMESPACE() \
  if (delegated_) return

TEST_F(LoopbackPubSub, MessageThroughTheTargetFilter) {
  INSIDE_NAMESPACE();
  // The quotes belong to the parameter, which takes the place of %0. In LIKE an underscore matches
  // one character, so node7 passes and other does not.
  const std::vector<std::string> pattern = {"'node_'"};
  Side<Message> pub(61, nullptr, nullptr);
  Side<Message> sub(61, &pattern, "targetLogicalNodeID LIKE %0");
  ASSERT_NE(sub.description, nullptr);
  dds::DataWriter* w = pub.writer();
  dds::DataReader* r = sub.reader();
  ASSERT_TRUE(w != nullptr && r != nullptr);
  ASSERT_TRUE(waitMatched(w, r));
  Message m;
  m.sourceLogicalNodeID = "driver";
  m.messageBody = "COMMAND_QTL_RESET";
  m.targetLogicalNodeID = "other";
  MessageDataWriter writer = MessageDataWriter::narrow(w);
  ASSERT_TRUE(static_cast<bool>(writer));
  EXPECT_TRUE(writer.write(m));
  m.targetLogicalNodeID = "node7";
  m.myReferenceNumber = 42;
  m.time = {5, 6};
  // Goes past the typed wrapper, straight to the Fast DDS writer, so that both ways of writing are
  // covered.
  EXPECT_TRUE(w->write(&m));
  Message over = m;
  over.messageBody.assign(2049, 'x');
  EXPECT_FALSE(writer.write(over));  // refused by the serialiser, nothing sent
  std::vector<Message> got = take<Message>(r, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == m);
  // Leaves time for a stray sample to turn up: neither the filtered one nor the refused one may
  // follow.
  EXPECT_TRUE(take<Message>(r, 1, 300ms).empty());
}

TEST_F(LoopbackPubSub, ConfigurationResponsesOnly) {
  INSIDE_NAMESPACE();
  const std::vector<std::string> none;
  Side<QTLConfiguration> pub(62, nullptr, nullptr);
  Side<QTLConfiguration> sub(62, &none, "type='QTLConfigurationResponse'");
  ASSERT_NE(sub.description, nullptr);
  dds::DataWriter* w = pub.writer();
  dds::DataReader* r = sub.reader();
  ASSERT_TRUE(w != nullptr && r != nullptr);
  ASSERT_TRUE(waitMatched(w, r));
  QTLConfiguration q;
  q.hosts = "127.0.0.5";
  q.path = {"card/a/channels/CH1/resistance", "card/a/vendor"};
  q.values.resize(3);
  q.values[0].floatValue(100.5);
  q.values[1].compressedValue(CompressedData{ConfigurationTypeString, {1, 2, 3}});
  q.values[2].errorValue(Error{404, "no such entry"});
  q.sequenceNum = 77;
  // The two samples differ in type alone, so nothing else can explain why one arrives and the
  // other does not.
  q.type = QTLConfigurationRequest;
  EXPECT_TRUE(w->write(&q));
  q.type = QTLConfigurationResponse;
  EXPECT_TRUE(w->write(&q));
  std::vector<QTLConfiguration> got = take<QTLConfiguration>(r, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == q);
  EXPECT_TRUE(take<QTLConfiguration>(r, 1, 300ms).empty());
}

TEST_F(LoopbackPubSub, FullSampleArray) {
  INSIDE_NAMESPACE();
  Side<MultiSampleParameterDataArray> pub(63, nullptr, nullptr);
  Side<MultiSampleParameterDataArray> sub(63, nullptr, nullptr);
  dds::DataWriter* w = pub.writer();
  dds::DataReader* r = sub.reader();
  ASSERT_TRUE(w != nullptr && r != nullptr);
  ASSERT_TRUE(waitMatched(w, r));
  MultiSampleParameterDataArray a;
  a.parameterID = 3;
  a.dataArray.resize(272);
  for (std::size_t i = 0; i < a.dataArray.size(); ++i) {
    a.dataArray[i].parameterID = static_cast<std::uint32_t>(i);
    // Each element carries its own index, so lost, repeated or swapped data shows up in the
    // comparison. The array contents alone come to 272 * 64 * 4 + 272 * 128 + 272 * 16 = 108,800
    // bytes, more than one UDP datagram can hold.
    a.dataArray[i].payload.floatValues(std::vector<float>(64, static_cast<float>(i)));
  }
  a.extContextArray.assign(272, VrtExtContextData{1, std::vector<std::uint8_t>(128, 9)});
  a.ifContextArray.assign(272, VrtIfContextData{2, std::vector<std::uint8_t>(16, 8)});
  a.valueInstance = 5;
  long before = udpInDatagrams();
  EXPECT_TRUE(w->write(&a));  // about 110 KB: sent in fragments
  std::vector<MultiSampleParameterDataArray> got = take<MultiSampleParameterDataArray>(r, 1, 10000ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == a);
  // It came over UDP, not handed across inside the process.
  EXPECT_GE(udpInDatagrams() - before, 2);
}

// A writer whose type support sends its bytes as they are, under the name
// "Message": it can put on the wire what our writers never produce.
class RawMessageType : public eprosima::fastdds::dds::TopicDataType {
public:
  RawMessageType() {
    // Discovery pairs endpoints by topic and type name, so this must equal the name the reader's
    // type support uses.
    setName("Message");
    m_typeSize = 4096;
    m_isGetKeyDefined = true;  // a keyed topic, as the reader's
    auto_fill_type_object(false);
    auto_fill_type_information(false);
  }
  bool serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) override {
    const auto* bytes = static_cast<std::vector<std::uint8_t>*>(data);
    if (bytes->size() > payload->max_size) return false;
    // The bytes already begin with their encapsulation header, so none is added here.
    std::copy(bytes->begin(), bytes->end(), payload->data);
    payload->length = static_cast<std::uint32_t>(bytes->size());
    payload->encapsulation = CDR_LE;
    return true;
  }
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t*, void*) override { return false; }
  std::function<std::uint32_t()> getSerializedSizeProvider(void* data) override {
    // Keeps the pointer and reads the size when called, so the sample must outlive the returned
    // function.
    return [data] { return static_cast<std::uint32_t>(static_cast<std::vector<std::uint8_t>*>(data)->size()); };
  }
  void* createData() override { return new std::vector<std::uint8_t>(); }
  void deleteData(void* data) override { delete static_cast<std::vector<std::uint8_t>*>(data); }
  bool getKey(void*, eprosima::fastrtps::rtps::InstanceHandle_t* handle, bool) override {
    for (std::size_t i = 0; i < 16; ++i) handle->value[i] = 1;  // one instance for all
    return true;
  }
};

// A received sample that does not deserialise never reaches the driver as
// valid data, on a topic without a filter.
TEST_F(LoopbackPubSub, MalformedSampleIsNotHandedOn) {
  INSIDE_NAMESPACE();
  Side<Message> sub(64, nullptr, nullptr);
  dds::DataReader* r = sub.reader();
  ASSERT_NE(r, nullptr);

  auto* factory = dds::DomainParticipantFactory::get_instance();
  dds::DomainParticipant* raw = factory->create_participant(64, loopbackQos());
  ASSERT_NE(raw, nullptr);
  dds::TypeSupport(new RawMessageType()).register_type(raw);
  dds::TopicQos tqos = raw->get_default_topic_qos();
  tqos.durability().kind = dds::VOLATILE_DURABILITY_QOS;
  dds::Topic* topic = raw->create_topic("Message", "Message", tqos);
  dds::Publisher* pub = raw->create_publisher(dds::PUBLISHER_QOS_DEFAULT);
  dds::DataWriterQos wq = pub->get_default_datawriter_qos();
  wq.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  wq.durability().kind = dds::VOLATILE_DURABILITY_QOS;
  wq.history().kind = dds::KEEP_ALL_HISTORY_QOS;
  dds::DataWriter* w = pub->create_datawriter(topic, wq);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(static_cast<bool>(MessageDataWriter::narrow(w)));  // not our type support
  ASSERT_TRUE(waitMatched(w, r));

  // The key, then a source id of 40 characters (over its bound of 16).
  std::vector<std::uint8_t> bad = {0x00, 0x01, 0x00, 0x00, 0x02, 0, 0, 0, 'n', 0, 0, 0, 41, 0, 0, 0};
  bad.resize(bad.size() + 41, 's');
  // Zeros for the remaining fields, 3 bytes of padding plus 25 of values, so the sample is not
  // rejected merely for being too short.
  bad.resize(bad.size() + 40, 0);
  EXPECT_TRUE(w->write(&bad));
  Message good;
  good.targetLogicalNodeID = "n";
  good.messageBody = "REPLY_SUCCESS";
  std::vector<std::uint8_t> goodBytes;
  ASSERT_TRUE(ddscdr::encode(good, goodBytes));
  EXPECT_TRUE(w->write(&goodBytes));
  // Asks for two and so waits out the 1.5 s, in which a malformed sample handed on would be
  // counted. The good one was written second, so its arrival also shows that the reader carried on
  // after the bad one.
  std::vector<Message> got = take<Message>(r, 2, 1500ms);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0] == good);

  raw->delete_contained_entities();
  factory->delete_participant(raw);
}

TEST(TypedEndpoints, IdentifiersAndNarrowing) {
  EXPECT_EQ(MessageDataWriter::repositoryId(), "IDL:MessageDataWriter:1.0");
  EXPECT_EQ(QTLConfigurationDataReader::repositoryId(), "IDL:QTLConfigurationDataReader:1.0");
  EXPECT_TRUE(MessageDataReader::is_a("IDL:OpenDDS/DCPS/DataReaderEx:1.0"));
  EXPECT_FALSE(MessageDataWriter::is_a("IDL:OpenDDS/DCPS/DataReaderEx:1.0"));
  EXPECT_TRUE(MessageDataWriter::is_a("IDL:DDS/DataWriter:1.0"));
  EXPECT_FALSE(MessageDataWriter::is_a("IDL:QTLConfigurationDataWriter:1.0"));
  EXPECT_FALSE(static_cast<bool>(MessageDataWriter::narrow(nullptr)));
  EXPECT_FALSE(static_cast<bool>(MessageDataReader::narrow(nullptr)));
}

// A writer of one of our types does not narrow to another.
TEST_F(LoopbackPubSub, NarrowingChecksTheType) {
  INSIDE_NAMESPACE();
  // One participant holds both endpoints; nothing is written, so no match is awaited.
  Side<QTLConfiguration> side(65, nullptr, nullptr);
  dds::DataWriter* w = side.writer();
  dds::DataReader* r = side.reader();
  ASSERT_TRUE(w != nullptr && r != nullptr);
  EXPECT_TRUE(static_cast<bool>(QTLConfigurationDataWriter::narrow(w)));
  EXPECT_FALSE(static_cast<bool>(MessageDataWriter::narrow(w)));
  EXPECT_TRUE(static_cast<bool>(QTLConfigurationDataReader::narrow(r)));
  EXPECT_FALSE(static_cast<bool>(MessageDataReader::narrow(r)));
}

}  // namespace
