#pragma once
// Error service of one driver session: code-to-text lookup, formatting with up
// to five string arguments, report and raise, and the two error queues.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "errors/internal_exception.h"

class FunctionLogger;

class ErrorManager {
 public:
  struct QueuedError {
    int32_t code;
    std::string text;
  };

  // Errors raised are written to the call log, when there is one.
  explicit ErrorManager(FunctionLogger* callLog);
  ~ErrorManager();
  ErrorManager(const ErrorManager&) = delete;
  ErrorManager& operator=(const ErrorManager&) = delete;

  // Format text of a code: IVI map, driver map, device table, class table,
  // else "(undefined error)".
  std::string lookupText(int32_t code) const;

  // The code's text with its "%s" conversions replaced left to right by
  // a1..a5; arguments beyond the text's conversions are ignored. The
  // arguments are never read as format text.
  std::string getMessage(int32_t code, std::string a1 = "", std::string a2 = "", std::string a3 = "",
                         std::string a4 = "", std::string a5 = "") const;

  // Formats the code's text and raises it.
  [[noreturn]] void report(int32_t code, std::string a1 = "", std::string a2 = "", std::string a3 = "",
                           std::string a4 = "", std::string a5 = "");

  // Writes "Error:  " (code < 0) or "Warning:  " and the message to the
  // session's call log, then throws Haldor::ZRIXException.
  [[noreturn]] void raise(const InternalException& e);

  void popError(int32_t& code, std::string& text);
  void clear();
  void checkThreadErrors();

 private:
  std::mutex mutex;
  std::vector<QueuedError> threadErrors;
  std::vector<QueuedError> errorQueue;
  FunctionLogger* callLog;
};
