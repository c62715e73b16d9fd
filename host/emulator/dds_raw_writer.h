#pragma once
// Writes arbitrary octets as samples of the topic "QTLConfiguration", from a
// participant of its own, so that the emulator can send replies that no
// well-behaved node would: truncated payloads, counts past the data.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "dds/idl_types.h"

namespace emulator {

class DdsRawWriter {
public:
  // Null participant or writer when they cannot be made; write() then fails.
  DdsRawWriter(int32_t domainId, const std::string& interfaceAddress);
  ~DdsRawWriter();
  DdsRawWriter(const DdsRawWriter&) = delete;
  DdsRawWriter& operator=(const DdsRawWriter&) = delete;

  // The sample's own wire form with its last `cut` octets dropped, keyed as
  // the sample is.
  // True when the writer is matched with a reader and took the sample; a
  // writer not yet matched (its discovery is slower than the node's own
  // writer's on a loaded machine) is waited for, up to five seconds.
  bool writeTruncated(const QTLConfiguration& sample, std::size_t cut);
  // A reply to the sample's request whose `hosts` is `length` characters
  // long (the type allows 256), with no paths or values, keyed as the
  // sample is.
  bool writeLongHosts(const QTLConfiguration& sample, std::size_t length);

private:
  bool matched() const;

  eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
  eprosima::fastdds::dds::DataWriter* writer_ = nullptr;
};

}  // namespace emulator
