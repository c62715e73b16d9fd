#pragma once
// The driver's DDS topics. DDSTopic holds one topic with its publisher and
// subscriber on a participant; DDSConfigurationTopic is the configuration
// conversation: one request sample per addressed host on "QTLConfiguration",
// and the replies that carry the request's number, collected per host.
#include <fastdds/dds/core/condition/WaitSet.hpp>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/ReadCondition.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/ContentFilteredTopic.hpp>
#include <fastdds/dds/topic/Topic.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "zelm/zelm_object.h"
#include "dds/idl_types.h"

class DDSTopic {
public:
  DDSTopic(std::string topicName, eprosima::fastdds::dds::DomainParticipant* domainParticipant);
  virtual ~DDSTopic();
  DDSTopic(const DDSTopic&) = delete;
  DDSTopic& operator=(const DDSTopic&) = delete;

  virtual void register_type() {}
  virtual void create_topic(const eprosima::fastdds::dds::TopicQos& qos);
  virtual void create_subscriber_publisher(const eprosima::fastdds::dds::SubscriberQos& subscriberQos,
                                           const eprosima::fastdds::dds::PublisherQos& publisherQos);
  virtual eprosima::fastdds::dds::DataReader* create_reader(eprosima::fastdds::dds::DataReaderListener* listener,
                                                            const eprosima::fastdds::dds::DataReaderQos& qos);
  eprosima::fastdds::dds::DataReader* create_reader(const eprosima::fastdds::dds::DataReaderQos& qos) {
    return create_reader(nullptr, qos);
  }
  virtual eprosima::fastdds::dds::DataWriter* create_writer(const eprosima::fastdds::dds::DataWriterQos& qos);

  std::string name;
  eprosima::fastdds::dds::DomainParticipant* participant;  // not owned
  eprosima::fastdds::dds::Topic* topic = nullptr;
  eprosima::fastdds::dds::Publisher* publisher = nullptr;
  eprosima::fastdds::dds::Subscriber* subscriber = nullptr;
  // The content-filtered topic a reader of a derived topic reads, if any.
  eprosima::fastdds::dds::ContentFilteredTopic* filteredTopic = nullptr;

protected:
  // Deletes the publisher's and the subscriber's contents and both, then
  // the filtered topic, then the topic (derived classes delete first what
  // their readers and writers hold, such as read conditions).
  void deleteEntities();
};

// A DDS wait limit of that length (none left: zero).
eprosima::fastrtps::Duration_t ddsDuration(std::chrono::nanoseconds span);

// Request samples. A read carries one Get marker; so does a write of no
// values. `sequenceNum` holds the number of hosts until a topic operation
// numbers the request.
QTLConfiguration makeConfigurationRequest(const std::vector<std::string>& hosts, std::vector<std::string> paths,
                                          const std::deque<zelm::Object>* values);
std::string joinHosts(const std::vector<std::string>& hosts);
ConfigurationValue getMarker();

class DDSConfigurationTopic : public DDSTopic {
public:
  using Clock = std::chrono::steady_clock;

  explicit DDSConfigurationTopic(eprosima::fastdds::dds::DomainParticipant* domainParticipant);
  ~DDSConfigurationTopic() override;

  void register_type() override;
  eprosima::fastdds::dds::DataReader* create_reader(eprosima::fastdds::dds::DataReaderListener* listener,
                                                    const eprosima::fastdds::dds::DataReaderQos& qos) override;

  // Whether every entity the conversation needs exists.
  bool ready() const { return reader != nullptr && writer != nullptr && condition != nullptr; }

  // The single value of the first reply that carries one.
  zelm::Object get_value(QTLConfiguration& request, Clock::duration timeout);
  // Every value of every reply, in host order, appended.
  void get_values(QTLConfiguration& request, Clock::duration timeout, std::deque<zelm::Object>& out);
  // Fails with the first error value of a reply.
  void set_values(QTLConfiguration& request, Clock::duration timeout);

  // Sends the (numbered) request to each of its hosts and returns the first
  // reply of every host, in host order. Replies with another number, from
  // hosts not asked, or repeated, are dropped. Raises DDSTimeoutException
  // when a host has not answered in time.
  std::vector<QTLConfiguration> send_and_wait(QTLConfiguration& request, std::size_t expected,
                                              Clock::duration timeout);

  eprosima::fastdds::dds::DataReader* reader = nullptr;
  eprosima::fastdds::dds::DataWriter* writer = nullptr;
  eprosima::fastdds::dds::ReadCondition* condition = nullptr;
  // The next request number: unsigned and wrapping, started at random.
  uint32_t sequenceCounter;

private:
  std::vector<QTLConfiguration> numberAndSend(QTLConfiguration& request, Clock::duration timeout);
  void discardWaiting();

  eprosima::fastdds::dds::WaitSet waitSet_;
};
