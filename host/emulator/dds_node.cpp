/*
 * Answers reset commands and configuration requests for all served hosts from one thread, which
 * waits for samples, the stop condition or the next delayed reply. A sample is matched to its host
 * in hosts_, and the reply, shaped by the host's faults, is written at once or queued in pending_.
 * Configuration values come from turning each path into an HTTP request to the host's PqmHost.
 * Callers change hosts_ under mutex_; the handlers copy what they need under that lock and reply
 * without it. The thread uses the readers, writers and pending_ without a lock, so stop() joins it
 * before teardown() deletes them.
 */
#include "emulator/dds_node.h"

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastrtps/types/TypeObject.h>
#include <fastrtps/types/TypeObjectFactory.h>

#include <stdexcept>

#include "zelm/zelm_decoder.h"
#include "dds/configuration_value.h"
#include "dds/dds_participant.h"
#include "dds/dds_qos.h"
#include "dds/idl_descriptions.h"
#include "dds/type_support.h"
#include "dds/typed_endpoints.h"

namespace fdds = eprosima::fastdds::dds;
using eprosima::fastrtps::Duration_t;
using eprosima::fastrtps::types::ReturnCode_t;

namespace emulator {

namespace {

bool beginsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

ConfigurationValue errorValue(int32_t code, std::string message) {
  ConfigurationValue v;
  v.errorValue(Error{code, std::move(message)});
  return v;
}

// Arrays as the sequences a node sends; everything else as its own kind.
ConfigurationValue nodeValue(const zelm::Object& value) {
  // An array's elements are joined in order, so an empty array becomes a sequence with empty text.
  if (value.type() != zelm::Object::ARRAY) return to_configuration_value(value);
  std::string text;
  for (unsigned i = 0; i < value.size(); ++i) {
    if (i > 0) text += ",";
    text += object_to_text(value.at(i));
  }
  ConfigurationValue v;
  v.sequenceValue(text);
  return v;
}

// A type support that announces a description of its type in discovery:
// the module's structure marked appendable (another form, and so another
// identifier, than the driver's), with its type information. What it sends
// and reads is the type support's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class T>
class DescribedTypeSupport : public TopicTypeSupport<T> {
public:
  // Looks up both registered descriptions under the type's name, which must be there before this
  // is built. If one is absent the exception leaves start() with the participant already made;
  // stop() or the destructor then releases it.
  DescribedTypeSupport() {
    namespace xt = eprosima::fastrtps::types;
    xt::TypeObjectFactory* factory = xt::TypeObjectFactory::get_instance();
    const xt::TypeObject* completeFound = factory->get_type_object(this->getName(), true);
    const xt::TypeObject* minimalFound = factory->get_type_object(this->getName(), false);
    if (completeFound == nullptr || minimalFound == nullptr) {
      throw std::runtime_error(std::string("no description of ") + this->getName() + " to announce");
    }
    // The factory is shared by the whole process and its descriptions are const, so the flag is
    // set on copies. It has to be set before the identifiers and serialized sizes are taken below,
    // as these must describe what is announced.
    xt::TypeObject complete = *completeFound;
    complete.complete().struct_type().struct_flags().IS_APPENDABLE(true);
    xt::TypeObject minimal = *minimalFound;
    minimal.minimal().struct_type().struct_flags().IS_APPENDABLE(true);
    const xt::TypeIdentifier completeId = idl::identifierOf(complete);
    const xt::TypeIdentifier minimalId = idl::identifierOf(minimal);
    xt::TypeInformation info;
    info.complete().typeid_with_size().type_id(completeId);
    info.complete().typeid_with_size().typeobject_serialized_size(
        static_cast<std::uint32_t>(xt::TypeObject::getCdrSerializedSize(complete)));
    info.minimal().typeid_with_size().type_id(minimalId);
    info.minimal().typeid_with_size().typeobject_serialized_size(
        static_cast<std::uint32_t>(xt::TypeObject::getCdrSerializedSize(minimal)));
    this->type_identifier(fdds::TypeIdV1(completeId));
    this->type_object(fdds::TypeObjectV1(complete));
    this->type_information(fdds::xtypes::TypeInformation(info));
  }
};
#pragma GCC diagnostic pop

// A listing entry without its trailing "/".
zelm::Object withoutSlashes(const zelm::Object& listing) {
  zelm::Object out;
  out.resize(0);
  for (const auto& entry : listing.elements()) {
    std::string name = entry.asString();
    // Drops one slash at most: "a/" becomes "a", while "a" and an empty entry stay as they are.
    if (!name.empty() && name.back() == '/') name.pop_back();
    out.element(out.size()) = zelm::Object(name);
  }
  return out;
}

}  // namespace

DdsNode::DdsNode(int32_t domainId, std::string interfaceAddress, bool describeTypes)
    : domain_(domainId), interface_(std::move(interfaceAddress)), describeTypes_(describeTypes) {}

DdsNode::~DdsNode() { stop(); }

void DdsNode::addHost(const std::string& address, PqmHost& cards) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Creates the entry or updates it, so this, setHandshake() and setFaults() may come in any
  // order. An entry that has only faults keeps a null `cards`, and the handlers ignore its address
  // until a host is added.
  hosts_[address].cards = &cards;
}

void DdsNode::setHandshake(const std::string& address, DdsHandshakeFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  hosts_[address].handshake = std::move(fault);
}

void DdsNode::setFaults(const std::string& address, DdsRequestFaults faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts from the next request handled. A reply already waiting in pending_ keeps the faults it
  // was built with.
  hosts_[address].faults = std::move(faults);
}

int DdsNode::commandsSeen(const std::string& address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = hosts_.find(address);
  return it == hosts_.end() ? 0 : it->second.commands;
}

int DdsNode::requestsSeen(const std::string& address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = hosts_.find(address);
  return it == hosts_.end() ? 0 : it->second.requests;
}

// Gives 0 for an unknown address and also for a host that has had no request yet; requestsSeen()
// tells a first request numbered 0 from none.
uint32_t DdsNode::lastSequence(const std::string& address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = hosts_.find(address);
  return it == hosts_.end() ? 0 : it->second.lastSequence;
}

void DdsNode::start() {
  if (running_) return;
  participant_ = fdds::DomainParticipantFactory::get_instance()->create_participant(
      domain_, ddsParticipantQos("ohmlane-emulator", interface_));
  if (participant_ == nullptr) throw std::runtime_error("the DDS node's participant could not be made");
  // The participant keeps this pointer, so filters_ must live until teardown() has deleted the
  // participant.
  participant_->register_content_filter_factory(kContentFilterClass, &filters_);
  if (describeTypes_) {
    // Each TypeSupport takes ownership of the object it is given. Both branches register under the
    // type's own name, which has to equal the type name passed to create_topic() below, or no
    // topic is made.
    fdds::TypeSupport(new DescribedTypeSupport<Message>()).register_type(participant_);
    fdds::TypeSupport(new DescribedTypeSupport<QTLConfiguration>()).register_type(participant_);
  } else {
    fdds::TypeSupport(new MessageTypeSupportImpl()).register_type(participant_);
    fdds::TypeSupport(new QTLConfigurationTypeSupportImpl()).register_type(participant_);
  }
  fdds::TopicQos topicQos = participant_->get_default_topic_qos();
  ddsqos::configure(topicQos);
  fdds::Topic* message = participant_->create_topic("Message", "Message", topicQos);
  fdds::Topic* configuration = participant_->create_topic("QTLConfiguration", "QTLConfiguration", topicQos);
  fdds::Publisher* pub = participant_->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
  fdds::Subscriber* sub = participant_->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
  if (message == nullptr || configuration == nullptr || pub == nullptr || sub == nullptr) {
    teardown();
    throw std::runtime_error("the DDS node's topics could not be made");
  }
  fdds::DataWriterQos wq = pub->get_default_datawriter_qos();
  ddsqos::configure(wq);
  fdds::DataReaderQos rq = sub->get_default_datareader_qos();
  ddsqos::configure(rq);
  messageWriter_ = pub->create_datawriter(message, wq);
  replyWriter_ = pub->create_datawriter(configuration, wq);
  commandReader_ = sub->create_datareader(message, rq);
  requestReader_ = sub->create_datareader(configuration, rq);
  if (messageWriter_ == nullptr || replyWriter_ == nullptr || commandReader_ == nullptr || requestReader_ == nullptr) {
    teardown();
    throw std::runtime_error("the DDS node's endpoints could not be made");
  }
  // A condition holds while its reader has unread samples. The handlers take the samples, which
  // clears it; if they left them unread, the wait in run() would return at once every time.
  commandCondition_ = commandReader_->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                                           fdds::ANY_INSTANCE_STATE);
  requestCondition_ = requestReader_->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                                           fdds::ANY_INSTANCE_STATE);
  waitSet_.attach_condition(*commandCondition_);
  waitSet_.attach_condition(*requestCondition_);
  waitSet_.attach_condition(stop_);
  // An earlier stop() left the trigger set, and without this reset the thread of a second start()
  // would return from its first round.
  stop_.set_trigger_value(false);
  // Must be in place before the thread starts, as onRequests() reads raw_ without a lock.
  raw_ = std::make_unique<DdsRawWriter>(domain_, interface_);
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void DdsNode::stop() {
  if (running_) {
    // Wakes the wait at once; otherwise the join could last until the wait's time limit.
    stop_.set_trigger_value(true);
    thread_.join();
    running_ = false;
  }
  // Runs even if the thread never started, which releases what a start() that threw partway has
  // left behind.
  teardown();
}

void DdsNode::teardown() {
  raw_.reset();
  // Makes a repeated call harmless, as when stop() is followed by the destructor.
  if (participant_ == nullptr) return;
  // The wait set outlives the participant and serves a later start(), so each condition is
  // detached before its reader deletes it; the wait set would otherwise hold a dangling pointer.
  if (commandCondition_ != nullptr) {
    waitSet_.detach_condition(*commandCondition_);
    commandReader_->delete_readcondition(commandCondition_);
    commandCondition_ = nullptr;
  }
  if (requestCondition_ != nullptr) {
    waitSet_.detach_condition(*requestCondition_);
    requestReader_->delete_readcondition(requestCondition_);
    requestCondition_ = nullptr;
  }
  waitSet_.detach_condition(stop_);
  // A participant that still contains entities is refused by delete_participant(), so topics,
  // endpoints, publisher and subscriber go first.
  participant_->delete_contained_entities();
  fdds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
  participant_ = nullptr;
  commandReader_ = requestReader_ = nullptr;
  messageWriter_ = replyWriter_ = nullptr;
}

// Called only from the node's thread, by way of the handlers, so pending_ needs no lock. A reply
// without delay goes out here and can overtake an earlier one that is still waiting.
void DdsNode::later(int delayMs, std::function<void()> send) {
  if (delayMs <= 0) {
    send();
    return;
  }
  pending_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(send)});
}

void DdsNode::run() {
  for (;;) {
    // Until the next delayed reply is due, and at least once a second.
    std::chrono::nanoseconds limit = std::chrono::seconds(1);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& p : pending_)
      limit = std::min(limit, std::chrono::duration_cast<std::chrono::nanoseconds>(p.due - now));
    // An overdue reply makes the difference negative, and its remainder would turn into a huge
    // unsigned nanosecond count below. Zero makes the wait a mere poll.
    if (limit.count() < 0) limit = std::chrono::nanoseconds(0);
    fdds::ConditionSeq active;
    // A reply due in 300 ms gives 0 s and 300000000 ns. Neither the result nor `active` is looked
    // at: after a timeout or a wake alike, both readers are tried.
    waitSet_.wait(active, Duration_t(static_cast<int32_t>(limit.count() / 1000000000),
                                     static_cast<uint32_t>(limit.count() % 1000000000)));
    if (stop_.get_trigger_value()) return;
    onCommands();
    onRequests();
    // Read again after the handlers, so a delay that ran out while they worked is served in this
    // round.
    const auto after = std::chrono::steady_clock::now();
    // Ripe replies leave pending_ before any is sent, so sending never runs while that vector is
    // being walked. Those ripe in the same round go out in the order they were queued, not by due
    // time.
    std::vector<Pending> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->due <= after) {
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& p : due) p.send();
  }
}

void DdsNode::onCommands() {
  std::vector<Message> commands;
  MessageDataReader::narrow(commandReader_).take(commands);
  const auto writer = MessageDataWriter::narrow(messageWriter_);
  for (const auto& command : commands) {
    // The node's replies travel on this same topic, so anything but a reset command is passed over
    // here.
    if (command.messageBody != "COMMAND_QTL_RESET") continue;
    DdsHandshakeFault fault;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = hosts_.find(command.targetLogicalNodeID);
      if (it == hosts_.end() || it->second.cards == nullptr) continue;
      // Counted before the fault is looked at, so a command that a silent host leaves unanswered
      // still shows in commandsSeen().
      ++it->second.commands;
      fault = it->second.handshake;
    }
    if (fault.mode == DdsHandshakeFault::Silent) continue;
    Message reply;
    // The ids swap places: a command from A to B is answered from B to A, unless the fault names
    // another source.
    reply.targetLogicalNodeID = command.sourceLogicalNodeID;
    reply.sourceLogicalNodeID = fault.source.empty() ? static_cast<const std::string&>(command.targetLogicalNodeID) : fault.source;
    // Twice also ends up at "REPLY_SUCCESS"; it differs from Success only in the number of copies.
    reply.messageBody = fault.mode == DdsHandshakeFault::Failure ? "REPLY_FAILURE"
                        : fault.mode == DdsHandshakeFault::Body  ? fault.body
                                                                 : "REPLY_SUCCESS";
    reply.yourReferenceNumber = command.myReferenceNumber;
    reply.time = command.time;
    reply.fragmentNumber = 1;
    const int copies = fault.mode == DdsHandshakeFault::Twice ? 2 : 1;
    // Everything is captured by value, as a delayed send runs after this loop's variables are
    // gone.
    later(fault.delayMs, [writer, reply, copies] {
      for (int i = 0; i < copies; ++i) writer.write(reply);
    });
  }
}

std::vector<ConfigurationValue> DdsNode::answer(const std::string& host, PqmHost& cards,
                                                const QTLConfiguration& request) {
  // No values, or a single one of the Get kind, make a read; any other request is a write to each
  // of its paths.
  const bool isRead = request.values.empty() ||
                      (request.values.size() == 1 && request.values.front()._d() == ConfigurationTypeGet);
  std::vector<ConfigurationValue> out;
  const std::string own = host + "/";
  for (std::size_t k = 0; k < request.path.size(); ++k) {
    const std::string& path = request.path[k];
    // A path outside this host adds nothing to the result, so there can be fewer values than paths
    // and a value's position need not be its path's.
    if (!beginsWith(path, own)) continue;
    HttpRequest http;
    // Cuts only the host and keeps the slash: for host "h", "h/card/a" becomes "/card/a".
    http.path = path.substr(host.size());
    // "/card/" keeps the HTTP form (entries ending in "/") for the session
    // core's platform lookup; the other listing forms are the node's own.
    const bool listing = http.path == "/card";
    bool cardListing = false;
    if (!listing && beginsWith(http.path, "/card/")) {
      // Tells a card itself from something below it. "/card/a" has no further slash, counts as a
      // listing and is asked for as "/card/a/"; "/card/a/" counts too; "/card/a/x" does not, as
      // text follows the slash.
      const std::string rest = http.path.substr(6);
      const auto slash = rest.find('/');
      cardListing = slash == std::string::npos || slash + 1 == rest.size();
      if (slash == std::string::npos) http.path += "/";
    }
    http.target = http.path;
    if (isRead) {
      http.method = "GET";
    } else {
      // A single value goes to every path. Otherwise values pair with paths by position, and
      // surplus paths take the last: three paths with values v0, v1 get v0, v1, v1. The position
      // counts skipped paths too. back() is valid, as a request without values is a read.
      const ConfigurationValue& given = request.values.size() == 1 ? request.values.front()
                                        : k < request.values.size() ? request.values[k]
                                                                    : request.values.back();
      zelm::Object value;
      try {
        value = from_configuration_value(given);
      } catch (const std::exception& e) {
        // A value that can't be converted costs only its own path an error; the remaining paths
        // are still carried out.
        out.push_back(errorValue(400, e.what()));
        continue;
      }
      http.method = "PUT";
      http.headers["content-type"] = "application/zelm";
      http.body = zelmBody(value);
    }
    const HttpReply reply = cards.handle(http);
    if (reply.status != 200) {
      out.push_back(errorValue(reply.status, reply.body.empty() ? "request failed" : reply.body));
      continue;
    }
    // Success without a body, as a write may give, adds no value to the reply.
    if (reply.body.empty()) continue;
    zelm::Object value;
    if (!zelm::decode(reply.body, value)) {
      out.push_back(errorValue(500, "malformed value"));
      continue;
    }
    if (listing || cardListing) value = withoutSlashes(value);
    out.push_back(nodeValue(value));
  }
  return out;
}

void DdsNode::onRequests() {
  std::vector<QTLConfiguration> requests;
  QTLConfigurationDataReader::narrow(requestReader_).take(requests);
  const auto writer = QTLConfigurationDataWriter::narrow(replyWriter_);
  for (const auto& request : requests) {
    // Responses share the topic with requests, so the type must be checked or replies would be
    // taken for requests.
    if (request.type != QTLConfigurationRequest) continue;
    DdsRequestFaults faults;
    PqmHost* cards = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = hosts_.find(request.hosts);
      if (it == hosts_.end() || it->second.cards == nullptr) continue;
      ++it->second.requests;
      it->second.lastSequence = request.sequenceNum;
      faults = it->second.faults;
      // The pointer is used after the lock is released, which relies on the PqmHost outliving the
      // node. Setters and counters thus aren't held up while the request is carried out.
      cards = it->second.cards;
    }
    if (faults.silent) continue;
    QTLConfiguration reply;
    reply.hosts = request.hosts;
    reply.sequenceNum = request.sequenceNum;
    reply.type = QTLConfigurationResponse;
    // A set error wins over noValues. In both cases answer() isn't called, so a write in the
    // request leaves the card state untouched.
    if (faults.error) {
      ConfigurationValue v;
      v.errorValue(*faults.error);
      reply.values.push_back(v);
    } else if (!faults.noValues) {
      reply.values = answer(request.hosts, *cards, request);
    }
    if (faults.twoValues) {
      // A vector can't insert a range of itself, hence the copy. Values a, b become a, b, a, b; an
      // oversize value is added afterwards and so isn't doubled.
      const auto copy = reply.values;
      reply.values.insert(reply.values.end(), copy.begin(), copy.end());
    }
    if (faults.oversize > 0) {
      ConfigurationValue big;
      big.stringValue(std::string(faults.oversize, 'x'));
      reply.values.push_back(big);
    }
    // Sending order is foreign, stale, the reply, its duplicate. The first two are copied before
    // wrongSequence alters the reply: for request 7 they carry 7 and 6, while the reply and its
    // duplicate carry 8.
    std::vector<QTLConfiguration> samples;
    if (!faults.foreignHost.empty()) {
      QTLConfiguration foreign = reply;
      foreign.hosts = faults.foreignHost;
      samples.push_back(foreign);
    }
    if (faults.staleFirst) {
      QTLConfiguration stale = reply;
      stale.sequenceNum = request.sequenceNum - 1;
      stale.values.assign(1, nodeValue(zelm::Object(std::string("stale"))));
      samples.push_back(stale);
    }
    if (faults.wrongSequence) reply.sequenceNum = request.sequenceNum + 1;
    samples.push_back(reply);
    if (faults.duplicate) samples.push_back(reply);
    // Stays null unless a raw sample is wanted. The pointer remains good for a delayed send, as
    // raw_ is reset only after the thread has been joined.
    DdsRawWriter* raw = faults.malformedFirst || faults.longHostsFirst ? raw_.get() : nullptr;
    const bool cut = faults.malformedFirst;
    const bool longHosts = faults.longHostsFirst;
    later(faults.delayMs, [this, writer, samples, raw, cut, longHosts] {
      // back() is the reply or its duplicate, never the foreign or stale sample. Raw samples go
      // out ahead of the regular ones, and only those the raw writer reports as sent are counted,
      // atomically since malformedSent() reads without the lock.
      if (raw != nullptr && cut && raw->writeTruncated(samples.back(), 3)) malformedSent_.fetch_add(1);
      if (raw != nullptr && longHosts && raw->writeLongHosts(samples.back(), 300)) malformedSent_.fetch_add(1);
      for (const auto& s : samples) writer.write(s);
    });
  }
}

}  // namespace emulator
