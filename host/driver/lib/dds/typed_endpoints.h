#pragma once
// Typed views of Fast DDS writers and readers of the topic types:
// narrow() gives an empty view unless the entity's type support is ours for
// that type, the identifiers each interface answers to (is_a) are those of
// the typed interfaces (MessageDataWriter, MessageDataReader, ...), and take()
// hands on valid samples only: a sample whose payload did not deserialise is
// dropped, even where Fast DDS marks it as valid data.
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "dds/type_support.h"

template <ddscdr::TopicType T>
class TypedDataWriter {
public:
  // "IDL:MessageDataWriter:1.0" and the like.
  static std::string repositoryId() {
    return std::string("IDL:") + TopicTypeSupport<T>::defaultTypeName() + "DataWriter:1.0";
  }
  static bool is_a(std::string_view id) {
    return id == "IDL:DDS/Entity:1.0" || id == "IDL:DDS/DataWriter:1.0" || id == repositoryId() ||
           id == "IDL:omg.org/CORBA/LocalObject:1.0" || id == "IDL:omg.org/CORBA/Object:1.0";
  }
  static TypedDataWriter narrow(eprosima::fastdds::dds::DataWriter* writer) {
    if (writer == nullptr || TopicTypeSupport<T>::narrow(writer->get_type()) == nullptr) return {};
    return TypedDataWriter(writer);
  }

  TypedDataWriter() = default;
  explicit operator bool() const { return writer_ != nullptr; }
  eprosima::fastdds::dds::DataWriter* get() const { return writer_; }

  // False when the sample is refused (a bound exceeded) or not sent.
  bool write(const T& sample) const { return writer_->write(const_cast<T*>(&sample)); }

private:
  explicit TypedDataWriter(eprosima::fastdds::dds::DataWriter* writer) : writer_(writer) {}
  eprosima::fastdds::dds::DataWriter* writer_ = nullptr;
};

template <ddscdr::TopicType T>
class TypedDataReader {
public:
  static std::string repositoryId() {
    return std::string("IDL:") + TopicTypeSupport<T>::defaultTypeName() + "DataReader:1.0";
  }
  static bool is_a(std::string_view id) {
    return id == "IDL:DDS/Entity:1.0" || id == "IDL:DDS/DataReader:1.0" || id == "IDL:OpenDDS/DCPS/DataReaderEx:1.0" ||
           id == repositoryId() || id == "IDL:omg.org/CORBA/LocalObject:1.0" || id == "IDL:omg.org/CORBA/Object:1.0";
  }
  static TypedDataReader narrow(eprosima::fastdds::dds::DataReader* reader) {
    if (reader == nullptr) return {};
    auto* support = TopicTypeSupport<T>::narrow(reader->type());
    if (support == nullptr) return {};
    return TypedDataReader(reader, support);
  }

  TypedDataReader() = default;
  explicit operator bool() const { return reader_ != nullptr; }
  eprosima::fastdds::dds::DataReader* get() const { return reader_; }

  // Takes every sample not yet taken and appends the valid ones; returns
  // how many were appended.
  std::size_t take(std::vector<T>& out) const {
    std::size_t added = 0;
    T sample;
    eprosima::fastdds::dds::SampleInfo info;
    while (reader_->take_next_sample(&sample, &info) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
      if (!info.valid_data || support_->failed(&sample)) continue;
      out.push_back(sample);
      ++added;
    }
    return added;
  }

private:
  TypedDataReader(eprosima::fastdds::dds::DataReader* reader, TopicTypeSupport<T>* support)
      : reader_(reader), support_(support) {}
  eprosima::fastdds::dds::DataReader* reader_ = nullptr;
  TopicTypeSupport<T>* support_ = nullptr;
};

using MessageDataWriter = TypedDataWriter<Message>;
using MessageDataReader = TypedDataReader<Message>;
using QTLConfigurationDataWriter = TypedDataWriter<QTLConfiguration>;
using QTLConfigurationDataReader = TypedDataReader<QTLConfiguration>;
using MultiSampleParameterDataArrayDataWriter = TypedDataWriter<MultiSampleParameterDataArray>;
using MultiSampleParameterDataArrayDataReader = TypedDataReader<MultiSampleParameterDataArray>;
// The other topic types of the module have theirs too, by the same names:
// TypedDataWriter<AboutNode> is AboutNodeDataWriter ("IDL:AboutNodeDataWriter:1.0").
