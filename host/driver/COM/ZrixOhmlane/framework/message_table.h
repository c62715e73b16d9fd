#pragma once
// The driver's message table (its rows in messages.def): texts of the
// errors the framework detects itself, with the HRESULT and help context of
// each id, and the formatter that fills in their inserts.
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

// The ids by name, from the rows of messages.def: kMessageNotInitialized,
// kMessageNullPointer, ...
#define OHMLANE_MESSAGE(id, name, result, helpContext, text) inline constexpr uint32_t kMessage##name = id;
#include "framework/messages.def"
#undef OHMLANE_MESSAGE

inline constexpr uint32_t kFirstMessageId = 1;
inline constexpr const char* kHelpFile = "ZrixOhmlane.chm";

// The table, entry id - kFirstMessageId for each id.
inline constexpr MessageEntry kMessageTable[] = {
#define OHMLANE_MESSAGE(id, name, result, helpContext, text) \
  {id, static_cast<HRESULT>(result), helpContext, text "\r\n"},
#include "framework/messages.def"
#undef OHMLANE_MESSAGE
};

inline constexpr uint32_t kLastMessageId = kFirstMessageId + static_cast<uint32_t>(std::size(kMessageTable)) - 1;
static_assert([] {
  for (uint32_t i = 0; i < std::size(kMessageTable); ++i) {
    if (kMessageTable[i].id != kFirstMessageId + i) return false;
  }
  return true;
}(), "message ids run from kFirstMessageId in the order of the rows");

constexpr bool IsMessageId(uint32_t id) { return id >= kFirstMessageId && id <= kLastMessageId; }

// The entry of an id; null for an id outside the table.
constexpr const MessageEntry* FindMessage(uint32_t id) {
  return IsMessageId(id) ? &kMessageTable[id - kFirstMessageId] : nullptr;
}

// The HRESULT of an id; E_UNEXPECTED outside the table. (By the id, not by
// FindMessage's pointer, which GCC's UndefinedBehaviorSanitizer keeps from
// being tested in a constant expression.)
constexpr HRESULT MessageResult(uint32_t id) {
  return IsMessageId(id) ? kMessageTable[id - kFirstMessageId].result : E_UNEXPECTED;
}

// The help context of an id; 0 outside the table.
constexpr DWORD MessageHelpContext(uint32_t id) {
  return IsMessageId(id) ? kMessageTable[id - kFirstMessageId].helpContext : 0;
}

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
