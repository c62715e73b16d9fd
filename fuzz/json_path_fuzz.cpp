// The JSON helpers on instrument documents: any document, any path, any
// text. Input: the document, a line break, the path, a line break, the text.
#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelm/json_path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\n');
  const size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  const std::string_view document = input.substr(0, first);
  const std::string path(first == std::string_view::npos ? std::string_view()
                                                         : input.substr(first + 1, second - first - 1));
  const std::string text(second == std::string_view::npos ? std::string_view() : input.substr(second + 1));

  json_error_t error;
  json_t* root = json_loadb(document.data(), document.size(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &error);
  if (root == nullptr) {
    root = json_object();
  }
  std::string dumped;
  jsonGetPath(path, root);
  jsonMembers(root);
  jsonStringValue(jsonGetPath(path, root));
  jsonSetPath(root, path, text);
  jsonDump(root, dumped);
  jsonDump(jsonGetPath(path, root), dumped);
  json_decref(root);
  return 0;
}
