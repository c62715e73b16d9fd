/*
 * Applies one common set of delivery rules to topics, writers and readers: no replay for late
 * joiners and a history that keeps the latest samples. The functions change only the policies they
 * name, so callers pass in defaults first.
 */
#include "dds/dds_qos.h"

namespace fdds = eprosima::fastdds::dds;

namespace ddsqos {

namespace {
// Fast DDS reads 0 as no limit here.
void unlimited(fdds::ResourceLimitsQosPolicy& limits) {
  limits.max_instances = 0;
  limits.max_samples = 0;
  limits.max_samples_per_instance = 0;
}
}  // namespace

void configure(fdds::DataWriterQos& qos) {
  qos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
  qos.durability().kind = fdds::VOLATILE_DURABILITY_QOS;
  qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
  qos.latency_budget().duration = eprosima::fastrtps::Duration_t(0, 0);
  unlimited(qos.resource_limits());
}

void configure(fdds::DataReaderQos& qos, bool reliable) {
  // When false, the reliability already in qos stays.
  if (reliable) qos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
  qos.durability().kind = fdds::VOLATILE_DURABILITY_QOS;
  qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
  // Beyond this depth, a new sample replaces the oldest one.
  qos.history().depth = kReaderDepth;
  qos.latency_budget().duration = eprosima::fastrtps::Duration_t(0, 0);
  unlimited(qos.resource_limits());
}

void configure(fdds::TopicQos& qos) {
  qos.durability().kind = fdds::VOLATILE_DURABILITY_QOS;
  qos.reliability().kind = fdds::RELIABLE_RELIABILITY_QOS;
  qos.history().kind = fdds::KEEP_LAST_HISTORY_QOS;
}

}  // namespace ddsqos
