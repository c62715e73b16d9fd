/*
 * Publishes prepared octets on the DDS topic "QTLConfiguration" through a topic type whose
 * serializer copies bytes unchanged. The constructor builds participant, type, topic, publisher
 * and writer in that order, and writer_ stays null when one of them cannot be made. Both write
 * methods first go through matched(), which turns a null writer or a missing reader into false.
 * They then take the key from the regular type support, fill a RawSample and hand it to the
 * writer.
 */
#include "emulator/dds_raw_writer.h"

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <chrono>
#include <cstring>
#include <thread>

#include "dds/dds_participant.h"
#include "dds/dds_qos.h"
#include "dds/type_support.h"

namespace fdds = eprosima::fastdds::dds;

namespace emulator {

namespace {

// The key travels beside the octets so that getKey() can still name the instance when the octets
// are cut short or do not parse.
struct RawSample {
  std::vector<unsigned char> octets;  // encapsulation header included
  eprosima::fastrtps::rtps::InstanceHandle_t key;
};

// Sends the octets as they are; never receives.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RawType final : public fdds::TopicDataType {
public:
  RawType() {
    setName("QTLConfiguration");
    m_typeSize = 4096;
    m_isGetKeyDefined = true;
    auto_fill_type_object(false);
    auto_fill_type_information(false);
  }
  bool serialize(void* data, eprosima::fastrtps::rtps::SerializedPayload_t* payload) override {
    const auto& raw = *static_cast<RawSample*>(data);
    // The first four octets are the encapsulation header, so a shorter sample has no byte order to
    // read below. The upper bound keeps memcpy inside the payload buffer.
    if (raw.octets.size() < 4 || raw.octets.size() > payload->max_size) return false;
    std::memcpy(payload->data, raw.octets.data(), raw.octets.size());
    payload->length = static_cast<uint32_t>(raw.octets.size());
    // The second header octet tells the byte order, 1 meaning little-endian. This only labels the
    // payload; no bytes are swapped.
    payload->encapsulation = raw.octets[1] == 1 ? CDR_LE : CDR_BE;
    return true;
  }
  bool deserialize(eprosima::fastrtps::rtps::SerializedPayload_t*, void*) override { return false; }
  std::function<uint32_t()> getSerializedSizeProvider(void* data) override {
    return [data] { return static_cast<uint32_t>(static_cast<RawSample*>(data)->octets.size()); };
  }
  void* createData() override { return new RawSample(); }
  void deleteData(void* data) override { delete static_cast<RawSample*>(data); }
  bool getKey(void* data, eprosima::fastrtps::rtps::InstanceHandle_t* handle, bool) override {
    *handle = static_cast<RawSample*>(data)->key;
    return true;
  }
};
#pragma GCC diagnostic pop

}  // namespace

DdsRawWriter::DdsRawWriter(int32_t domainId, const std::string& interfaceAddress) {
  participant_ = fdds::DomainParticipantFactory::get_instance()->create_participant(
      domainId, ddsParticipantQos("ohmlane-emulator-raw", interfaceAddress));
  if (participant_ == nullptr) return;
  // TypeSupport takes ownership of the RawType and the participant shares it after registration,
  // so the temporary may go. The type has to be registered before create_topic() looks it up by
  // name.
  fdds::TypeSupport(new RawType()).register_type(participant_);
  fdds::TopicQos tq = participant_->get_default_topic_qos();
  ddsqos::configure(tq);
  fdds::Topic* topic = participant_->create_topic("QTLConfiguration", "QTLConfiguration", tq);
  fdds::Publisher* pub = participant_->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
  if (topic == nullptr || pub == nullptr) return;
  fdds::DataWriterQos wq = pub->get_default_datawriter_qos();
  ddsqos::configure(wq);
  writer_ = pub->create_datawriter(topic, wq);
}

DdsRawWriter::~DdsRawWriter() {
  if (participant_ == nullptr) return;
  // Fast DDS refuses to delete a participant that still contains entities, so the contents go
  // first.
  participant_->delete_contained_entities();
  fdds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
}

// Polls every 10 ms. The count is read before the deadline is checked, so a writer that is already
// matched returns at once.
bool DdsRawWriter::matched() const {
  if (writer_ == nullptr) return false;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    eprosima::fastdds::dds::PublicationMatchedStatus status;
    writer_->get_publication_matched_status(status);
    if (status.current_count > 0) return true;
    if (std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool DdsRawWriter::writeLongHosts(const QTLConfiguration& sample, std::size_t length) {
  if (!matched()) return false;
  RawSample raw;
  QTLConfigurationTypeSupportImpl support;
  QTLConfiguration copy = sample;
  support.getKey(&copy, &raw.key);
  // Appends v with its low octet first, after padding to a multiple of four. Padding from the
  // start of octets equals padding from the body, because the header is itself four octets.
  auto u32 = [&raw](uint32_t v) {
    while (raw.octets.size() % 4 != 0) raw.octets.push_back(0);
    for (int i = 0; i < 4; ++i) raw.octets.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  raw.octets = {0x00, 0x01, 0x00, 0x00};  // little-endian CDR
  const std::size_t body = raw.octets.size();
  auto align = [&raw, body] {
    while ((raw.octets.size() - body) % 4 != 0) raw.octets.push_back(0);
  };
  align();
  // A CDR string count includes the terminating zero. With length 300 the count is 301, the body
  // then holds 4 + 301 = 305 octets, and align() adds 3 to reach 308.
  u32(static_cast<uint32_t>(length + 1));
  raw.octets.insert(raw.octets.end(), length, 'h');
  raw.octets.push_back(0);
  align();
  u32(0);  // targets
  u32(0);  // path
  u32(0);  // values
  u32(sample.sequenceNum);
  u32(QTLConfigurationResponse);
  return writer_->write(&raw);
}

bool DdsRawWriter::writeTruncated(const QTLConfiguration& sample, std::size_t cut) {
  if (!matched()) return false;
  QTLConfigurationTypeSupportImpl support;
  QTLConfiguration copy = sample;
  eprosima::fastrtps::rtps::SerializedPayload_t payload(support.getSerializedSizeProvider(&copy)() + 8);
  if (!support.serialize(&copy, &payload)) return false;
  RawSample raw;
  support.getKey(&copy, &raw.key);
  raw.octets.assign(payload.data, payload.data + payload.length);
  // The four header octets survive any cut, since serialize() refuses less: 40 octets with cut 10
  // leave 30, but 12 with cut 8 leave 4. Adding to cut rather than subtracting from the size keeps
  // the unsigned comparison from wrapping.
  raw.octets.resize(raw.octets.size() > cut + 4 ? raw.octets.size() - cut : 4);
  return writer_->write(&raw);
}

}  // namespace emulator
