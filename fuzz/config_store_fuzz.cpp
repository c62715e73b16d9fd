// Feeds arbitrary files to the configuration store's reader. Besides
// crashes and hangs it checks that a refused file leaves the store empty
// with an error text, and that every range of an accepted store is within
// the bounds the reader promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/config_store/config_store.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config_store::ConfigStore store;
  const auto result = store.Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.json");
  if (result.status != config_store::LoadStatus::Loaded) {
    check(result.status == config_store::LoadStatus::Invalid);
    check(!result.error.empty());
    check(store.Sessions().empty() && store.SoftwareModules().empty() && store.HardwareAssets().empty());
    return 0;
  }
  for (const auto& session : store.Sessions()) {
    check(store.FindDriverSession(session.name) != nullptr);
    for (const auto& name : session.virtualNames) {
      for (const auto& range : name.ranges) {
        check(range.minimum <= range.maximum);
        check(static_cast<int64_t>(range.maximum) - range.minimum < config_store::kMaxRangeNames);
      }
    }
  }
  return 0;
}
