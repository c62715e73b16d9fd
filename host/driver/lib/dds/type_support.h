#pragma once
// Type support of the topic types for Fast DDS: our serialisers behind
// Fast DDS's TopicDataType. Register an object with a participant through
// eprosima::fastdds::dds::TypeSupport; the type name is the topic type's
// name ("Message", "QTLConfiguration", "MultiSampleParameterDataArray", and
// the ten topic types of the module the driver does not use). The keyed
// types (Message, QTLConfiguration and the two sample records) have keys.
//
// Peers are told nothing of the type (no type object or type information
// in discovery): endpoints match by type name, as two plain CDR peers of a
// fixed type do, and samples are always read with these routines, whatever
// description a peer announces of its own.
//
// Nothing leaves these routines as an exception. A received sample that does
// not deserialise is reset to a default value and remembered as failed, so
// a reader can tell it from a valid one (failed()); the content filters of
// content_filter.h keep such samples out of the reader altogether.
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "dds/cdr.h"
#include "dds/field_access.h"

template <ddscdr::TopicType T>
class TopicTypeSupport : public eprosima::fastdds::dds::TopicDataType {
public:
  using Payload = eprosima::fastrtps::rtps::SerializedPayload_t;
  using Handle = eprosima::fastrtps::rtps::InstanceHandle_t;

  static const char* defaultTypeName() { return idl::Traits<T>::idl_name; }
  // "IDL:MessageTypeSupport:1.0" and the like, and the identifiers the
  // type support answers to.
  static std::string repositoryId() { return std::string("IDL:") + defaultTypeName() + "TypeSupport:1.0"; }
  static bool is_a(std::string_view id) {
    return id == "IDL:DDS/TypeSupport:1.0" || id == "IDL:OpenDDS/DCPS/TypeSupport:1.0" || id == repositoryId() ||
           id == "IDL:omg.org/CORBA/LocalObject:1.0" || id == "IDL:omg.org/CORBA/Object:1.0";
  }
  // The type support held by a Fast DDS TypeSupport when it is this one;
  // null for another type's.
  static TopicTypeSupport* narrow(const eprosima::fastdds::dds::TypeSupport& support) {
    return dynamic_cast<TopicTypeSupport*>(support.get());
  }

  TopicTypeSupport();

  bool serialize(void* data, Payload* payload) override;
  bool deserialize(Payload* payload, void* data) override;
  std::function<std::uint32_t()> getSerializedSizeProvider(void* data) override;
  void* createData() override;
  void deleteData(void* data) override;
  bool getKey(void* data, Handle* handle, bool forceMd5 = false) override;

  // The structures that have field access (a member template, so that the
  // other topic types' supports instantiate without it).
  template <class U = T>
    requires ddsfields::Structure<U>
  const ddsfields::FieldAccess<U>& fieldAccess() const {
    return ddsfields::FieldAccess<U>::instance();
  }
  // Whether the last deserialisation into this sample failed.
  bool failed(const T* sample) const;

private:
  void markFailed(const void* sample, bool failed);

  mutable std::mutex failedLock_;
  std::unordered_set<const void*> failed_;
  std::atomic<std::size_t> failedCount_{0};
};

using AboutNodeTypeSupportImpl = TopicTypeSupport<AboutNode>;
using ParameterConfigurationTypeSupportImpl = TopicTypeSupport<ParameterConfiguration>;
using NodeIDMappingTypeSupportImpl = TopicTypeSupport<NodeIDMapping>;
using NodeBackboneConfigurationTypeSupportImpl = TopicTypeSupport<NodeBackboneConfiguration>;
using NodeApplicationConfigurationTypeSupportImpl = TopicTypeSupport<NodeApplicationConfiguration>;
using MessageTypeSupportImpl = TopicTypeSupport<Message>;
using EventTypeSupportImpl = TopicTypeSupport<Event>;
using ParameterDataSeriesTypeSupportImpl = TopicTypeSupport<ParameterDataSeries>;
using QTLConfigurationTypeSupportImpl = TopicTypeSupport<QTLConfiguration>;
using ParameterDataTypeSupportImpl = TopicTypeSupport<ParameterData>;
using MultiSampleParameterDataTypeSupportImpl = TopicTypeSupport<MultiSampleParameterData>;
using MultiSampleParameterDataQTLTypeSupportImpl = TopicTypeSupport<MultiSampleParameterDataQTL>;
using MultiSampleParameterDataArrayTypeSupportImpl = TopicTypeSupport<MultiSampleParameterDataArray>;
