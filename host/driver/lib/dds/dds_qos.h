#pragma once
// QoS settings that every endpoint of the driver's topics shares, on the
// driver's side and on an instrument node's.
#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/topic/qos/TopicQos.hpp>

namespace ddsqos {

// Reliable, volatile (a node that joins late is never replayed an old
// request), keep-last, no latency budget, and no limit on instances: every
// host is an instance of its own, and Fast DDS would otherwise refuse the
// eleventh.
void configure(eprosima::fastdds::dds::DataWriterQos& qos);
// The same for readers, with a history deep enough that a late or foreign
// sample arriving after the one awaited never displaces it.
void configure(eprosima::fastdds::dds::DataReaderQos& qos, bool reliable = true);
// Volatile, reliable, keep-last.
void configure(eprosima::fastdds::dds::TopicQos& qos);

inline constexpr int kReaderDepth = 64;

}  // namespace ddsqos
