// Feeds arbitrary option strings to the option parser. Besides crashes and
// hangs it checks what the parser promises: only the driver's own exception
// leaves it, separators map back to the caller's text, file names are taken
// from the caller's text, and every slot list names module slots of at most
// the allowed number of hosts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "errors/error_message.h"
#include "errors/internal_exception.h"
#include "session/session_options.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void checkSlotList(const std::string& list) {
  check(!list.empty());
  size_t begin = 0;
  while (begin <= list.size()) {
    size_t end = list.find(',', begin);
    if (end == std::string::npos) {
      end = list.size();
    }
    const std::string slot = list.substr(begin, end - begin);
    check(!slot.empty() && slot.size() <= 3 && slot.find_first_not_of("0123456789") == std::string::npos);
    const int value = std::stoi(slot);
    check(value >= kFirstModuleSlot && value <= kLastModuleSlot && value < kSlotHostStride);
    begin = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const OptionText text = InsertOptionSeparators(input);
  check(text.origin.size() == text.text.size());
  for (size_t i = 0; i < text.text.size(); ++i) {
    check(text.origin[i] == OptionText::kInserted ? text.text[i] == ',' : text.origin[i] < input.size());
  }

  SessionOptions options;
  std::vector<std::string> slotLists;
  std::map<std::string, std::string> slotTexts;
  OptionStringParser parser(options, slotLists, slotTexts, [](const std::string& name, const std::string&) {
    throw InternalException(static_cast<int32_t>(0x8004704Bu), error_tables::formatMessage(static_cast<int32_t>(0x8004704Bu), name));
  });
  try {
    parser.ParseOptionString(input);
  } catch (const InternalException& e) {
    check(e.code == static_cast<int32_t>(0x8004704Bu) || e.code == static_cast<int32_t>(0x8004704Cu));
  }
  check(input.find(options.logFile) != std::string::npos);
  check(input.find(options.selfTestLogFile) != std::string::npos);
  check(slotLists.size() <= static_cast<size_t>(kMaxSlotHosts));
  for (const std::string& list : slotLists) {
    checkSlotList(list);
  }
  return 0;
}
