/*
 * Writes the session's text logs straight to a file descriptor, one complete line at a time. A
 * call line is built in two steps: addParameter collects "name = value" pairs, then logCall puts
 * the time stamp and the log name before them, writes the line and empties the collection. Both
 * calls do without the file when none is open, so callers need not test for it. A failed write
 * silences the log until the next openFile and is not reported to the caller.
 */
#include "session/function_logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <utility>

#include "errors/error_codes.h"
#include "errors/error_message.h"
#include "errors/internal_exception.h"

namespace {

std::tm systemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) {
    // A zeroed time still formats, as "Sun Jan 00 00:00:00 1900", so a failed conversion does not
    // cost the log its line.
    return std::tm{};
  }
  return local;
}

template <size_t N>
const char* nameAt(const std::array<const char*, N>& names, int index) {
  if (index < 0 || static_cast<size_t>(index) >= N) {
    return "???";
  }
  return names[static_cast<size_t>(index)];
}

}  // namespace

LogFile::~LogFile() {
  // An exception that left a destructor would end the process.
  try {
    closeFile();
  } catch (...) {
  }
}

void LogFile::openFile(const std::string& path, const std::string& mode, const char* operation) {
  if (isOpen()) {
    throw InternalException(error_codes::logAlreadyOpen, error_tables::formatMessage(error_codes::logAlreadyOpen));
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (mode == "a") {
    flags |= O_APPEND;
  } else if (mode != "w") {
    throw InternalException(error_codes::badLogMode, error_tables::formatMessage(error_codes::badLogMode));
  }
  // Non-blocking, so that a FIFO without a reader fails at once instead of
  // waiting for one; what opens is kept only when it is a regular file. It
  // is truncated only then, so nothing else is ever changed.
  int opened = ::open(path.c_str(), flags, 0666);
  struct stat status {};
  if (opened >= 0 && (::fstat(opened, &status) != 0 || !S_ISREG(status.st_mode) ||
                      (mode == "w" && ::ftruncate(opened, 0) != 0))) {
    ::close(opened);
    opened = -1;
  }
  if (opened < 0) {
    throw InternalException(error_codes::cannotOpenFile, error_tables::formatMessage(error_codes::cannotOpenFile, operation));
  }
  ::fcntl(opened, F_SETFL, flags & O_APPEND);
  fd = opened;
  // A write failure on an earlier file must not silence this one.
  failed = false;
  pendingLine.clear();
}

void LogFile::writeLine(std::string_view line) {
  if (!isOpen()) {
    return;
  }
  pendingLine.assign(line);
  pendingLine += '\n';
  flush();
}

void LogFile::writePending() {
  std::string_view rest = pendingLine;
  // write may take less than it is given: if 60 of 100 bytes go out, the next turn sends the other
  // 40. An interrupted call is repeated; another error, or a result of 0, sets failed and gives
  // the line up.
  while (!failed && !rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = true;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // Cleared after a failure too, so the unsent rest is never written by a later flush or
  // closeFile.
  pendingLine.clear();
}

void LogFile::flush() {
  if (!isOpen()) {
    return;
  }
  // Every line goes to the file at once: nothing is buffered here.
  writePending();
}

void LogFile::closeFile() {
  if (!isOpen()) {
    return;
  }
  writePending();
  ::close(fd);
  fd = -1;
}

FunctionLogger::FunctionLogger() : clock(systemLocalTime) {}

FunctionLogger::~FunctionLogger() = default;

void FunctionLogger::openFile(const std::string& path, const std::string& mode) {
  LogFile::openFile(path, mode, "FunctionLogger::openFile");
}

void FunctionLogger::addParameter(std::string_view name, std::string_view value) {
  // Nothing reads the parameters of a call line that no file receives.
  if (!isOpen()) {
    return;
  }
  if (!parameters.view().empty()) {
    parameters << ", ";
  }
  parameters << name << " = " << value;
}

void FunctionLogger::logCall(std::string_view logName) {
  if (!isOpen()) {
    // No time stamp and no line for a log nobody opened; parameters added
    // while a file was open still belong to this call only.
    if (!parameters.view().empty()) {
      // str empties the text and clear resets the stream's state flags; neither does the other's
      // work.
      parameters.str(std::string());
      parameters.clear();
    }
    return;
  }
  std::string line = "Function call:  ";
  // Calling an empty std::function would throw, so an empty clock falls back to the system time.
  line += formatTimeStamp(clock ? clock() : systemLocalTime());
  line += "  ";
  line += logName;
  line += "    ";
  line += parameters.str();
  parameters.str(std::string());
  parameters.clear();
  writeLine(line);
}

void FunctionLogger::setClock(Clock newClock) { clock = std::move(newClock); }

std::string FunctionLogger::formatTimeStamp(const std::tm& time) {
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<char, 96> text{};
  // tm_year counts from 1900 and is widened before the addition, so it cannot overflow an int: 124
  // gives 2024.
  const int length = std::snprintf(text.data(), text.size(), "%s %s %02d %02d:%02d:%02d %04lld",
                                   nameAt(days, time.tm_wday), nameAt(months, time.tm_mon), time.tm_mday, time.tm_hour,
                                   time.tm_min, time.tm_sec, static_cast<long long>(time.tm_year) + 1900);
  if (length < 0) {
    return std::string();
  }
  // snprintf returns the length the full text would have had, which can exceed the buffer; the
  // limit keeps the copy to the 95 characters that fit.
  return std::string(text.data(), std::min(static_cast<size_t>(length), text.size() - 1));
}

void SelfTestLogger::openFile(const std::string& path, const std::string& mode) {
  LogFile::openFile(path, mode, "SelfTestLogger::openFile");
}
