// Reply header lines as a peer may send them: arbitrary bytes, cut into lines
// at every line feed, read one after another into one transfer's state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zelm/zelm_reply_headers.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelm::ReplyHeaderState state;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    end = end == std::string_view::npos ? input.size() : end + 1;
    // Each line in a buffer of its own length, so a read past it is caught.
    char* line = static_cast<char*>(std::malloc(end - start));
    std::memcpy(line, input.data() + start, end - start);
    zelm::parseReplyHeader(state, line, end - start);
    std::free(line);
    start = end;
  }
  if (state.mode < zelm::replyUnknown || state.mode > zelm::replyZelm) std::abort();
  for (const auto& entry : state.invalidations)
    if (entry.empty() || isSpace(entry.front()) || isSpace(entry.back()) || entry.find(',') != std::string::npos)
      std::abort();
  return 0;
}
