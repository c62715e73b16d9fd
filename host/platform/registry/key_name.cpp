/*
 * Translates between registry names and their stored forms, with one escape scheme for file names
 * and a looser one for fields in a value file. Both write a byte as "%" and two upper-case hex
 * digits and share the decoder, which refuses anything else. Key paths are checked segment by
 * segment, including the length each will have once escaped.
 */
#include "platform/registry/key_name.h"

namespace zrix::registry {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Changes ASCII letters only, whatever the locale, so a stored file name does not depend on the
// environment.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool keptInSegment(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '{' ||
         c == '}' || c == '-';
}

void appendEscaped(std::string& out, char c) {
  const auto b = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // only the upper-case digits we write
}

// Decodes %XX at text[i]; -1 when malformed.
int decodeAt(std::string_view text, std::size_t i) {
  // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
  if (i + 2 >= text.size()) return -1;
  const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string escapeSegment(std::string_view segment) {
  std::string out;
  // Dots are normally kept, but these two names have a meaning to the file system, so ".." becomes
  // "%2E%2E". A name such as "a.b" is unchanged.
  const bool dots = segment == "." || segment == "..";
  for (char c : segment) {
    c = lower(c);
    if (!dots && keptInSegment(c)) {
      out.push_back(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::optional<std::string> unescapeSegment(std::string_view fileName) {
  std::string out;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const char c = fileName[i];
    if (c == '%') {
      const int b = decodeAt(fileName, i);
      if (b < 0) return std::nullopt;
      out.push_back(static_cast<char>(b));
      i += 2;
    } else if (keptInSegment(c)) {
      out.push_back(c);
    } else {
      return std::nullopt;
    }
  }
  // Escaping the result again must give the same file name. "%41" decodes to "A", which escapes to
  // "a", so it is refused and two files cannot stand for one key.
  if (out.empty() || escapeSegment(out) != fileName) return std::nullopt;  // one spelling only
  return out;
}

std::optional<std::vector<std::string>> splitKeyPath(std::string_view path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('\\', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (segment.empty() || segment.size() > kMaxSegment) return std::nullopt;
    if (segment.find('\0') != std::string_view::npos) return std::nullopt;
    if (segments.size() == kMaxDepth) return std::nullopt;
    // Escaping can triple the length: 86 spaces pass the segment limit but become 258 bytes, too
    // long for a file name.
    if (escapeSegment(segment).size() > kMaxEscapedSegment) return std::nullopt;
    segments.emplace_back(segment);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments;
}

std::string escapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Spaces, control bytes and non-ASCII bytes are escaped, so a field contains no separator or
    // line break: "a b" becomes "a%20b". Unlike key segments, case is kept.
    if (b >= 0x21 && b <= 0x7E && c != '%') {
      out.push_back(c);
    } else {
      appendEscaped(out, c);
    }
  }
  return out;
}

std::optional<std::string> unescapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      const int b = decodeAt(text, i);
      if (b < 0) return std::nullopt;
      out.push_back(static_cast<char>(b));
      i += 2;
    } else {
      const auto b = static_cast<unsigned char>(c);
      // A raw byte that escapeField would have escaped marks the text as malformed, so the whole
      // field is refused.
      if (b < 0x21 || b > 0x7E) return std::nullopt;
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace zrix::registry
