#include "dds/type_support.h"

#include <fastcdr/FastBuffer.h>

#include "dds/idl_descriptions.h"

using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;

namespace {
// The module's descriptions are made when the library that holds the type
// supports is loaded.
[[maybe_unused]] const auto& kDescribed = idl::descriptions();
}  // namespace


template <ddscdr::TopicType T>
TopicTypeSupport<T>::TopicTypeSupport() {
  setName(defaultTypeName());
  // The first payload size; larger samples grow the writer's buffers.
  m_typeSize = 4 + static_cast<std::uint32_t>(ddscdr::serializedSize(T{})) + 512;
  m_isGetKeyDefined = ddscdr::KeyedTopicType<T>;
  // Peers get no type information: plain CDR of a fixed type on both sides.
  auto_fill_type_object(false);
  auto_fill_type_information(false);
}

template <ddscdr::TopicType T>
bool TopicTypeSupport<T>::serialize(void* data, Payload* payload) {
  try {
    FastBuffer buffer(reinterpret_cast<char*>(payload->data), payload->max_size);
    Cdr cdr(buffer, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
    cdr.serialize_encapsulation();
    payload->encapsulation = cdr.endianness() == Cdr::BIG_ENDIANNESS ? CDR_BE : CDR_LE;
    if (!ddscdr::serialize(cdr, *static_cast<const T*>(data))) return false;
    payload->length = static_cast<std::uint32_t>(cdr.getSerializedDataLength());
    return true;
  } catch (...) {
    return false;
  }
}

template <ddscdr::TopicType T>
bool TopicTypeSupport<T>::deserialize(Payload* payload, void* data) {
  T* sample = static_cast<T*>(data);
  bool ok = false;
  try {
    ok = ddscdr::decode(payload->data, payload->length, *sample);
    if (!ok) *sample = T{};
  } catch (...) {  // only a failed reset can land here
    ok = false;
  }
  markFailed(data, !ok);
  return ok;
}

template <ddscdr::TopicType T>
std::function<std::uint32_t()> TopicTypeSupport<T>::getSerializedSizeProvider(void* data) {
  return [data]() -> std::uint32_t {
    return static_cast<std::uint32_t>(4 + ddscdr::serializedSize(*static_cast<const T*>(data)));
  };
}

template <ddscdr::TopicType T>
void* TopicTypeSupport<T>::createData() {
  try {
    return new T();
  } catch (...) {
    return nullptr;
  }
}

template <ddscdr::TopicType T>
void TopicTypeSupport<T>::deleteData(void* data) {
  markFailed(data, false);
  delete static_cast<T*>(data);
}

template <ddscdr::TopicType T>
bool TopicTypeSupport<T>::getKey(void* data, Handle* handle, bool forceMd5) {
  if constexpr (ddscdr::KeyedTopicType<T>) {
    std::array<std::uint8_t, 16> hash{};
    if (!ddscdr::keyHash(*static_cast<const T*>(data), hash, forceMd5)) return false;
    for (std::size_t i = 0; i < 16; ++i) handle->value[i] = hash[i];
    return true;
  } else {
    (void)data;
    (void)handle;
    (void)forceMd5;
    return false;  // a type without a key has one instance
  }
}

template <ddscdr::TopicType T>
bool TopicTypeSupport<T>::failed(const T* sample) const {
  if (failedCount_.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> hold(failedLock_);
  return failed_.count(sample) != 0;
}

template <ddscdr::TopicType T>
void TopicTypeSupport<T>::markFailed(const void* sample, bool failed) {
  if (!failed && failedCount_.load(std::memory_order_acquire) == 0) return;
  try {
    std::lock_guard<std::mutex> hold(failedLock_);
    if (failed) {
      failed_.insert(sample);
    } else {
      failed_.erase(sample);
    }
    failedCount_.store(failed_.size(), std::memory_order_release);
  } catch (...) {
    // Out of memory while remembering a failure: the sample is already reset.
  }
}

#define OHMLANE_IDL_TOPIC(T_) template class TopicTypeSupport<T_>;
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_) template class TopicTypeSupport<T_>;
#include "dds/idl_module.def"
