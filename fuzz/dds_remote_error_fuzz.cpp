// The argument list of an instrument's error message over DDS: any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dds/dds_client_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  const auto pieces = remoteErrorArguments(message);
  if (pieces.size() < 5) std::abort();
  std::size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  if (total > message.size()) std::abort();
  return 0;
}
