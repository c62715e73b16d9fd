#pragma once
// Type support of the three topic types for Fast DDS: our serialisers behind
// Fast DDS's TopicDataType. Register an object with a participant through
// eprosima::fastdds::dds::TypeSupport; the type name is the topic type's
// name ("Message", "QTLConfiguration", "MultiSampleParameterDataArray").
//
// Nothing leaves these routines as an exception. A received sample that does
// not deserialise is reset to a default value and remembered as failed, so
// a reader can tell it from a valid one (failed()); the content filters of
// content_filter.h keep such samples out of the reader altogether.
#include <fastdds/dds/topic/TopicDataType.hpp>

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "dds/cdr.h"
#include "dds/field_access.h"

template <ddscdr::TopicType T>
class TopicTypeSupport : public eprosima::fastdds::dds::TopicDataType {
public:
  using Payload = eprosima::fastrtps::rtps::SerializedPayload_t;
  using Handle = eprosima::fastrtps::rtps::InstanceHandle_t;

  static const char* defaultTypeName();

  TopicTypeSupport();

  bool serialize(void* data, Payload* payload) override;
  bool deserialize(Payload* payload, void* data) override;
  std::function<std::uint32_t()> getSerializedSizeProvider(void* data) override;
  void* createData() override;
  void deleteData(void* data) override;
  bool getKey(void* data, Handle* handle, bool forceMd5 = false) override;

  const ddsfields::FieldAccess<T>& fieldAccess() const { return ddsfields::FieldAccess<T>::instance(); }
  // Whether the last deserialisation into this sample failed.
  bool failed(const T* sample) const;

private:
  void markFailed(const void* sample, bool failed);

  mutable std::mutex failedLock_;
  std::unordered_set<const void*> failed_;
  std::atomic<std::size_t> failedCount_{0};
};

using MessageTypeSupportImpl = TopicTypeSupport<Message>;
using QTLConfigurationTypeSupportImpl = TopicTypeSupport<QTLConfiguration>;
using MultiSampleParameterDataArrayTypeSupportImpl = TopicTypeSupport<MultiSampleParameterDataArray>;
