/*
 * Picks the reply's format, its cacheability and a list of invalidated entries out of header
 * lines, passed one per call. The results gather in the caller's ReplyHeaderState: nothing here
 * resets it, so the outcome depends on all the lines fed to the same state. Header names and the
 * recognised values are compared without regard to ASCII case, and lines with other names change
 * nothing.
 */
#include "comm/zelm_reply_headers.h"

#include <string_view>

namespace zelm {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool beginsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void parseReplyHeader(ReplyHeaderState& state, const char* line, std::size_t length) {
  std::string_view text(line, length);
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  // A line with no colon, such as the status line or the blank line that ends the headers, leaves
  // the state as it was.
  if (colon == std::string_view::npos) return;
  const std::string_view name = text.substr(0, colon);
  std::string_view value = text.substr(colon + 1);
  while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);

  // Media types and cache directives are case-insensitive tokens too.
  if (equalsIgnoringCase(name, "Content-Type")) {
    // Only the beginning is compared, so parameters may follow: "text/html; charset=utf-8" still
    // counts as text. A type that matches neither prefix keeps the previous mode.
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
      // For the last entry comma is npos, and substr then takes the rest of the value. "a, ,b"
      // adds "a" and "b"; the blank entry between them is dropped.
      const std::string_view entry = trim(value.substr(0, comma));
      if (!entry.empty()) state.invalidations.emplace_back(entry);
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
  }
}

}  // namespace zelm
