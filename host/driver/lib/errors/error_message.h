#pragma once
// Text and message of a driver, IVI, device or class code, without a session:
// the lookup and the formatting every layer shares (the session's
// ErrorManager, the transports and the logs all format through these).
#include <cstdint>
#include <string>

namespace error_tables {

// Format text of a code: IVI rows, driver rows, device table, class table,
// else "(undefined error)".
std::string lookupText(int32_t code);

// The code's text with its "%s" conversions replaced left to right by
// a1..a5; arguments beyond the text's conversions are ignored, "%%" stands
// for one "%", and the arguments are never read as format text.
std::string formatMessage(int32_t code, const std::string& a1 = "", const std::string& a2 = "",
                          const std::string& a3 = "", const std::string& a4 = "", const std::string& a5 = "");

}  // namespace error_tables
