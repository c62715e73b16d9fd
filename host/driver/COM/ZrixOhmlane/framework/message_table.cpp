/*
 * Turns a message id and its inserts into the text shown to a client. The table entry is looked up
 * first, then its text is expanded in one pass; an unknown id gives no text, and FormatFailureText
 * supplies a bounded replacement.
 */
#include "framework/message_table.h"

#include <cstdio>

#include "framework/framework_text.h"

std::string FormatMessageInserts(std::string_view text, std::span<const std::string_view> inserts) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign at the very end has nothing to select and is copied as it is.
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[i + 1];
    if (next == '0') {
      break;
    }
    if (next >= '1' && next <= '9') {
      size_t number = static_cast<size_t>(next - '0');
      i += 1;
      // A second digit belongs to the number, so "%12" means insert 12, never insert 1 followed by
      // "2".
      if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
        number = number * 10 + static_cast<size_t>(text[i + 1] - '0');
        i += 1;
      }
      if (text.substr(i + 1, 3) == "!s!") {
        i += 3;
      }
      if (number <= inserts.size()) {
        out += inserts[number - 1];
      }
      continue;
    }
    i += 1;
    out += next == 'n' ? std::string_view("\r\n") : std::string_view(&text[i], 1);
  }
  // Trimming also removes the line break stored at the end of table texts.
  return TrimBlanks(out);
}

std::optional<std::string> FormatTableMessage(uint32_t id, std::span<const std::string_view> inserts) {
  const MessageEntry* entry = FindMessage(id);
  if (entry == nullptr) {
    return std::nullopt;
  }
  return FormatMessageInserts(entry->text, inserts);
}

std::string FormatFailureText(uint32_t id) {
  char reason[160];
  std::snprintf(reason, sizeof reason,
                "The system cannot find message text for message number 0x%X in the message file for ZrixOhmlane.",
                id);
  char buffer[500];
  std::snprintf(buffer, sizeof buffer,
                "Internal Error: Unable to retrieve and format error message from message table.\n"
                "Resource ID = %d\nLanguage ID = %d\nReason = '%s'",
                static_cast<int>(id), 0, reason);
  return buffer;
}
