#pragma once
// The four routines of every message type, as the serialisers, the field
// access and the type support share them: size pass, write, read, skip.
// They throw on failure (see cdr_stream.h); only cdr.h's wrappers are for
// outside use.
#include "dds/cdr_stream.h"
#include "dds/idl_types.h"

namespace ddscdr::detail {

// Bounds of the message types.
inline constexpr std::size_t kNodeIdBound = 16;
inline constexpr std::size_t kMessageBodyBound = 2048;
inline constexpr std::size_t kHostsBound = 256;
inline constexpr std::size_t kTargetsBound = 64;
inline constexpr std::size_t kTargetBound = 64;
inline constexpr std::size_t kPathBound = 128;
inline constexpr std::size_t kArrayBound = 272;
inline constexpr std::size_t kContextPayloadBound = 128;
inline constexpr std::size_t kFourOctetBound = 4;

#define OHMLANE_CDR_ROUTINES(T)                       \
  std::size_t size(const T& value, std::size_t pos);  \
  void write(Cdr& cdr, const T& value);               \
  void read(In& in, T& value);                        \
  void skip(In& in, const T*);

OHMLANE_CDR_ROUTINES(Time)
OHMLANE_CDR_ROUTINES(Message)
OHMLANE_CDR_ROUTINES(Error)
OHMLANE_CDR_ROUTINES(CompressedData)
OHMLANE_CDR_ROUTINES(ConfigurationValue)
OHMLANE_CDR_ROUTINES(QTLConfiguration)
OHMLANE_CDR_ROUTINES(FourOctets)
OHMLANE_CDR_ROUTINES(ParameterValues)
OHMLANE_CDR_ROUTINES(MultiSampleParameterDataQTL)
OHMLANE_CDR_ROUTINES(VrtExtContextData)
OHMLANE_CDR_ROUTINES(VrtIfContextData)
OHMLANE_CDR_ROUTINES(MultiSampleParameterDataArray)

#undef OHMLANE_CDR_ROUTINES

// The key member alone (no header).
std::size_t keySize(const Message& value);
std::size_t keySize(const QTLConfiguration& value);
std::size_t keySize(const MultiSampleParameterDataArray& value);
void writeKey(Cdr& cdr, const Message& value);
void writeKey(Cdr& cdr, const QTLConfiguration& value);
void writeKey(Cdr& cdr, const MultiSampleParameterDataArray& value);
void readKey(In& in, Message& value);
void readKey(In& in, QTLConfiguration& value);
void readKey(In& in, MultiSampleParameterDataArray& value);
// The largest key-only size of the type (decides between a plain key hash
// and its MD5 digest).
constexpr std::size_t maxKeySize(const Message*) { return 4 + kNodeIdBound + 1; }
constexpr std::size_t maxKeySize(const QTLConfiguration*) { return 4 + kHostsBound + 1; }
constexpr std::size_t maxKeySize(const MultiSampleParameterDataArray*) { return 4; }

}  // namespace ddscdr::detail
