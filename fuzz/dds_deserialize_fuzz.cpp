// Feeds arbitrary bytes to the readers of every structure and union of the
// DDS message module, as a peer's samples reach them. The first byte
// chooses the type (the module's structures and unions in declaration
// order). Checks that the validating pass agrees with the reader, that a
// sample read is written back within its bounds and reads back to the same
// octets, and, for the topic types, that the type support agrees and never
// throws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dds/cdr.h"
#include "dds/type_support.h"

namespace {

template <class T>
void check(const std::uint8_t* data, std::size_t size) {
  T sample;
  bool read = ddscdr::decode(data, size, sample);
  if (read != ddscdr::validate<T>(data, size)) std::abort();
  if (read) {
    std::vector<std::uint8_t> out;
    if (!ddscdr::encode(sample, out)) std::abort();
    if (out.size() != 4 + ddscdr::serializedSize(sample)) std::abort();
    // Compared as bytes: a NaN read in is not equal to itself.
    T back;
    std::vector<std::uint8_t> again;
    if (!ddscdr::decode(out.data(), out.size(), back) || !ddscdr::encode(back, again) || again != out) std::abort();
  }
  if constexpr (ddscdr::TopicType<T>) {
    static TopicTypeSupport<T> support;
    eprosima::fastrtps::rtps::SerializedPayload_t payload(static_cast<std::uint32_t>(size));
    for (std::size_t i = 0; i < size; ++i) payload.data[i] = data[i];
    payload.length = static_cast<std::uint32_t>(size);
    void* target = support.createData();
    if (support.deserialize(&payload, target) != read) std::abort();
    if (support.failed(static_cast<T*>(target)) == read) std::abort();
    support.deleteData(target);
  }
}

using Check = void (*)(const std::uint8_t*, std::size_t);
constexpr Check kChecks[] = {
#define OHMLANE_IDL_STRUCT(T_) &check<T_>,
#define OHMLANE_IDL_UNION(T_, D_) &check<T_>,
#include "dds/idl_module.def"
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kChecks[data[0] % std::size(kChecks)](data + 1, size - 1);
  return 0;
}
