// Wire form of the streaming sample array and its parameter-value union.
#include <array>
#include <type_traits>
#include <utility>

#include "dds/cdr_types.h"

namespace ddscdr::detail {

// FourOctets -----------------------------------------------------------------

std::size_t size(const FourOctets& value, std::size_t pos) { return sizeBlock(value.Octets, pos); }
void write(Cdr& cdr, const FourOctets& value) { putBlock(cdr, value.Octets, kFourOctetBound); }
void read(In& in, FourOctets& value) { in.block(value.Octets, kFourOctetBound); }
void skip(In& in, const FourOctets*) { in.skipBlock<std::uint8_t>(kFourOctetBound); }

// ParameterValues ------------------------------------------------------------

namespace {

// Element bound of each branch (sequences and the four octets).
constexpr std::array<std::size_t, 26> kBranchBound = {
    0, 0, 0, 0, 0, 0, 0, kFourOctetBound, 0, 0, 0, 0, 0,
    10000, 10000, 20000, 10000, 20000, 40000, 10000, 10000, 5000, 5000, 5000, 5000, 10000};

// Type test that picks out vectors at compile time, whatever their element.
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Size of one active branch when it starts at `pos`: the result is the new position, not a length.
// The cases must match writeValue's one for one, padding included, or the size pass and the octets
// written drift apart.
template <class T>
std::size_t sizeValue(const T& x, std::size_t pos) {
  if constexpr (std::is_same_v<T, Time>) {
    return size(x, pos);
  } else if constexpr (std::is_arithmetic_v<T>) {
    // CDR pads a number to its own width. A double at pos 5 moves to 8 and ends at 16.
    return aligned(pos, sizeof(T)) + sizeof(T);
  } else if constexpr (std::is_same_v<T, std::vector<FourOctets>>) {
    pos = sizeU32(pos);
    // Elements vary in length and each starts with an aligned count, so the padding depends on
    // where the previous one ended. The sum can't be had by multiplying.
    for (const auto& e : x) pos = size(e, pos);
    return pos;
  } else if constexpr (std::is_same_v<T, std::vector<Time>>) {
    pos = sizeU32(pos);
    // An empty sequence is its count alone. Three Times from pos 6 give a count ending at 12 and
    // data ending at 12 + 24 = 36.
    return x.empty() ? pos : aligned(pos, 4) + 8 * x.size();
  } else {
    return sizeBlock(x, pos);
  }
}

// Writes one active branch without its discriminator. A sequence longer than `bound` throws
// Refused before its count is written; numbers and Time ignore `bound`.
template <class T>
void writeValue(Cdr& cdr, const T& x, std::size_t bound) {
  if constexpr (std::is_same_v<T, Time>) {
    write(cdr, x);
  } else if constexpr (std::is_same_v<T, bool>) {
    cdr.serialize(static_cast<std::uint8_t>(x ? 1 : 0));
  } else if constexpr (std::is_arithmetic_v<T>) {
    cdr.serialize(x);
  } else if constexpr (std::is_same_v<T, std::vector<FourOctets>>) {
    putCount(cdr, x.size(), bound);
    for (const auto& e : x) write(cdr, e);
  } else if constexpr (std::is_same_v<T, std::vector<Time>>) {
    putCount(cdr, x.size(), bound);
    static_assert(sizeof(Time) == 8);
    // The elements go out as one run of 32-bit numbers, two for each Time, which needs Time to be
    // exactly 8 octets with `seconds` first. front() must not be called on an empty vector.
    if (!x.empty()) cdr.serializeArray(&x.front().seconds, 2 * x.size());
  } else {
    putBlock(cdr, x, bound);
  }
}

// Counterpart of writeValue. Each count is checked against the bound and the octets left before
// the vector is resized, so a short message can't cause a large allocation.
template <class T>
void readValue(In& in, T& x, std::size_t bound) {
  if constexpr (std::is_same_v<T, Time>) {
    read(in, x);
  } else if constexpr (std::is_same_v<T, bool>) {
    x = in.boolean();
  } else if constexpr (std::is_arithmetic_v<T>) {
    in.cdr.deserialize(x);
  } else if constexpr (std::is_same_v<T, std::vector<FourOctets>>) {
    // The 4 is the least an element can take: its own count with no octets after it. With 10
    // octets left, a count of 2 passes and 3 is refused.
    x.resize(in.count(bound, 4));
    for (auto& e : x) read(in, e);
  } else if constexpr (std::is_same_v<T, std::vector<Time>>) {
    x.resize(in.count(bound, 8));
    if (!x.empty()) in.cdr.deserializeArray(&x.front().seconds, 2 * x.size());
  } else {
    in.block(x, bound);
  }
}

// Moves past a value without storing it, yet applies the same bound and length checks as
// readValue, so a message that breaks them is refused on this path too.
template <class T>
void skipValue(In& in, std::size_t bound) {
  if constexpr (std::is_same_v<T, Time>) {
    skip(in, static_cast<const Time*>(nullptr));
  } else if constexpr (std::is_same_v<T, bool>) {
    in.boolean();
  } else if constexpr (std::is_arithmetic_v<T>) {
    // The number is read and dropped because deserializing also steps over the padding in front of
    // it.
    T v;
    in.cdr.deserialize(v);
  } else if constexpr (std::is_same_v<T, std::vector<FourOctets>>) {
    for (std::uint32_t n = in.count(bound, 4); n > 0; --n) skip(in, static_cast<const FourOctets*>(nullptr));
  } else if constexpr (std::is_same_v<T, std::vector<Time>>) {
    std::uint32_t n = in.count(bound, 8);
    if (n != 0) {
      in.u32();  // aligns to 4
      // One of the 2n words is already consumed, hence the 4 taken off: for n = 3, 4 octets are
      // read and 20 jumped, 24 in all.
      if (!in.cdr.jump(8 * static_cast<std::size_t>(n) - 4)) throw Refused{};
    }
  } else {
    in.skipBlock<typename T::value_type>(bound);
  }
}

using Reader = void (*)(In&, ParameterValues&);
using Skipper = void (*)(In&);

// Reads into the branch in place when it is already the active one, so a
// sample read again and again keeps its buffers.
template <std::size_t I>
void readBranch(In& in, ParameterValues& value) {
  if (value.v_.index() != I) value.v_.template emplace<I>();
  if constexpr (I != 0) readValue(in, std::get<I>(value.v_), kBranchBound[I]);
}

// There is no value to look at here, so the type to skip comes from ParameterStorage at index I.
// Branch 0 has no data after the discriminator.
template <std::size_t I>
void skipBranch(In& in) {
  if constexpr (I != 0) skipValue<std::variant_alternative_t<I, ParameterStorage>>(in, kBranchBound[I]);
}

template <std::size_t... I>
constexpr std::array<Reader, sizeof...(I)> readers(std::index_sequence<I...>) {
  return {&readBranch<I>...};
}
template <std::size_t... I>
constexpr std::array<Skipper, sizeof...(I)> skippers(std::index_sequence<I...>) {
  return {&skipBranch<I>...};
}

// The 26 has to follow the number of alternatives in ParameterStorage and the length of
// kBranchBound, since one index serves all three. When adding a branch, change them together.
constexpr auto kReaders = readers(std::make_index_sequence<26>{});
constexpr auto kSkippers = skippers(std::make_index_sequence<26>{});

}  // namespace

std::size_t size(const ParameterValues& value, std::size_t pos) {
  // The discriminator comes first and is counted even when no branch is active.
  pos = sizeU32(pos);
  return std::visit(
      [pos](const auto& x) -> std::size_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::monostate>) {
          return pos;
        } else {
          return sizeValue(x, pos);
        }
      },
      value.v_);
}

void write(Cdr& cdr, const ParameterValues& value) {
  cdr.serialize(value._d());
  // The bound is looked up by branch number while std::visit picks the type from the variant, so
  // branch() must agree with the variant's index.
  std::size_t bound = kBranchBound[value.branch()];
  std::visit(
      [&cdr, bound](const auto& x) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, std::monostate>) writeValue(cdr, x, bound);
      },
      value.v_);
}

void read(In& in, ParameterValues& value) {
  std::uint32_t d = in.u32();
  // The label is not itself the index: parameterValuesBranch maps it to one, which must stay below
  // 26.
  kReaders[parameterValuesBranch(d)](in, value);
  // Stores the label as received, since the branch alone may not tell which label was sent.
  value.d_ = d;
}

// The pointer just selects the overload; it is passed as null and not used. The discriminator has
// to be read first, as it decides what follows.
void skip(In& in, const ParameterValues*) { kSkippers[parameterValuesBranch(in.u32())](in); }

// MultiSampleParameterDataQTL ------------------------------------------------

std::size_t size(const MultiSampleParameterDataQTL& value, std::size_t pos) {
  pos = size(value.payload, sizeU32(pos));
  pos = size(value.time, pos);
  // The four 32-bit members after the time: trailer, sampling type, quality and instance.
  for (int i = 0; i < 4; ++i) pos = sizeU32(pos);
  return pos;
}

// Member order is the wire format. A change here has to be made in size, read and skip as well.
void write(Cdr& cdr, const MultiSampleParameterDataQTL& value) {
  cdr.serialize(value.parameterID);
  write(cdr, value.payload);
  write(cdr, value.time);
  cdr.serialize(value.vrtTrailer);
  cdr.serialize(static_cast<std::uint32_t>(value.samplingType));
  cdr.serialize(static_cast<std::uint32_t>(value.quality));
  cdr.serialize(value.valueInstance);
}

void read(In& in, MultiSampleParameterDataQTL& value) {
  value.parameterID = in.u32();
  read(in, value.payload);
  read(in, value.time);
  value.vrtTrailer = in.u32();
  // The number is cast without checking that it names an enumerator, so code that switches on it
  // needs a default.
  value.samplingType = static_cast<TypedSamplingType>(in.u32());
  value.quality = static_cast<ValueQuality>(in.u32());
  value.valueInstance = in.u32();
}

void skip(In& in, const MultiSampleParameterDataQTL*) {
  in.u32();
  skip(in, static_cast<const ParameterValues*>(nullptr));
  // Six words: two for the time and four for the members behind it.
  for (int i = 0; i < 6; ++i) in.u32();
}

// The two context records ------------------------------------------------------

namespace {
// Ends right after the last payload octet, with no padding. Five octets from pos 0 give 4 + 4 + 5
// = 13, and whatever follows does its own aligning.
template <class C>
std::size_t sizeContext(const C& value, std::size_t pos) { return sizeBlock(value.payload, sizeU32(pos)); }
template <class C>
void writeContext(Cdr& cdr, const C& value) {
  cdr.serialize(value.parameterID);
  putBlock(cdr, value.payload, kContextPayloadBound);
}
template <class C>
void readContext(In& in, C& value) {
  value.parameterID = in.u32();
  in.block(value.payload, kContextPayloadBound);
}
// Needs no type parameter, as both records have the same layout on the wire.
void skipContext(In& in) {
  in.u32();
  in.skipBlock<std::uint8_t>(kContextPayloadBound);
}
}  // namespace

std::size_t size(const VrtExtContextData& value, std::size_t pos) { return sizeContext(value, pos); }
void write(Cdr& cdr, const VrtExtContextData& value) { writeContext(cdr, value); }
void read(In& in, VrtExtContextData& value) { readContext(in, value); }
void skip(In& in, const VrtExtContextData*) { skipContext(in); }
std::size_t size(const VrtIfContextData& value, std::size_t pos) { return sizeContext(value, pos); }
void write(Cdr& cdr, const VrtIfContextData& value) { writeContext(cdr, value); }
void read(In& in, VrtIfContextData& value) { readContext(in, value); }
void skip(In& in, const VrtIfContextData*) { skipContext(in); }

// MultiSampleParameterDataArray ----------------------------------------------

namespace {
// Used to test a count before resizing. With 100 octets left, three samples (96) may fit and four
// (128) are refused. A larger figure than the true minimum would refuse valid messages.
constexpr std::size_t kMinSample = 32;  // parameterID, discriminator, six numbers
// The parameterID and the count of an empty payload.
constexpr std::size_t kMinContext = 8;

template <class E>
std::size_t sizeArray(const std::vector<E>& v, std::size_t pos) {
  pos = sizeU32(pos);
  for (const auto& e : v) pos = size(e, pos);
  return pos;
}
template <class E>
void writeArray(Cdr& cdr, const std::vector<E>& v) {
  putCount(cdr, v.size(), kArrayBound);
  for (const auto& e : v) write(cdr, e);
}
template <class E>
void readArray(In& in, std::vector<E>& v, std::size_t minWire) {
  // resize keeps the elements already there, and they are read over in place, so repeated reads
  // into one array can reuse their payload buffers.
  v.resize(in.count(kArrayBound, minWire));
  for (auto& e : v) read(in, e);
}
template <class E>
void skipArray(In& in, std::size_t minWire) {
  // The count is read once, when the loop starts. Elements differ in length, so each has to be
  // walked to find the next.
  for (std::uint32_t n = in.count(kArrayBound, minWire); n > 0; --n) skip(in, static_cast<const E*>(nullptr));
}
}  // namespace

// With all three arrays empty and pos 0 the result is 24: the parameterID, three counts, the
// quality and the instance.
std::size_t size(const MultiSampleParameterDataArray& value, std::size_t pos) {
  pos = sizeArray(value.dataArray, sizeU32(pos));
  pos = sizeArray(value.extContextArray, pos);
  pos = sizeArray(value.ifContextArray, pos);
  return sizeU32(sizeU32(pos));
}

void write(Cdr& cdr, const MultiSampleParameterDataArray& value) {
  cdr.serialize(value.parameterID);
  writeArray(cdr, value.dataArray);
  writeArray(cdr, value.extContextArray);
  writeArray(cdr, value.ifContextArray);
  cdr.serialize(static_cast<std::uint32_t>(value.quality));
  cdr.serialize(value.valueInstance);
}

// Each array's count is tested against all the octets left, including those of later members. A
// count that passes may therefore still fail further on, when the stream runs out.
void read(In& in, MultiSampleParameterDataArray& value) {
  value.parameterID = in.u32();
  readArray(in, value.dataArray, kMinSample);
  readArray(in, value.extContextArray, kMinContext);
  readArray(in, value.ifContextArray, kMinContext);
  value.quality = static_cast<ValueQuality>(in.u32());
  value.valueInstance = in.u32();
}

void skip(In& in, const MultiSampleParameterDataArray*) {
  in.u32();
  skipArray<MultiSampleParameterDataQTL>(in, kMinSample);
  skipArray<VrtExtContextData>(in, kMinContext);
  skipArray<VrtIfContextData>(in, kMinContext);
  in.u32();
  in.u32();
}

// The key is the parameterID alone, one 32-bit value at the start of its own stream, so no padding
// arises. The three key routines have to change together.
std::size_t keySize(const MultiSampleParameterDataArray&) { return 4; }
void writeKey(Cdr& cdr, const MultiSampleParameterDataArray& value) { cdr.serialize(value.parameterID); }
// Sets just the key member and leaves the rest of the sample as it was.
void readKey(In& in, MultiSampleParameterDataArray& value) { value.parameterID = in.u32(); }

}  // namespace ddscdr::detail
