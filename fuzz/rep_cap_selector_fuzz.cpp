// Feeds arbitrary selectors to the channel selector parser, for reading and
// for setting. It must end with one of its own statuses; a selector it
// accepts expands to at most kMaxNames distinct names of letters, digits,
// "_" and "!", and what a getter accepts a setter accepts alike. A selector
// taken as one plain name without parsing is one the parser expands to that
// very name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capi/rep_cap_selector.h"

namespace {

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

bool isNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '!';
}

std::vector<capi::FullName> parse(const std::string& text, bool forSetting, ViStatus& status) {
  capi::RepCapSelector selector(text.c_str());
  const char* failure = nullptr;
  status = selector.ParseText(forSetting, &failure);
  check((status == VI_SUCCESS) == (failure == nullptr));
  check(status == VI_SUCCESS || status == IVI_ERROR_BADLY_FORMED_SELECTOR ||
        status == IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR || status == IVI_ERROR_INVALID_RANGE_IN_SELECTOR);
  return selector.names();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The parser sees a C string: stop at the first zero byte.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  ViStatus forReading = 0;
  const std::vector<capi::FullName> read = parse(text, false, forReading);
  ViStatus forSetting = 0;
  const std::vector<capi::FullName> set = parse(text, true, forSetting);
  if (const std::optional<std::string_view> plain = capi::PlainSelectorName(text.c_str())) {
    check(*plain == text);
    const std::vector<capi::FullName> one{capi::FullName{text}};
    check(forReading == VI_SUCCESS && read == one && forSetting == VI_SUCCESS && set == one);
  }
  if (forReading == VI_SUCCESS) {
    check(forSetting == VI_SUCCESS && read == set);
  }
  if (forSetting != VI_SUCCESS) {
    check(set.empty());
    return 0;
  }
  check(set.size() <= capi::RepCapSelector::kMaxNames);
  std::set<capi::FullName> distinct(set.begin(), set.end());
  check(distinct.size() == set.size());
  for (const capi::FullName& name : set) {
    check(!name.empty());
    for (const std::string& component : name) {
      check(!component.empty() || text.empty());
      for (char c : component) {
        check(isNameChar(c));
      }
    }
  }
  return 0;
}
