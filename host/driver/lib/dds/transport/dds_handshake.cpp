// The node reset handshake: every instrument address is asked in turn, on
// the topic "Message", to reset its DDS side; the addresses that confirm
// become the hosts of every later request without an address group.
#include <fastdds/dds/core/condition/StatusCondition.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <thread>

#include "errors/error_codes.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_exceptions.h"
#include "dds/dds_qos.h"
#include "dds/dds_topic.h"
#include "dds/type_support.h"
#include "dds/typed_endpoints.h"
#include "platform/clock.h"

namespace fdds = eprosima::fastdds::dds;
using eprosima::fastrtps::Duration_t;
using eprosima::fastrtps::types::ReturnCode_t;

namespace {

// The topic "Message" of one handshake: its writer, and its reader of the
// messages addressed to this driver, on the content-filtered topic
// "FilteredMessage". Deleted on every way out of the handshake, a failed
// construction too (DDSTopic's destructor: writer and reader with their
// groups, then the filtered topic, then the topic), so a later handshake
// can make it again under the same names.
class DDSMessageTopic : public DDSTopic {
public:
  DDSMessageTopic(fdds::DomainParticipant* domainParticipant, const std::string& ownNodeId)
      : DDSTopic("Message", domainParticipant) {
    create(ownNodeId);
  }

  void register_type() override { fdds::TypeSupport(new MessageTypeSupportImpl()).register_type(participant); }
  // On the filtered topic: only what is addressed to this driver.
  fdds::DataReader* create_reader(fdds::DataReaderListener* listener, const fdds::DataReaderQos& qos) override {
    if (subscriber == nullptr || filteredTopic == nullptr) return nullptr;
    return subscriber->create_datareader(filteredTopic, qos, listener, fdds::StatusMask::all());
  }
  using DDSTopic::create_reader;

  fdds::DataWriter* writer = nullptr;
  fdds::DataReader* reader = nullptr;

private:
  void create(const std::string& ownNodeId) {
    register_type();
    create_subscriber_publisher(fdds::SUBSCRIBER_QOS_DEFAULT, fdds::PUBLISHER_QOS_DEFAULT);
    fdds::TopicQos topicQos = participant->get_default_topic_qos();
    ddsqos::configure(topicQos);
    create_topic(topicQos);
    if (topic != nullptr)
      filteredTopic = participant->create_contentfilteredtopic("FilteredMessage", topic, "targetLogicalNodeID LIKE %0",
                                                               {"'" + ownNodeId + "'"}, kContentFilterClass);
    if (publisher != nullptr) {
      fdds::DataWriterQos writerQos = publisher->get_default_datawriter_qos();
      publisher->copy_from_topic_qos(writerQos, topicQos);
      ddsqos::configure(writerQos);
      writer = create_writer(writerQos);
    }
    if (subscriber != nullptr) {
      fdds::DataReaderQos readerQos = subscriber->get_default_datareader_qos();
      ddsqos::configure(readerQos, false);
      reader = create_reader(readerQos);
    }
  }
};

// The read condition of one address's turn, attached to the wait set while
// the turn waits; detached and deleted on every way out of the turn (before
// its reader goes, as Fast DDS requires).
class TurnCondition {
public:
  TurnCondition(fdds::DataReader* r, fdds::WaitSet& w)
      : reader(r), waitSet(w),
        condition(r->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE, fdds::ANY_INSTANCE_STATE)) {}
  ~TurnCondition() {
    if (condition == nullptr) return;
    waitSet.detach_condition(*condition);
    reader->delete_readcondition(condition);
  }
  TurnCondition(const TurnCondition&) = delete;
  TurnCondition& operator=(const TurnCondition&) = delete;

  fdds::DataReader* reader;
  fdds::WaitSet& waitSet;
  fdds::ReadCondition* condition;
};

Time nowAsTicks() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  Time t;
  t.seconds = static_cast<uint32_t>(ticks / 10000000);
  t.nanoseconds = static_cast<uint32_t>((ticks % 10000000) * 100);
  return t;
}

template <class Status, class Entity>
bool matched(Entity* entity, fdds::StatusMask mask, std::chrono::seconds limit) {
  Status status;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if constexpr (std::is_same_v<Status, fdds::SubscriptionMatchedStatus>) {
      entity->get_subscription_matched_status(status);
    } else {
      entity->get_publication_matched_status(status);
    }
    // Matched before the wait began: the status change may have been read.
    if (status.current_count > 0) return true;
    fdds::StatusCondition& condition = entity->get_statuscondition();
    condition.set_enabled_statuses(mask);
    fdds::WaitSet waitSet;
    waitSet.attach_condition(condition);
    fdds::ConditionSeq active;
    const bool ok = waitSet.wait(active, Duration_t(static_cast<int32_t>(limit.count()), 0)) == ReturnCode_t::RETCODE_OK;
    waitSet.detach_condition(condition);
    if (ok) return true;
  }
  return false;
}

}  // namespace

void DDSClientManager::wait_for_matches(fdds::DataReader* reader, fdds::DataWriter* writer) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  if (reader != nullptr)
    matched<fdds::SubscriptionMatchedStatus>(reader, fdds::StatusMask::subscription_matched(), std::chrono::seconds(4));
  if (writer != nullptr)
    matched<fdds::PublicationMatchedStatus>(writer, fdds::StatusMask::publication_matched(), std::chrono::seconds(8));
}

std::string DDSClientManager::ownNodeId() const {
  return networkInterface.empty() ? localAddress : networkInterface;
}

void DDSClientManager::resetNodes(const std::deque<std::string>& addressList) {
  fdds::DomainParticipant* p = participant->participant;
  const std::string own = ownNodeId();
  DDSMessageTopic messages(p, own);
  const auto writer = MessageDataWriter::narrow(messages.writer);
  const auto reader = MessageDataReader::narrow(messages.reader);
  if (!writer || !reader) throw DDSException("the reset topic could not be set up", error_codes::internalError);

  p->assert_liveliness();
  wait_for_matches(messages.reader, messages.writer);
  p->assert_liveliness();

  fdds::WaitSet waitSet;
  Message command;
  command.sourceLogicalNodeID = own;
  command.messageBody = "COMMAND_QTL_RESET";
  command.myReferenceNumber = 0;
  command.yourReferenceNumber = 0;
  command.fragmentNumber = 1;
  command.moreFragments = false;
  std::vector<Message> replies;
  for (const auto& address : addressList) {
    TurnCondition turn(messages.reader, waitSet);
    if (turn.condition == nullptr) throw DDSException("the reset topic could not be set up", error_codes::internalError);
    // Answers that came after an earlier turn ended belong to nobody.
    replies.clear();
    reader.take(replies);
    command.time = nowAsTicks();
    command.targetLogicalNodeID = address;
    if (!writer.write(command))
      throw DDSException("the reset command to " + address + " could not be sent", error_codes::internalError);
    waitSet.attach_condition(*turn.condition);
    const auto deadline = platform::Deadline::after(handshakeTimeout);
    bool answered = false;
    while (!answered) {
      const auto left = deadline.remaining();
      if (left <= platform::Deadline::Clock::duration::zero()) break;
      fdds::ConditionSeq active;
      if (waitSet.wait(active, ddsDuration(left)) != ReturnCode_t::RETCODE_OK) break;
      replies.clear();
      reader.take(replies);
      for (const auto& reply : replies) {
        // A reply counts for the node that sent it only.
        if (!reply.sourceLogicalNodeID.empty() && reply.sourceLogicalNodeID != address) continue;
        if (reply.messageBody == "REPLY_SUCCESS") {
          if (!answered) {
            bool known = false;
            for (const auto& h : readyHosts) known = known || h == address;
            if (!known) readyHosts.push_back(address);
          }
          answered = true;
        } else if (reply.messageBody == "REPLY_FAILURE") {
          throw DDSException("DDS Setup on " + address + " failed");
        } else {
          throw DDSException("Recieved unexpected response from " + address + ": " + reply.messageBody);
        }
      }
    }
  }
  handshakeDone = true;
  wait_for_matches(configTopic->reader, configTopic->writer);
}
