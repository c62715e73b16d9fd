#pragma once
// The small layer between the message serialisers and Fast CDR: bounded
// strings, counted sequences whose counts are checked against the octets
// that follow, booleans read as octets, and the size pass that mirrors every
// write. Every routine here throws on failure (Fast CDR's exceptions or
// Refused); the public serialisers (cdr.h) catch and report false.
#include <fastcdr/Cdr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ddscdr::detail {

using eprosima::fastcdr::Cdr;

// A value over its bound, a count the data cannot hold, a malformed length.
struct Refused {};

constexpr std::size_t kUnbounded = 0;

// The padding that aligns `pos` to `size`, added to `pos`.
constexpr std::size_t aligned(std::size_t pos, std::size_t size) {
  return pos + ((size - pos % size) & (size - 1));
}

inline std::size_t sizeU32(std::size_t pos) { return aligned(pos, 4) + 4; }
inline std::size_t sizeString(const std::string& s, std::size_t pos) { return sizeU32(pos) + s.size() + 1; }

// Reading side: the stream and the end of its data.
struct In {
  Cdr& cdr;
  const char* end;

  std::size_t remaining() const {
    const char* at = cdr.getCurrentPosition();
    return at < end ? static_cast<std::size_t>(end - at) : 0;
  }
  std::uint32_t u32() {
    std::uint32_t v;
    cdr.deserialize(v);
    return v;
  }
  std::int32_t i32() {
    std::int32_t v;
    cdr.deserialize(v);
    return v;
  }
  bool boolean() {
    std::uint8_t v;
    cdr.deserialize(v);
    return v != 0;
  }
  // A count of at most `bound` (0: unbounded) elements of at least
  // `minWire` octets each, all of which must fit in what remains.
  std::uint32_t count(std::size_t bound, std::size_t minWire) {
    std::uint32_t n = u32();
    if (bound != kUnbounded && n > bound) throw Refused{};
    if (static_cast<std::uint64_t>(n) * minWire > remaining()) throw Refused{};
    return n;
  }
  // The length of a string (with its NUL), checked against the bound and
  // the data left.
  std::uint32_t stringLength(std::size_t bound) {
    std::uint32_t n = u32();
    if (n > remaining()) throw Refused{};
    if (bound != kUnbounded && n > bound + 1) throw Refused{};
    return n;
  }
  void string(std::string& s, std::size_t bound) {
    std::uint32_t n = stringLength(bound);
    s.resize(n);
    if (n == 0) return;
    cdr.deserializeArray(s.data(), n);
    s.pop_back();  // the terminator's place, whatever a sender put there
  }
  // Passes over n octets; reading the last one keeps Fast CDR's alignment
  // bookkeeping right (a plain jump does not).
  void skipOctets(std::uint32_t n) {
    if (n == 0) return;
    if (n > remaining()) throw Refused{};
    if (n > 1) cdr.jump(n - 1);
    char last;
    cdr.deserialize(last);
  }
  void skipString(std::size_t bound) { skipOctets(stringLength(bound)); }

  template <class V>
  void block(V& v, std::size_t bound) {
    using T = typename V::value_type;
    std::uint32_t n = count(bound, sizeof(T));
    v.resize(n);
    if (n != 0) cdr.deserializeArray(v.data(), n);
  }
  template <class T>
  void skipBlock(std::size_t bound) {
    std::uint32_t n = count(bound, sizeof(T));
    if (n == 0) return;
    T first;  // aligns; whole elements after it keep the alignment
    cdr.deserialize(first);
    if (n > 1 && !cdr.jump(static_cast<std::size_t>(n - 1) * sizeof(T))) throw Refused{};
  }
};

// Writing side.
inline void putString(Cdr& cdr, const std::string& s, std::size_t bound) {
  if (bound != kUnbounded && s.size() > bound) throw Refused{};
  if (s.size() >= 0xFFFFFFFFu) throw Refused{};
  cdr.serialize(static_cast<std::uint32_t>(s.size() + 1));
  if (!s.empty()) cdr.serializeArray(s.data(), s.size());
  cdr.serialize('\0');
}

inline void putCount(Cdr& cdr, std::size_t n, std::size_t bound) {
  if ((bound != kUnbounded && n > bound) || n > 0xFFFFFFFFu) throw Refused{};
  cdr.serialize(static_cast<std::uint32_t>(n));
}

template <class V>
void putBlock(Cdr& cdr, const V& v, std::size_t bound) {
  putCount(cdr, v.size(), bound);
  if (!v.empty()) cdr.serializeArray(v.data(), v.size());
}

template <class V>
std::size_t sizeBlock(const V& v, std::size_t pos) {
  pos = sizeU32(pos);
  if (v.empty()) return pos;
  return aligned(pos, sizeof(typename V::value_type)) + v.size() * sizeof(typename V::value_type);
}

}  // namespace ddscdr::detail
