#pragma once
// The DDS side of the streaming path: the topic "MultiSampleParameterDataArray"
// and the stream holder that would receive its samples. Nothing in this
// driver opens a DDS stream (Initialize refuses DDSData before any transport
// exists), so neither is ever made by a session; they are kept, buildable
// and tested, for the receiver that would use them.
#include <fastdds/dds/domain/DomainParticipant.hpp>

#include <atomic>
#include <map>
#include <memory>

#include "dds/dds_topic.h"
#include "dds/idl_types.h"

class DDSDataTopic : public DDSTopic {
public:
  // Registers the type, then makes the topic (default topic QoS), a
  // subscriber and a publisher.
  explicit DDSDataTopic(eprosima::fastdds::dds::DomainParticipant* domainParticipant);
  void register_type() override;
};

// Reference counted; release() drops one reference and deletes the stream
// with the last.
class DDSDataStream {
public:
  DDSDataStream(void* streamOwner, eprosima::fastdds::dds::DomainParticipant* domainParticipant);
  DDSDataStream(const DDSDataStream&) = delete;
  DDSDataStream& operator=(const DDSDataStream&) = delete;

  void addRef() { references.fetch_add(1); }
  void release() {
    if (references.fetch_sub(1) == 1) delete this;
  }

  void* owner;
  std::unique_ptr<DDSDataTopic> topic;
  std::map<uint32_t, MultiSampleParameterDataArray> received;  // by parameter id

private:
  ~DDSDataStream() = default;
  std::atomic<int> references{1};
};
