/*
 * Expands the % sequences of a message text in one pass from left to right, and gives the system's
 * text for an error number. Inserts go to the output without being scanned again, so a % inside
 * one stays as it is.
 */
#include "platform/message/format_message.h"

#include <cstring>

namespace zrix {

std::string formatMessage(std::string_view text, std::span<const std::string> inserts) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A % that ends the text has nothing to escape and is copied.
    if (c != '%' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[++i];
    // %0 ends the message; whatever follows it is dropped.
    if (next == '0') break;
    if (next == 'n') {
      out += "\r\n";
    } else if (next >= '1' && next <= '9') {
      std::size_t number = static_cast<std::size_t>(next - '0');
      // Takes two digits at most: %123 is insert 12 followed by the character 3.
      if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        number = number * 10 + static_cast<std::size_t>(text[++i] - '0');
      }
      // A format such as the !s! of %1!s! is skipped, not applied; without a closing ! it is
      // copied as ordinary text.
      if (i + 1 < text.size() && text[i + 1] == '!') {
        const std::size_t close = text.find('!', i + 2);
        if (close != std::string_view::npos) i = close;
      }
      // Inserts count from 1, and a number past the last one adds nothing.
      if (number <= inserts.size()) out += inserts[number - 1];
    } else {
      out.push_back(next);  // %%, %., %!, %<blank> and anything else: the character
    }
  }
  return out;
}

std::string systemMessage(int error) {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? text : "Unknown error " + std::to_string(error);
}

}  // namespace zrix
