// Feeds arbitrary option strings to the framework's option processing: the
// pair splitter, the DriverSetup part and the driver node that applies
// them. Besides crashes and hangs it checks what the splitter promises
// (names and values trimmed, without "," or "=", found in the input) and
// that a failure is one of the option errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/framework_text.h"
#include "framework/option_pairs.h"
#include "framework/standalone_driver.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkPairs(const std::string& input) {
  PairTable table;
  SplitOptionPairs(input, table);
  table.forEach([&input](const std::string& name, const std::string& value) {
    for (const std::string* part : {&name, &value}) {
      check(part->find_first_of(",=") == std::string::npos);
      check(TrimBlanks(*part) == *part);
      check(input.find(*part) != std::string::npos);
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkPairs(input);
  const OptionStringParts parts = SplitDriverSetup(input);
  check(parts.optionPart.size() + parts.driverSetup.size() <= input.size());

  StandaloneDriver* driver = zrix::newObject<StandaloneDriver>();
  check(driver != nullptr);
  const HRESULT result = driver->ProcessOptionString(input);
  check(result == S_OK || result == static_cast<HRESULT>(0x80047010) || result == static_cast<HRESULT>(0x8004704C));
  SetErrorInfo(0, nullptr);
  driver->Release();
  return 0;
}
