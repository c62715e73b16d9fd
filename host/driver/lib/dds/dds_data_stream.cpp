/*
 * Builds the DDS entities of the sample topic as part of constructing a stream: the stream makes
 * its topic object, whose constructor registers the data type before it creates the topic that
 * refers to it.
 */
#include "dds/dds_data_stream.h"

#include <fastdds/dds/topic/TypeSupport.hpp>

#include "dds/type_support.h"

namespace fdds = eprosima::fastdds::dds;

DDSDataTopic::DDSDataTopic(fdds::DomainParticipant* domainParticipant)
    : DDSTopic("MultiSampleParameterDataArray", domainParticipant) {
  // The object still exists without a participant, but has no DDS entities.
  if (participant == nullptr) return;
  register_type();
  create_topic(participant->get_default_topic_qos());
  create_subscriber_publisher(fdds::SUBSCRIBER_QOS_DEFAULT, fdds::PUBLISHER_QOS_DEFAULT);
}

void DDSDataTopic::register_type() {
  fdds::TypeSupport(new MultiSampleParameterDataArrayTypeSupportImpl()).register_type(participant);
}

DDSDataStream::DDSDataStream(void* streamOwner, fdds::DomainParticipant* domainParticipant)
    : owner(streamOwner), topic(std::make_unique<DDSDataTopic>(domainParticipant)) {}
