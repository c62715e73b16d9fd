#pragma once
// Message-table texts with inserts. In a message text:
//   %1 .. %99   the insert of that number (a "!...!" format after it, such
//               as %1!s!, is accepted and ignored: inserts are texts);
//               an insert that was not given formats as empty;
//   %n          a line break "\r\n";   %0  ends the message here;
//   %%  %.  %!  %<blank>   the character itself.
// Inserts are copied as they are and never scanned for "%" again, and
// nothing is read past the inserts given.
#include <span>
#include <string>
#include <string_view>

#include "platform/com/api.h"

namespace zrix {

ZRIX_COM_API std::string formatMessage(std::string_view text, std::span<const std::string> inserts);

// The system's text for an errno value (as "FormatMessage from the
// system" gives for the last error).
ZRIX_COM_API std::string systemMessage(int error);

}  // namespace zrix
