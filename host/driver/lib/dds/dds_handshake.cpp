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

// The handshake's entities, deleted on every way out (conditions first, as
// Fast DDS requires), so a later handshake can make them again.
struct HandshakeEntities {
  explicit HandshakeEntities(fdds::DomainParticipant* p) : participant(p) {}
  ~HandshakeEntities() {
    // A condition is still set here only when a turn ended by an exception. It has to go before
    // its reader, which is deleted with the subscriber below.
    if (condition != nullptr) {
      waitSet.detach_condition(*condition);
      reader->delete_readcondition(condition);
    }
    if (publisher != nullptr) {
      publisher->delete_contained_entities();
      participant->delete_publisher(publisher);
    }
    if (subscriber != nullptr) {
      subscriber->delete_contained_entities();
      participant->delete_subscriber(subscriber);
    }
    // The order matters: the reader above uses the filtered topic, and that uses the plain topic.
    // Fast DDS refuses to delete a topic still in use.
    if (filtered != nullptr) participant->delete_contentfilteredtopic(filtered);
    if (topic != nullptr) participant->delete_topic(topic);
  }
  HandshakeEntities(const HandshakeEntities&) = delete;
  HandshakeEntities& operator=(const HandshakeEntities&) = delete;

  fdds::DomainParticipant* participant;
  fdds::Publisher* publisher = nullptr;
  fdds::Subscriber* subscriber = nullptr;
  fdds::Topic* topic = nullptr;
  fdds::ContentFilteredTopic* filtered = nullptr;
  fdds::DataWriter* writer = nullptr;
  fdds::DataReader* reader = nullptr;
  fdds::ReadCondition* condition = nullptr;
  fdds::WaitSet waitSet;
};

// The wall clock cut down to steps of 100 ns. For 5.00000015 s there are 50000001 ticks, which
// give 5 seconds and 100 nanoseconds.
Time nowAsTicks() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  Time t;
  t.seconds = static_cast<uint32_t>(ticks / 10000000);
  t.nanoseconds = static_cast<uint32_t>((ticks % 10000000) * 100);
  return t;
}

// Waits at most twice for the limit, looking at the current count before each wait. The status
// type selects the reader's or the writer's query at compile time, since each entity has only one
// of them.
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
    // The entities are created with all statuses enabled, so without this mask an unrelated event
    // could end the wait.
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

// Gives discovery time, but guarantees no match: the results are dropped and the caller goes on
// either way. The longest stay is about 26 s, made of 2 s of sleep, two waits of 4 s for the
// reader and two of 8 s for the writer.
void DDSClientManager::wait_for_matches(fdds::DataReader* reader, fdds::DataWriter* writer) {
  std::this_thread::sleep_for(std::chrono::seconds(2));
  if (reader != nullptr)
    matched<fdds::SubscriptionMatchedStatus>(reader, fdds::StatusMask::subscription_matched(), std::chrono::seconds(4));
  if (writer != nullptr)
    matched<fdds::PublicationMatchedStatus>(writer, fdds::StatusMask::publication_matched(), std::chrono::seconds(8));
}

// This text is both the sender name in the reset command and the pattern of the reply filter, so
// replies must be addressed to exactly what is returned here.
std::string DDSClientManager::ownNodeId() const {
  return networkInterface.empty() ? localAddress : networkInterface;
}

// Asks the addresses one after another. A silent address is skipped without an error, while a
// failure reply or an unknown reply ends the whole handshake with an exception.
void DDSClientManager::resetNodes(const std::deque<std::string>& addressList) {
  fdds::DomainParticipant* p = participant->participant;
  const std::string own = ownNodeId();
  HandshakeEntities e(p);
  fdds::TypeSupport(new MessageTypeSupportImpl()).register_type(p);
  e.publisher = p->create_publisher(fdds::PUBLISHER_QOS_DEFAULT, nullptr, fdds::StatusMask::all());
  e.subscriber = p->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT, nullptr, fdds::StatusMask::all());
  fdds::TopicQos topicQos = p->get_default_topic_qos();
  ddsqos::configure(topicQos);
  e.topic = p->create_topic("Message", "Message", topicQos, nullptr, fdds::StatusMask::all());
  // The expression and the filter class must be ones that ContentFilterFactory accepts. The quotes
  // around the own id are removed there.
  if (e.topic != nullptr)
    e.filtered = p->create_contentfilteredtopic("FilteredMessage", e.topic, "targetLogicalNodeID LIKE %0",
                                                {"'" + own + "'"}, kContentFilterClass);
  if (e.publisher != nullptr && e.topic != nullptr) {
    fdds::DataWriterQos writerQos = e.publisher->get_default_datawriter_qos();
    // The topic's settings are copied first, so that the writer's own configuration has the last
    // word.
    e.publisher->copy_from_topic_qos(writerQos, topicQos);
    ddsqos::configure(writerQos);
    e.writer = e.publisher->create_datawriter(e.topic, writerQos, nullptr, fdds::StatusMask::all());
  }
  if (e.subscriber != nullptr && e.filtered != nullptr) {
    fdds::DataReaderQos readerQos = e.subscriber->get_default_datareader_qos();
    // With false, the reader keeps its default reliability, normally best effort, which can still
    // match a reliable writer.
    ddsqos::configure(readerQos, false);
    e.reader = e.subscriber->create_datareader(e.filtered, readerQos, nullptr, fdds::StatusMask::all());
  }
  const auto writer = MessageDataWriter::narrow(e.writer);
  const auto reader = MessageDataReader::narrow(e.reader);
  // The steps above are skipped when an entity they need is null, so the setup is judged once,
  // here. What was already made is deleted by the destructor of e.
  if (!writer || !reader) throw DDSException("the reset topic could not be set up", error_codes::internalError);

  p->assert_liveliness();
  wait_for_matches(e.reader, e.writer);
  p->assert_liveliness();

  Message command;
  command.sourceLogicalNodeID = own;
  command.messageBody = "COMMAND_QTL_RESET";
  command.myReferenceNumber = 0;
  command.yourReferenceNumber = 0;
  command.fragmentNumber = 1;
  command.moreFragments = false;
  std::vector<Message> replies;
  for (const auto& address : addressList) {
    e.condition = e.reader->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                                 fdds::ANY_INSTANCE_STATE);
    if (e.condition == nullptr) throw DDSException("the reset topic could not be set up", error_codes::internalError);
    // Answers that came after an earlier turn ended belong to nobody.
    replies.clear();
    // Emptied before the command is written, so that what is taken afterwards arrived during this
    // turn.
    reader.take(replies);
    command.time = nowAsTicks();
    command.targetLogicalNodeID = address;
    if (!writer.write(command))
      throw DDSException("the reset command to " + address + " could not be sent", error_codes::internalError);
    // Attaching after the write loses nothing: the condition reflects the unread samples in the
    // reader, so a reply that is already there ends the wait at once.
    e.waitSet.attach_condition(*e.condition);
    // One deadline covers the whole turn. Replies from other nodes wake the loop but do not extend
    // it, because each wait gets only the time left.
    const auto deadline = platform::Deadline::after(handshakeTimeout);
    bool answered = false;
    while (!answered) {
      const auto left = deadline.remaining();
      if (left <= platform::Deadline::Clock::duration::zero()) break;
      fdds::ConditionSeq active;
      if (e.waitSet.wait(active, ddsDuration(left)) != ReturnCode_t::RETCODE_OK) break;
      replies.clear();
      reader.take(replies);
      for (const auto& reply : replies) {
        // A reply counts for the node that sent it only.
        if (!reply.sourceLogicalNodeID.empty() && reply.sourceLogicalNodeID != address) continue;
        if (reply.messageBody == "REPLY_SUCCESS") {
          // Two success replies in one batch count once. The search below also keeps the host list
          // free of duplicates when an address is repeated or an earlier handshake already added
          // it.
          if (!answered) {
            bool known = false;
            for (const auto& h : readyHosts) known = known || h == address;
            if (!known) readyHosts.push_back(address);
          }
          answered = true;
        } else if (reply.messageBody == "REPLY_FAILURE") {
          // Thrown without a code, so discoverCards reports it as the internal error.
          throw DDSException("DDS Setup on " + address + " failed");
        } else {
          throw DDSException("Recieved unexpected response from " + address + ": " + reply.messageBody);
        }
      }
    }
    e.waitSet.detach_condition(*e.condition);
    e.reader->delete_readcondition(e.condition);
    // Cleared so that the destructor does not delete the condition a second time.
    e.condition = nullptr;
  }
  // Reached only when every address was asked and no exception was thrown, even if some gave no
  // answer.
  handshakeDone = true;
  // configTopic must exist by now, as it is used without a check.
  wait_for_matches(configTopic->reader, configTopic->writer);
}
