// Turns arbitrary configuration values into zelm values, as replies from an
// instrument arrive. The first byte chooses the path: a whole serialised
// ConfigurationValue, a compressed value (the rest is a zstd frame), or a
// JSON text. Only the DDS layer's own exceptions and the value tree's may
// come out; memory stays within the decompression and tree limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dds/cdr.h"
#include "dds/configuration_value.h"

namespace {

void convert(const ConfigurationValue& value) {
  try {
    zelm::Object out = from_configuration_value(value);
    (void)to_configuration_value(out);
  } catch (const DDSException&) {
  } catch (const zelm::BadAccess&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ConfigurationValue value;
  switch (data[0] % 4) {
    case 0:
      if (!ddscdr::decode(data + 1, size - 1, value)) return 0;
      break;
    case 1:
      value.compressedValue(CompressedData{static_cast<ConfigurationType>(data[0] / 4 % 10),
                                           std::vector<std::uint8_t>(data + 1, data + size)});
      break;
    case 2: value.jsonValue(std::string(reinterpret_cast<const char*>(data + 1), size - 1)); break;
    default: value.sequenceValue(std::string(reinterpret_cast<const char*>(data + 1), size - 1)); break;
  }
  convert(value);
  return 0;
}
