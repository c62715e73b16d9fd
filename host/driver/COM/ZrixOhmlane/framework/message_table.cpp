#include "message_table.h"

#include <cstdio>

#include "framework_text.h"

namespace {

constexpr HRESULT hr(uint32_t bits) { return static_cast<HRESULT>(bits); }

constexpr MessageEntry kMessages[] = {
    {1, hr(0x00000000), 0, "ZrixOhmlane: Success.\r\n"},
    {2, hr(0x80047000), 0, "ZrixOhmlane: Unrecoverable failure.\r\n"},
    {3, hr(0x80047001), 0, "ZrixOhmlane: Instrument error detected.  Use ErrorQuery() to determine error(s).\r\n"},
    {4, hr(0x80047002), 0, "ZrixOhmlane: Cannot open file.\r\n"},
    {5, hr(0x80047003), 0, "ZrixOhmlane: Error reading file.\r\n"},
    {6, hr(0x80047004), 0, "ZrixOhmlane: Error writing file.\r\n"},
    {7, hr(0x8004700B), 0, "ZrixOhmlane: The path name is invalid.\r\n"},
    {8, hr(0x80047010), 0, "ZrixOhmlane: Invalid value '%1' for method '%2', parameter '%3'.\r\n"},
    {9, hr(0x80047011), 0, "ZrixOhmlane: Does not support this class-compliant feature: method '%1'.\r\n"},
    {10, hr(0x80047012), 0, "ZrixOhmlane: Does not support this class-compliant feature: property '%1'.\r\n"},
    {11, hr(0x80047013), 0,
     "ZrixOhmlane: Does not support this class-compliant feature: Enumeration value '%1' passed as the value for "
     "parameter '%2' in method '%3'.\r\n"},
    {12, hr(0x8004701D), 0, "ZrixOhmlane: A connection to the instrument has not been established.\r\n"},
    {13, hr(0x80047020), 0, "ZrixOhmlane: Unknown channel name.\r\n"},
    {14, hr(0x80047023), 0, "ZrixOhmlane: Too many files are opened.\r\n"},
    {15, hr(0x80047044), 0, "ZrixOhmlane: A channel name is required.\r\n"},
    {16, hr(0x80047049), 0, "ZrixOhmlane: The option string is missing an option name.\r\n"},
    {17, hr(0x8004704A), 0, "ZrixOhmlane: The option string is missing an option value.\r\n"},
    {18, hr(0x8004704B), 0, "ZrixOhmlane: The '%1' name in the option string is unknown.\r\n"},
    {19, hr(0x8004704C), 0, "ZrixOhmlane: The '%1' value in the option string is unknown.\r\n"},
    {20, hr(0x80047056), 0, "ZrixOhmlane: Could not allocate necessary memory.\r\n"},
    {21, hr(0x80047057), 0, "ZrixOhmlane: Operation in progress.\r\n"},
    {22, hr(0x80047058), 0, "ZrixOhmlane: Null pointer passed for method '%1', parameter '%2'.\r\n"},
    {23, hr(0x80047059), 0, "ZrixOhmlane: Unexpected response from the instrument.\r\n"},
    {24, hr(0x8004705B), 0, "ZrixOhmlane: File not found.\r\n"},
    {25, hr(0x8004705C), 0, "ZrixOhmlane: Invalid file format.\r\n"},
    {26, hr(0x8004705D), 0, "ZrixOhmlane: The instrument status is not available.\r\n"},
    {27, hr(0x8004705E), 0, "ZrixOhmlane: Instrument ID query failed.\r\n"},
    {28, hr(0x8004705F), 0, "ZrixOhmlane: Instrument reset failed.\r\n"},
    {29, hr(0x80047060), 0, "ZrixOhmlane: Unknown resource.\r\n"},
    {30, hr(0x80047061), 0, "ZrixOhmlane: The driver is already initialized.\r\n"},
    {31, hr(0x80047062), 0, "ZrixOhmlane: The simulation state cannot be changed.\r\n"},
    {32, hr(0x80047063), 0,
     "ZrixOhmlane: The number of levels in the selector is not valid for the '%1' repeated capability.\r\n"},
    {33, hr(0x80047064), 0, "ZrixOhmlane: The range '%1' is not valid for the repeated capability '%2'.\r\n"},
    {34, hr(0x80047065), 0, "ZrixOhmlane: Unknown name in selector.\r\n"},
    {35, hr(0x80047066), 0, "ZrixOhmlane: The repeated capability selector is badly-formed.\r\n"},
    {36, hr(0x80047067), 0, "ZrixOhmlane: Unknown physical repeated capability selector.\r\n"},
    {37, hr(0x00047065), 0, "ZrixOhmlane: ID Query is not supported by this instrument.\r\n"},
    {38, hr(0x00047066), 0, "ZrixOhmlane: Reset is not supported by this instrument.\r\n"},
    {39, hr(0x00047067), 0, "ZrixOhmlane: Self test is not supported by this instrument.\r\n"},
    {40, hr(0x00047068), 0, "ZrixOhmlane: Error query is not supported by this instrument.\r\n"},
    {41, hr(0x00047069), 0, "ZrixOhmlane: Firmware revision query is not supported by this instrument.\r\n"},
    {42, hr(0x80044214), 25, "ZrixOhmlane: I/O error: %1.\r\n"},
    {43, hr(0x80044215), 25, "ZrixOhmlane: I/O timeout error: %1.\r\n"},
    {44, hr(0x80044216), 25, "ZrixOhmlane: Instrument model does not support this feature: %1.\r\n"},
};

static_assert(std::size(kMessages) == kLastMessageId);

}  // namespace

const MessageEntry* FindMessage(uint32_t id) {
  if (id < kFirstMessageId || id > kLastMessageId) {
    return nullptr;
  }
  return &kMessages[id - kFirstMessageId];
}

HRESULT MessageResult(uint32_t id) {
  const MessageEntry* entry = FindMessage(id);
  return entry ? entry->result : E_UNEXPECTED;
}

DWORD MessageHelpContext(uint32_t id) {
  const MessageEntry* entry = FindMessage(id);
  return entry ? entry->helpContext : 0;
}

std::string FormatMessageInserts(std::string_view text, std::span<const std::string_view> inserts) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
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
