#pragma once
// The session's two optional text logs: the call log (one line per driver
// call and per raised error or warning) and the self-test log. Neither takes
// a lock; a session is not made for concurrent calls.
#include <concepts>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

// What both logs share: the file and the line being written.
class LogFile {
 public:
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Writes the line and "\n" and flushes, when the file is open.
  void writeLine(std::string_view line);
  // Writes what is pending and flushes, when the file is open.
  void flush();
  // Writes what is pending, flushes and closes; nothing when not open.
  void closeFile();
  bool isOpen() const { return fd >= 0; }

 protected:
  LogFile() = default;
  ~LogFile();

  // Opens the log in mode "w" (create or truncate) or "a" (create or
  // append). Throws InternalException 0x80044052 when a file is already open,
  // 0x80044053 for any other mode, 0x80047002 when the file does not open or
  // is not a regular file (a FIFO, a device, a directory: refused at once,
  // never waited on); `operation` is the argument of the last.
  void openFile(const std::string& path, const std::string& mode, const char* operation);

  int fd = -1;          // the open log file; -1 when none
  bool failed = false;  // a write failed: later writes do nothing
  std::string pendingLine;

 private:
  void writePending();
};

class FunctionLogger : public LogFile {
 public:
  // Gives the local time of a call line.
  using Clock = std::function<std::tm()>;

  FunctionLogger();
  ~FunctionLogger();

  void openFile(const std::string& path, const std::string& mode);

  // Appends "name = value" to the parameters of the next call line.
  void addParameter(std::string_view name, std::string_view value);
  // Only a real bool takes this form: an integer or a pointer must not turn
  // into "true" by accident.
  template <std::same_as<bool> Bool>
  void addParameter(std::string_view name, Bool value) {
    addParameter(name, std::string_view(value ? "true" : "false"));
  }

  // Writes "Function call:  <time>  <logName>    <parameters>" and empties
  // the parameters, also when no file is open.
  void logCall(std::string_view logName);

  // Replaces the source of the local time (the system clock by default).
  void setClock(Clock clock);

  // The 24-character time stamp of a call line: "Wed Jun 05 09:04:02 2024".
  static std::string formatTimeStamp(const std::tm& time);

 private:
  std::ostringstream parameters;
  Clock clock;
};

class SelfTestLogger : public LogFile {
 public:
  SelfTestLogger() = default;
  ~SelfTestLogger() = default;

  void openFile(const std::string& path, const std::string& mode);
};
