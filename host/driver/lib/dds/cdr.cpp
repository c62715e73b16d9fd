/*
 * Wraps the throwing per-type routines of the detail namespace in noexcept calls that answer true
 * or false. The stream calls work at the current position of a Cdr the caller owns, while encode,
 * decode and validate set up their own stream over a whole sample, encapsulation header included.
 * Reading and skipping go through an In, which pairs the stream with the end of its data. The
 * templates are defined here rather than in the header, so the macros at the bottom instantiate
 * them for the types listed in the module definition.
 */
#include "dds/cdr.h"

#include <fastrtps/utils/md5.h>

#include <cstring>

#include "dds/cdr_types.h"

namespace ddscdr {

using detail::In;
using eprosima::fastcdr::FastBuffer;

namespace {

// Runs a routine that throws on failure; reports its outcome instead.
template <class F>
bool guarded(F&& body) noexcept {
  // The callers are noexcept, so an exception that got past this point would terminate the
  // process.
  try {
    body();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

template <WireType T>
std::size_t serializedSize(const T& value, std::size_t pos) noexcept {
  return detail::size(value, pos);
}

template <WireType T>
bool serialize(Cdr& cdr, const T& value) noexcept {
  return guarded([&] { detail::write(cdr, value); });
}

template <WireType T>
bool deserialize(Cdr& cdr, const char* end, T& value) noexcept {
  return guarded([&] {
    In in{cdr, end};
    detail::read(in, value);
  });
}

template <WireType T>
bool skip(Cdr& cdr, const char* end) noexcept {
  return guarded([&] {
    In in{cdr, end};
    detail::skip<T>(in);
  });
}

template <WireType T>
bool encode(const T& value, std::vector<std::uint8_t>& out, Cdr::Endianness order) noexcept {
  try {
    // The size pass has to come first, because FastBuffer wraps this memory and cannot grow it.
    // serializedSize counts from after the encapsulation header, hence the extra 4. The resize
    // sits inside the try since it can throw when memory runs out.
    out.resize(4 + serializedSize(value));
    FastBuffer buffer(reinterpret_cast<char*>(out.data()), out.size());
    Cdr cdr(buffer, order, Cdr::DDS_CDR);
    // This writes the 4 header octets and restarts alignment after them, which matches the size
    // pass starting at offset 0.
    cdr.serialize_encapsulation();
    detail::write(cdr, value);
    out.resize(cdr.getSerializedDataLength());
    return true;
  } catch (...) {
    // A failed encode leaves an empty vector, not a partly written sample.
    out.clear();
    return false;
  }
}

namespace {

// Reads the encapsulation header of plain CDR in either byte order; the two
// option octets are not examined (some writers put padding counts there).
template <class F>
bool withStream(const std::uint8_t* data, std::size_t size, F&& body) noexcept {
  // The first two octets name the encoding: 00 00 is plain CDR in big-endian order, 00 01 in
  // little-endian order. Other encodings, such as parameter lists (00 02 and 00 03), are turned
  // away before a stream is built.
  if (data == nullptr || size < 4 || data[0] != 0 || data[1] > 1) return false;
  try {
    // FastBuffer takes only a mutable pointer, hence the const_cast; the bodies passed in here
    // only read.
    FastBuffer buffer(reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)), size);
    // The byte order given here is provisional: read_encapsulation switches the stream to the one
    // the header names.
    Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    cdr.read_encapsulation();
    In in{cdr, reinterpret_cast<const char*>(data) + size};
    body(in);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

template <WireType T>
bool decode(const std::uint8_t* data, std::size_t size, T& value) noexcept {
  return withStream(data, size, [&value](In& in) { detail::read(in, value); });
}

template <WireType T>
bool validate(const std::uint8_t* data, std::size_t size) noexcept {
  return withStream(data, size, [](In& in) { detail::skip<T>(in); });
}

template <KeyedTopicType T>
std::size_t keySize(const T& value, bool withHeader) noexcept {
  return detail::keySize(value) + (withHeader ? 4 : 0);
}

template <KeyedTopicType T>
bool serializeKey(Cdr& cdr, const T& value) noexcept {
  return guarded([&] { detail::writeKey(cdr, value); });
}

template <KeyedTopicType T>
bool deserializeKey(Cdr& cdr, const char* end, T& value) noexcept {
  return guarded([&] {
    In in{cdr, end};
    detail::readKey(in, value);
  });
}

template <KeyedTopicType T>
bool keyHash(const T& value, std::array<std::uint8_t, 16>& hash, bool forceMd5) noexcept {
  // The largest key is a property of the type, known at compile time. The array is zero-filled and
  // has at least 16 octets, which supplies the padding for short keys.
  constexpr std::size_t max = detail::maxKeySize<T>();
  std::array<char, max < 16 ? 16 : max> key{};
  try {
    FastBuffer buffer(key.data(), max);
    // The order is fixed to big-endian whatever the host uses, so that both kinds of host compute
    // the same hash for the same key.
    Cdr cdr(buffer, Cdr::BIG_ENDIANNESS, Cdr::CORBA_CDR);
    detail::writeKey(cdr, value);
    // The choice rests on the type's maximum, not on this value's length: a 7-octet key is still
    // digested if its type allows more than 16. The digest covers the octets written, without the
    // padding.
    if (forceMd5 || max > 16) {
      MD5 md5;
      md5.init();
      md5.update(key.data(), static_cast<unsigned>(cdr.getSerializedDataLength()));
      md5.finalize();
      std::memcpy(hash.data(), md5.digest, 16);
    } else {
      // For instance the string key "ab" becomes 00 00 00 03 61 62 00 followed by nine zero
      // octets.
      std::memcpy(hash.data(), key.data(), 16);
    }
    return true;
  } catch (...) {
    // Both copies into hash come after the last step that can throw, so on failure the caller's
    // array is unchanged.
    return false;
  }
}

// Other source files see only the declarations, so a type missing from these instantiations
// compiles there but fails to link. A signature changed above must be changed here too.
#define OHMLANE_WIRE(T)                                                                            \
  template std::size_t serializedSize<T>(const T&, std::size_t) noexcept;                          \
  template bool serialize<T>(Cdr&, const T&) noexcept;                                             \
  template bool deserialize<T>(Cdr&, const char*, T&) noexcept;                                    \
  template bool skip<T>(Cdr&, const char*) noexcept;                                               \
  template bool encode<T>(const T&, std::vector<std::uint8_t>&, Cdr::Endianness) noexcept;         \
  template bool decode<T>(const std::uint8_t*, std::size_t, T&) noexcept;                          \
  template bool validate<T>(const std::uint8_t*, std::size_t) noexcept;
#define OHMLANE_KEY(T)                                                                             \
  template std::size_t keySize<T>(const T&, bool) noexcept;                                        \
  template bool serializeKey<T>(Cdr&, const T&) noexcept;                                          \
  template bool deserializeKey<T>(Cdr&, const char*, T&) noexcept;                                 \
  template bool keyHash<T>(const T&, std::array<std::uint8_t, 16>&, bool) noexcept;

// Every structure and union of the module, and the keys of the keyed topics.
#define OHMLANE_IDL_STRUCT(T_) OHMLANE_WIRE(T_)
#define OHMLANE_IDL_UNION(T_, D_) OHMLANE_WIRE(T_)
// This expands to the key routines alone; the type's wire routines come from OHMLANE_IDL_STRUCT.
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_) OHMLANE_KEY(T_)
#include "dds/idl_module.def"

}  // namespace ddscdr
