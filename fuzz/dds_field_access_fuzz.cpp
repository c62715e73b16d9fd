// Reads a named field of an arbitrary serialised sample, as the content
// filters and query conditions do. The first byte chooses the structure and
// the field; every failure must be a std::runtime_error whose text begins
// "Field " or "String ".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "dds/field_access.h"

namespace {

template <class T>
void read(const std::uint8_t* data, std::size_t size, std::uint8_t choice) {
  static const char* const extra[] = {"", "time.seconds", "time.nanoseconds", "time.x", "nothing"};
  const auto& names = ddsfields::FieldAccess<T>::instance().fieldNames();
  std::size_t pick = choice % (names.size() + 5);
  std::string field = pick < names.size() ? names[pick] : extra[pick - names.size()];
  if (size < 4 || data[0] != 0 || data[1] > 1) return;
  try {
    eprosima::fastcdr::FastBuffer buffer(reinterpret_cast<char*>(const_cast<std::uint8_t*>(data)), size);
    eprosima::fastcdr::Cdr cdr(buffer, eprosima::fastcdr::Cdr::DEFAULT_ENDIAN, eprosima::fastcdr::Cdr::DDS_CDR);
    cdr.read_encapsulation();
    ddsfields::FieldAccess<T>::instance().serializedValue(cdr, reinterpret_cast<const char*>(data) + size, field);
  } catch (const std::runtime_error& e) {
    std::string what = e.what();
    if (what.rfind("Field ", 0) != 0 && what.rfind("String ", 0) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::uint8_t choice = data[0];
  data += 1;
  size -= 1;
  switch (choice % 5) {
    case 0: read<Message>(data, size, choice / 5); break;
    case 1: read<QTLConfiguration>(data, size, choice / 5); break;
    case 2: read<MultiSampleParameterDataArray>(data, size, choice / 5); break;
    case 3: read<MultiSampleParameterDataQTL>(data, size, choice / 5); break;
    default: read<Time>(data, size, choice / 5); break;
  }
  return 0;
}
