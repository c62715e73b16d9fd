/*
 * Turns one reply header line into changes to the caller's state. The line is split at its first
 * colon, and the name decides what the value changes. State carries over between lines: noCache is
 * only ever set, paths are appended, and a later content type can replace the mode.
 */
#include "zelm/zelm_reply_headers.h"

#include <string_view>

#include "platform/text.h"

namespace zelm {
namespace {

using platform::equalsIgnoringCase;
using platform::isBlank;

bool beginsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

void parseReplyHeader(ReplyHeaderState& state, const char* line, std::size_t length) {
  std::string_view text(line, length);
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = text.substr(0, colon);
  std::string_view value = text.substr(colon + 1);
  while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);

  // Media types and cache directives are case-insensitive tokens too.
  if (equalsIgnoringCase(name, "Content-Type")) {
    // Only the beginning is compared, so parameters after the type, as in "text/plain;
    // charset=utf-8", do not matter.
    if (beginsIgnoringCase(value, "application/zelm")) {
      state.mode = replyZelm;
    } else if (beginsIgnoringCase(value, "text/")) {
      state.mode = replyText;
      state.noCache = true;
    }
  } else if (equalsIgnoringCase(name, "Cache-Control")) {
    if (beginsIgnoringCase(value, "no-cache")) state.noCache = true;
  } else if (equalsIgnoringCase(name, "X-Cache-Invalidate")) {
    while (true) {
      const std::size_t comma = value.find(',');
      const std::string_view entry = platform::trimBlanks(value.substr(0, comma));
      // The entry is copied, because the view points into the caller's line. "/a,,/b" adds two
      // paths.
      if (!entry.empty()) state.invalidations.emplace_back(entry);
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
}

}  // namespace zelm
