#pragma once
// The driver's message table: texts of the errors the framework detects
// itself, with the HRESULT and help context of each id, and the formatter
// that fills in their inserts.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/types.h"

struct MessageEntry {
  uint32_t id;
  HRESULT result;
  DWORD helpContext;
  const char* text;  // stored with its trailing "\r\n"
};

inline constexpr uint32_t kFirstMessageId = 1;
inline constexpr uint32_t kLastMessageId = 44;
inline constexpr const char* kHelpFile = "ZrixOhmlane.chm";

// The entry of an id; null for an id outside the table.
const MessageEntry* FindMessage(uint32_t id);

// The HRESULT of an id; E_UNEXPECTED outside the table.
HRESULT MessageResult(uint32_t id);
// The help context of an id; 0 outside the table.
DWORD MessageHelpContext(uint32_t id);

// Formats a message text: %1 to %99 take the inserts (a missing insert is
// the empty text; inserts are never expanded again), an optional "!s!"
// after the number is dropped, "%%" is "%", "%n" a line break, "%0" ends
// the text. The result is trimmed of blanks at the end, then at the start.
std::string FormatMessageInserts(std::string_view text, std::span<const std::string_view> inserts);

// The formatted text of an id; none for an id outside the table.
std::optional<std::string> FormatTableMessage(uint32_t id, std::span<const std::string_view> inserts);

// The text raised when a message cannot be formatted, bounded like the
// fixed buffer it was made for (at most 499 bytes).
std::string FormatFailureText(uint32_t id);
