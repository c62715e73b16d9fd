// Attribute values of the trace file: whatever a call carries (client
// texts, instrument replies, error texts with line breaks, broken UTF-8)
// becomes text an XML parser accepts and reads back unchanged where XML
// allows it.
#include "platform/com/utf.h"
#include "framework/trace_file.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string EscapeXmlAttribute(std::string_view text) {
  // The round trip through UTF-16 replaces every malformed sequence.
  const std::string valid = zrix::utf16ToUtf8(zrix::utf8ToUtf16(text));
  std::string out;
  out.reserve(valid.size() + 8);
  for (size_t at = 0; at < valid.size(); ++at) {
    const char c = valid[at];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += kReplacement;
        } else if (c == '\xEF' && valid.compare(at, 2, "\xEF\xBF") == 0 && at + 2 < valid.size() &&
                   (valid[at + 2] == '\xBE' || valid[at + 2] == '\xBF')) {
          out += kReplacement;  // U+FFFE and U+FFFF are no XML characters
          at += 2;
        } else {
          out += c;
        }
    }
  }
  return out;
}
