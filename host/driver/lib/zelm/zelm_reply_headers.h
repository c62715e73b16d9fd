#pragma once
// Reading the reply headers of a zelm HTTP transfer: the content type sets
// the reply mode, "Cache-Control" and a text reply keep the reply out of the
// cache, and "X-Cache-Invalidate" names the paths that the request changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelm {

enum ReplyMode : int32_t {
  replyUnknown = 0,
  replyText = 1,
  replyZelm = 2,
};

struct ReplyHeaderState {
  int32_t mode = replyUnknown;
  bool noCache = false;
  std::vector<std::string> invalidations;
};

// Reads one header line as libcurl hands it over (line break included; no
// terminating NUL). Field names compare without regard to case, as HTTP
// defines them; a line that is not one of the three fields changes nothing.
void parseReplyHeader(ReplyHeaderState& state, const char* line, std::size_t length);

}  // namespace zelm
