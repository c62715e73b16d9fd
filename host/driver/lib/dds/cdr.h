#pragma once
// CDR wire form of the message types, over Fast CDR.
//
// Every routine reports failure by its result and never throws: a value over
// its bound, data that ends early, a count larger than the octets after it
// can hold, or memory running out. Reading takes both byte orders; writing
// uses the stream's order (the host's, unless the caller chose another).
// Unions with a discriminator that is no label travel as the discriminator
// alone; enumerated values are kept as their numbers.
#include <fastcdr/Cdr.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dds/idl_types.h"

namespace ddscdr {

using eprosima::fastcdr::Cdr;

// Every structure and union of the message module has the routines below;
// the thirteen topic types are samples of their own (encode, decode), and
// the keyed ones have a key-only form.
template <class T>
concept WireType = idl::Structure<T> || idl::UnionType<T>;

template <class T>
concept TopicType = idl::TopicType<T>;

template <class T>
concept KeyedTopicType = idl::KeyedTopicType<T>;

// Size pass: the offset (from the first octet after the encapsulation
// header) at which the value ends when it starts at `pos`: payload and
// alignment padding, exactly as serialize() writes them.
template <WireType T>
std::size_t serializedSize(const T& value, std::size_t pos = 0) noexcept;

template <WireType T>
bool serialize(Cdr& cdr, const T& value) noexcept;

// `end` is the end of the data the stream reads from. The value is replaced;
// after a failure it holds what was read so far.
template <WireType T>
bool deserialize(Cdr& cdr, const char* end, T& value) noexcept;

// Passes over one value without keeping it.
template <WireType T>
bool skip(Cdr& cdr, const char* end) noexcept;

// Whole samples: the 4-octet encapsulation header, then the value.
template <WireType T>
bool encode(const T& value, std::vector<std::uint8_t>& out,
            Cdr::Endianness order = Cdr::DEFAULT_ENDIAN) noexcept;
template <WireType T>
bool decode(const std::uint8_t* data, std::size_t size, T& value) noexcept;
// Whether the data holds one well-formed sample (the reader's checks
// without keeping anything).
template <WireType T>
bool validate(const std::uint8_t* data, std::size_t size) noexcept;

// Key-only form: the key member alone, with or without the header.
template <KeyedTopicType T>
std::size_t keySize(const T& value, bool withHeader) noexcept;
template <KeyedTopicType T>
bool serializeKey(Cdr& cdr, const T& value) noexcept;
template <KeyedTopicType T>
bool deserializeKey(Cdr& cdr, const char* end, T& value) noexcept;

// The instance key hash: the key-only form in big-endian order, zero padded
// to 16 octets, or its MD5 digest when the type's key can exceed 16 octets
// (or md5 is forced).
template <KeyedTopicType T>
bool keyHash(const T& value, std::array<std::uint8_t, 16>& hash, bool forceMd5 = false) noexcept;

}  // namespace ddscdr
