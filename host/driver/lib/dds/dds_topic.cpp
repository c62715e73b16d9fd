/*
 * Sets up the DDS entities of a topic and runs a request-and-reply exchange over them.
 * Construction registers the type, then creates topic, subscriber, publisher, reader and writer,
 * each step needing the one before. A call then numbers the request, writes one sample per host
 * and blocks on the wait set until every host has answered or the time is up. The request object
 * is shared scratch space: its sequenceNum first carries the host count and then the request
 * number, and its hosts field is rewritten for each send.
 */
#include "dds/dds_topic.h"

#include <fastdds/dds/topic/TypeSupport.hpp>

#include <random>

#include "dds/configuration_value.h"
#include "dds/content_filter.h"
#include "dds/dds_exceptions.h"
#include "errors/error_codes.h"
#include "dds/dds_qos.h"
#include "dds/type_support.h"
#include "dds/typed_endpoints.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace fdds = eprosima::fastdds::dds;
using eprosima::fastrtps::types::ReturnCode_t;

DDSTopic::DDSTopic(std::string topicName, fdds::DomainParticipant* domainParticipant)
    : name(std::move(topicName)), participant(domainParticipant) {}

DDSTopic::~DDSTopic() { deleteEntities(); }

void DDSTopic::create_topic(const fdds::TopicQos& qos) {
  // The topic's name doubles as its type name, so a type of that name must already be registered
  // with the participant or Fast DDS creates no topic.
  topic = participant->create_topic(name, name, qos, nullptr, fdds::StatusMask::all());
}

void DDSTopic::create_subscriber_publisher(const fdds::SubscriberQos& subscriberQos,
                                           const fdds::PublisherQos& publisherQos) {
  subscriber = participant->create_subscriber(subscriberQos, nullptr, fdds::StatusMask::all());
  publisher = participant->create_publisher(publisherQos, nullptr, fdds::StatusMask::all());
}

fdds::DataReader* DDSTopic::create_reader(fdds::DataReaderListener* listener, const fdds::DataReaderQos& qos) {
  if (subscriber == nullptr || topic == nullptr) return nullptr;
  return subscriber->create_datareader(topic, qos, listener, fdds::StatusMask::all());
}

fdds::DataWriter* DDSTopic::create_writer(const fdds::DataWriterQos& qos) {
  if (publisher == nullptr || topic == nullptr) return nullptr;
  return publisher->create_datawriter(topic, qos, nullptr, fdds::StatusMask::all());
}

// Works from the users down to what they use, because Fast DDS refuses to delete a topic that a
// reader, writer or filtered topic still refers to. Each pointer is cleared once handled, so the
// second call, from the base destructor after a derived one, does nothing.
void DDSTopic::deleteEntities() {
  if (participant == nullptr) return;
  if (publisher != nullptr) {
    publisher->delete_contained_entities();
    participant->delete_publisher(publisher);
    publisher = nullptr;
  }
  if (subscriber != nullptr) {
    subscriber->delete_contained_entities();
    participant->delete_subscriber(subscriber);
    subscriber = nullptr;
  }
  if (filteredTopic != nullptr) {
    participant->delete_contentfilteredtopic(filteredTopic);
    filteredTopic = nullptr;
  }
  if (topic != nullptr) {
    participant->delete_topic(topic);
    topic = nullptr;
  }
}

// Splits nanoseconds into whole seconds and the rest: 1500000000 becomes (1, 500000000). A
// negative span becomes zero, since the unsigned part could not hold it.
eprosima::fastrtps::Duration_t ddsDuration(std::chrono::nanoseconds span) {
  const auto ns = span.count();
  if (ns <= 0) return eprosima::fastrtps::Duration_t(0, 0);
  return eprosima::fastrtps::Duration_t(static_cast<int32_t>(ns / 1000000000), static_cast<uint32_t>(ns % 1000000000));
}

// No separator follows the last host, and an empty list gives an empty text. send_and_wait splits
// at the same comma, so a host name cannot contain one.
std::string joinHosts(const std::vector<std::string>& hosts) {
  std::string joined;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) joined += ",";
    joined += hosts[i];
  }
  return joined;
}

ConfigurationValue getMarker() {
  ConfigurationValue marker;
  marker.getValue(false);
  return marker;
}

QTLConfiguration makeConfigurationRequest(const std::vector<std::string>& hosts, std::vector<std::string> paths,
                                          const std::deque<zelm::Object>* values) {
  QTLConfiguration request;
  request.hosts = joinHosts(hosts);
  request.path = std::move(paths);
  if (values != nullptr)
    for (const auto& value : *values) request.values.push_back(to_configuration_value(value));
  if (request.values.empty()) request.values.push_back(getMarker());
  // Two hosts store 2 here; numberAndSend reads this count before it puts the real number in its
  // place.
  request.sequenceNum = static_cast<uint32_t>(hosts.size());
  request.type = QTLConfigurationRequest;
  return request;
}

DDSConfigurationTopic::DDSConfigurationTopic(fdds::DomainParticipant* domainParticipant)
    : DDSTopic("QTLConfiguration", domainParticipant), sequenceCounter(std::random_device{}()) {
  if (participant == nullptr) return;
  register_type();
  create_topic(participant->get_default_topic_qos());
  create_subscriber_publisher(fdds::SUBSCRIBER_QOS_DEFAULT, fdds::PUBLISHER_QOS_DEFAULT);
  // Leaves reader, writer and condition null, so ready() stays false and send_and_wait raises an
  // error instead of the constructor.
  if (subscriber == nullptr || publisher == nullptr || topic == nullptr) return;
  fdds::DataReaderQos readerQos = subscriber->get_default_datareader_qos();
  ddsqos::configure(readerQos);
  fdds::DataWriterQos writerQos = publisher->get_default_datawriter_qos();
  ddsqos::configure(writerQos);
  // Inside this constructor the virtual call reaches this class's create_reader, so the reader is
  // made on the filtered topic.
  reader = create_reader(nullptr, readerQos);
  writer = create_writer(writerQos);
  if (reader != nullptr) {
    // Raised while unread samples of live instances wait in the reader; taking them lowers it
    // again, so the next wait really blocks.
    condition = reader->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                             fdds::ALIVE_INSTANCE_STATE);
    if (condition != nullptr) waitSet_.attach_condition(*condition);
  }
}

DDSConfigurationTopic::~DDSConfigurationTopic() {
  if (condition != nullptr) {
    // The condition leaves the wait set before it is deleted, and goes before the reader, which
    // Fast DDS will not delete while it still has a read condition.
    waitSet_.detach_condition(*condition);
    reader->delete_readcondition(condition);
    condition = nullptr;
  }
  if (subscriber != nullptr && reader != nullptr) subscriber->delete_datareader(reader);
  reader = nullptr;
  deleteEntities();
}

void DDSConfigurationTopic::register_type() {
  fdds::TypeSupport(new QTLConfigurationTypeSupportImpl()).register_type(participant);
}

fdds::DataReader* DDSConfigurationTopic::create_reader(fdds::DataReaderListener* listener,
                                                      const fdds::DataReaderQos& qos) {
  // Only replies reach the reader: the driver never sees its own requests.
  filteredTopic = participant->create_contentfilteredtopic("FilteredQTLConfiguration", topic,
                                                           "type='QTLConfigurationResponse'", {}, kContentFilterClass);
  if (filteredTopic == nullptr) return nullptr;
  return subscriber->create_datareader(filteredTopic, qos, listener, fdds::StatusMask::all());
}

void DDSConfigurationTopic::discardWaiting() {
  std::vector<QTLConfiguration> stale;
  // Taking removes the samples from the reader; the vector is simply dropped. The reader must
  // exist, which send_and_wait checks first through ready().
  QTLConfigurationDataReader::narrow(reader).take(stale);
}

std::vector<QTLConfiguration> DDSConfigurationTopic::send_and_wait(QTLConfiguration& request, std::size_t expected,
                                                                   Clock::duration timeout) {
  if (!ready()) throw DDSException("the configuration topic could not be set up", error_codes::internalError);
  const std::vector<std::string> hosts = platform::splitAt(request.hosts, ',');
  std::vector<QTLConfiguration> replies(hosts.size());
  // Only zero matters here: nothing is sent or awaited. Otherwise the number of replies awaited
  // comes from the split host list, not from this argument.
  if (expected == 0) return {};
  // Replies that came too late for earlier requests are dropped now, so
  // they neither keep the condition raised nor count for this request.
  discardWaiting();
  const auto typed = QTLConfigurationDataWriter::narrow(writer);
  for (const auto& host : hosts) {
    // The same object is written for each host with only this field changed, so the caller's
    // request names just the last host afterwards.
    request.hosts = host;
    if (!typed.write(request))
      throw DDSException("the configuration request to " + host + " could not be sent", error_codes::internalError);
  }
  const auto reader_ = QTLConfigurationDataReader::narrow(reader);
  std::vector<bool> answered(hosts.size(), false);
  std::size_t count = 0;
  // The clock starts once all requests are written, so time spent in sending does not shorten the
  // wait for replies.
  const auto deadline = platform::Deadline::after(timeout);
  std::vector<QTLConfiguration> taken;
  while (count < hosts.size()) {
    // Recomputed on every pass, so a stream of unrelated replies cannot stretch the total wait
    // beyond the timeout.
    const auto left = deadline.remaining();
    if (left <= Clock::duration::zero()) throw DDSTimeoutException();
    fdds::ConditionSeq active;
    const ReturnCode_t rc = waitSet_.wait(active, ddsDuration(left));
    if (rc == ReturnCode_t::RETCODE_TIMEOUT) throw DDSTimeoutException();
    taken.clear();
    reader_.take(taken);
    for (auto& reply : taken) {
      // While request 7 is waiting, a late reply to request 6 that arrived after the discard is
      // passed over here.
      if (reply.sequenceNum != request.sequenceNum) continue;
      for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (answered[i] || hosts[i] != reply.hosts) continue;
        answered[i] = true;
        replies[i] = std::move(reply);
        ++count;
        // The reply has been moved from, so its hosts field must not be compared again.
        break;
      }
    }
  }
  return replies;
}

std::vector<QTLConfiguration> DDSConfigurationTopic::numberAndSend(QTLConfiguration& request,
                                                                   Clock::duration timeout) {
  // With three hosts and the counter at 41, expected becomes 3, the request goes out as 41 and the
  // counter moves to 42. After 4294967295 the counter continues at 0.
  const std::size_t expected = request.sequenceNum;
  request.sequenceNum = sequenceCounter++;
  return send_and_wait(request, expected, timeout);
}

// Replies without values are skipped, but one with several values fails the call whichever host
// sent it. Every remaining reply is converted, even though only the first in host order is
// returned.
zelm::Object DDSConfigurationTopic::get_value(QTLConfiguration& request, Clock::duration timeout) {
  std::vector<zelm::Object> results;
  for (const auto& reply : numberAndSend(request, timeout)) {
    if (reply.values.empty()) continue;
    if (reply.values.size() > 1)
      throw DDSException("Expected 1 result but got " + std::to_string(reply.values.size()));
    results.push_back(from_configuration_value(reply.values.front()));
  }
  if (results.empty()) throw DDSException("Expected 1 result but got 0");
  return results.front();
}

void DDSConfigurationTopic::get_values(QTLConfiguration& request, Clock::duration timeout,
                                       std::deque<zelm::Object>& out) {
  // All replies are in before the first value is appended, so a timeout leaves the output as it
  // was.
  for (const auto& reply : numberAndSend(request, timeout))
    for (const auto& value : reply.values) out.push_back(from_configuration_value(value));
}

void DDSConfigurationTopic::set_values(QTLConfiguration& request, Clock::duration timeout) {
  // Every host has been sent the request and has replied before errors are looked at, so an error
  // from one host does not mean that the others rejected the write.
  for (const auto& reply : numberAndSend(request, timeout))
    for (const auto& value : reply.values)
      if (value._d() == ConfigurationTypeError)
        throw DDSRemoteException(value.errorValue().errorMessage, value.errorValue().errorCode);
}
