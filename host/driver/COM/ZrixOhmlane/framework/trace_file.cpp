/*
 * Writes an XML trace file one record at a time and gathers the same record text for listeners.
 * Open picks the path and writes the header; StartElement, WriteAttribute and EndElement then add
 * text to a buffer, which goes to disk when a top-level record ends or a periodic flush is due.
 * The element stack drives indentation, end tags and the moment to write. The size of the last
 * whole state is remembered, so a failed write can be cut back to it. CloseFile ends what is still
 * open, and a suspended file stays open until then.
 */
#include "framework/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "framework/framework_text.h"
#include "platform/registry/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr HRESULT kInvalidName = hresultFromWin32(123);  // the name is not usable as a path
constexpr HRESULT kNotRegular = hresultFromWin32(5);     // only a regular file is a trace

std::string fault(std::string_view path, std::string_view reason) {
  return "Trace file '" + std::string(path) + "': " + std::string(reason);
}

// Only the text is lowered, so the ending must be passed in lower case.
bool endsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && ToLowerAscii(text.substr(text.size() - end.size())) == end;
}

// The file part of a path: after the last "/".
std::string_view filePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Looks at the file part alone, so the dot in "/a.b/log" does not count as an extension.
bool hasExtension(std::string_view path) { return filePart(path).find('.') != std::string_view::npos; }

// Adds the extension when the name has none (another one is kept).
std::string withExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (!endsWithNoCase(filePart(name), extension) && !hasExtension(name)) {
    out += extension;
  }
  return out;
}

std::string inCurrentDirectory(std::string_view name) {
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  return ec ? std::string(name) : (current / fs::path(std::string(name))).string();
}

// "file://" and the absolute path with everything but unreserved
// characters and "/" percent-escaped.
std::string fileUri(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  const std::string text = ec ? path : absolute.lexically_normal().string();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // The unsigned type keeps the shift and the table index in range for bytes above 0x7F. A space,
  // 0x20, becomes "%20".
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

CTraceFile::CTraceFile() : processId_(static_cast<uint32_t>(::getpid())) {}

CTraceFile::~CTraceFile() { CloseFile(); }

int64_t CTraceFile::now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

HRESULT CTraceFile::Start(std::string_view identifier, const CATID& category, std::string_view companyName) {
  identifier_ = std::string(identifier);
  companyName_ = std::string(companyName);
  // A close still waiting from the previous run is carried out first, before listeners are loaded
  // and a new file is opened.
  if (ClosePending) {
    PendingClose();
  }
  const HRESULT loaded = LoadListeners(category);
  if (FAILED(loaded)) {
    return loaded;
  }
  return Trace ? Open() : S_OK;
}

// Returns an absolute path where it can, or an empty string for a name that cannot be used. An
// empty trace name gives the identifier plus local time; "run" becomes "run.xml", "run.txt" stays,
// and "dir/" is refused because its file part is empty.
std::string CTraceFile::TracePath(std::string_view traceName, std::string_view identifier, std::time_t now) {
  std::string name;
  if (traceName.empty()) {
    std::tm local{};
    char stamp[64] = {};
    if (localtime_r(&now, &local) == nullptr || std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local) == 0) {
      return std::string();
    }
    name = std::string(identifier) + "_" + stamp + ".xml";
  } else if (!filePart(traceName).empty()) {
    name = withExtension(traceName, ".xml");
  }
  if (name.empty() || name.find('\0') != std::string::npos) {
    return std::string();
  }
  return fs::path(name).is_absolute() ? name : inCurrentDirectory(name);
}

HRESULT CTraceFile::Open() {
  if (State == TraceState::Recording) {
    return E_UNEXPECTED;
  }
  // A suspended file ends before the new one starts.
  CloseFile();
  // The clock is read once, so a time in the file name, the open time and the start of the first
  // save interval agree.
  const int64_t opened = now();
  openFault_.clear();
  const std::string path = TracePath(TraceName, identifier_, static_cast<std::time_t>(opened));
  if (path.empty()) {
    openFault_ = fault(TraceName, "not a usable file name");
    return kInvalidName;
  }
  const HRESULT created = CreateAndWriteHeader(path);
  if (FAILED(created)) {
    return created;
  }
  openTime_ = opened;
  lastSaveTime_ = opened;
  State = TraceState::Recording;
  return S_OK;
}

// A missing, numeric or NUL-bearing registry value leaves the root empty, which makes the folder
// relative to the current directory. The company's folder is used only if it exists; otherwise a
// fixed one is named without checking it.
std::string CTraceFile::StylesheetFolder(std::string_view companyName) {
  std::string root;
  zrix::registry::Value value;
  if (SUCCEEDED(zrix::registry::queryValue(zrix::registry::Root::LocalMachine, "SOFTWARE\\IVI", "IviStandardRootDir",
                                           value)) &&
      value.type != zrix::registry::ValueType::Dword && value.text.find('\0') == std::string::npos) {
    root = value.text;
  }
  const fs::path components = root.empty() ? fs::path("Components") : fs::path(root) / "Components";
  std::error_code ec;
  if (!companyName.empty() && fs::is_directory(components / std::string(companyName), ec)) {
    return (components / std::string(companyName)).string();
  }
  return (components / "Bellcrest Tools").string();
}

std::string CTraceFile::StylesheetPath(std::string_view traceTransform, std::string_view folder) {
  if (traceTransform.empty()) {
    return (fs::path(std::string(folder)) / "trace.xslt").string();
  }
  // A bare name is looked up in the folder and gets the extension if it has none: "my" becomes
  // "my.xslt" there. A name with a "/" is taken exactly as given.
  if (traceTransform.find('/') == std::string_view::npos) {
    return (fs::path(std::string(folder)) / withExtension(traceTransform, ".xslt")).string();
  }
  return std::string(traceTransform);
}

HRESULT CTraceFile::CreateAndWriteHeader(const std::string& path) {
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos) {
    openFault_ = fault(path, "not a usable file name");
    return kInvalidName;
  }
  // Without blocking, so that a FIFO fails at once (or opens, to be refused
  // below) instead of waiting for a reader; without truncating, so that
  // nothing but a regular file is ever changed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    // A directory, or a FIFO, socket or device without a reader.
    if (error == EISDIR || error == ENXIO) {
      openFault_ = fault(path, "not a regular file");
      return kNotRegular;
    }
    openFault_ = fault(path, std::strerror(error));
    return hresultFromErrno(error);
  }
  struct stat info {};
  // The check is made on the open descriptor, not on the path, so it concerns the very file that
  // will be written.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    openFault_ = fault(path, "not a regular file");
    return kNotRegular;
  }
  // Only now, known to be a regular file, is it emptied; setting the flags to 0 takes O_NONBLOCK
  // off again for the writes to come.
  if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    const int error = errno;
    ::close(fd);
    openFault_ = fault(path, std::strerror(error));
    return hresultFromErrno(error);
  }
  fd_ = fd;
  path_ = path;
  writeFailed_ = false;
  wholeSize_ = 0;
  wholeRootHasRecords_ = false;
  pending_.clear();
  listenerText_.clear();
  elements_.clear();
  startTagOpen_ = false;
  put("<?xml version=\"1.0\"?>", false);
  put(kLineEnd, false);
  // The resolved path replaces the setting. It contains a "/", so a later open takes it as it
  // stands unless the setting is changed.
  TraceTransform = StylesheetPath(TraceTransform, StylesheetFolder(companyName_));
  std::error_code ec;
  if (fs::is_regular_file(TraceTransform, ec)) {
    put("<?xml-stylesheet type=\"text/xsl\" href=\"" + EscapeXmlAttribute(fileUri(TraceTransform)) + "\"?>", false);
    put(kLineEnd, false);
  }
  // The root's start tag stays unfinished in the header. The first record closes it, or EndElement
  // turns it into an empty element.
  StartElement("TraceRecords", false);
  // A file that cannot take even its header is no trace.
  const std::string header = std::move(pending_);
  pending_.clear();
  // Calls writeAll directly, because writeOut would try to repair the file and keep it open, while
  // here the open has to fail with the error.
  if (!writeAll(header)) {
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    elements_.clear();
    startTagOpen_ = false;
    openFault_ = fault(path, std::strerror(error));
    return hresultFromErrno(error);
  }
  wholeSize_ = static_cast<int64_t>(header.size());
  return S_OK;
}

// Nothing reaches the disk here. Text marked for copying is also gathered for the listeners, if
// there are some.
void CTraceFile::put(std::string_view text, bool copy) {
  pending_.append(text);
  if (copy && !listeners_.empty()) {
    listenerText_.append(text);
  }
}

bool CTraceFile::writeAll(std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text, so the loop goes on with the rest. A zero result
    // sets EIO, giving callers an errno to report.
    const ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;
      }
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool CTraceFile::writeOut() {
  // After a failure new text is dropped, so nothing follows the end already put on the file.
  if (fd_ < 0 || writeFailed_) {
    pending_.clear();
    return !writeFailed_;
  }
  const bool written = writeAll(pending_);
  pending_.clear();
  if (!written) {
    endAfterWriteFailure();
    return false;
  }
  // Between top-level records: everything written so far is whole.
  if (elements_.size() <= 1) {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0) {
      wholeSize_ = static_cast<int64_t>(at);
      wholeRootHasRecords_ = elements_.empty() || elements_.front().hasChildren;
    }
  }
  return true;
}

void CTraceFile::endAfterWriteFailure() {
  // What a failed write left of a record goes; the root ends after the last
  // whole record when the room for its end tag is there, else the file
  // keeps the whole records alone.
  const bool recordOpen = elements_.size() > 1;
  // Cutting the file does not move the write position; without the seek, the end tag would land
  // beyond the end and leave a gap of zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(wholeSize_)) == 0 && ::lseek(fd_, 0, SEEK_END) >= 0) {
    // With no whole record the root's start tag is still unfinished on disk, so it is closed as an
    // empty element.
    const std::string end = wholeRootHasRecords_ ? "</TraceRecords>\r\n" : "/>\r\n";
    if (!elements_.empty() && !writeAll(end)) {
      static_cast<void>(::ftruncate(fd_, static_cast<off_t>(wholeSize_)));
    }
  }
  writeFailed_ = true;
  elements_.clear();
  startTagOpen_ = false;
  // A record the file could not take in whole still reaches the listeners
  // when it is complete; a cut one does not.
  if (recordOpen) {
    listenerText_.clear();
  }
  if (State == TraceState::Recording) {
    State = TraceState::Suspended;
  }
}

void CTraceFile::StartElement(std::string_view name, bool copy) {
  if (fd_ < 0 || writeFailed_) {
    return;
  }
  // A start tag is left open for attributes until a child arrives. The child finishes it and marks
  // the parent as needing a full end tag.
  if (startTagOpen_) {
    put(">", copy);
    put(kLineEnd, copy);
    if (!elements_.empty()) {
      elements_.back().hasChildren = true;
    }
  }
  put(std::string(elements_.size(), '\t'), copy);
  put("<", copy);
  put(name, copy);
  elements_.push_back({std::string(name), false});
  startTagOpen_ = true;
}

void CTraceFile::WriteAttribute(std::string_view name, std::string_view value) {
  // Attributes count only between StartElement and the next start or end of an element; at other
  // times they are ignored.
  if (fd_ < 0 || writeFailed_ || !startTagOpen_) {
    return;
  }
  put(" ", true);
  put(name, true);
  put("=\"", true);
  put(EscapeXmlAttribute(value), true);
  put("\"", true);
}

void CTraceFile::EndElement(bool copy) {
  if (fd_ < 0 || elements_.empty()) {
    return;
  }
  const Element element = std::move(elements_.back());
  elements_.pop_back();
  // The element is already popped, so the stack size gives the same number of tabs as its start
  // tag had.
  if (element.hasChildren) {
    put(std::string(elements_.size(), '\t'), copy);
    put("</", copy);
    put(element.name, copy);
    put(">", copy);
  } else {
    put("/>", copy);
  }
  put(kLineEnd, copy);
  startTagOpen_ = false;
  // Depth 1 means a top-level record has just ended and depth 0 the root, so a record normally
  // reaches the file in one piece.
  if (elements_.size() <= 1) {
    writeOut();
  }
}

HRESULT CTraceFile::FlushAndSizeCheck() {
  if (fd_ < 0) {
    return S_OK;
  }
  const int64_t at = now();
  // Whole minutes count: with an interval of 2, 119 seconds give 1 and nothing happens, while 120
  // seconds cause a flush. The size is checked only then, so the file can pass the limit in
  // between.
  const int64_t minutes = (at - lastSaveTime_) / 60;
  if (minutes < TraceSaveInterval) {
    return S_OK;
  }
  if (!writeOut() || writeFailed_) {
    return S_OK;  // suspended already; the pending close still runs
  }
  // EINVAL and EROFS mean the file does not support syncing and are ignored. Other errors return
  // before lastSaveTime_ moves, so the next call tries again.
  if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    return hresultFromErrno(errno);
  }
  struct stat info {};
  const bool known = ::fstat(fd_, &info) == 0;
  HRESULT result = S_OK;
  if (!known || info.st_size > static_cast<off_t>(TraceSizeMax)) {
    if (Trace && State != TraceState::Closed) {
      State = TraceState::Suspended;
    } else {
      result = E_UNEXPECTED;
    }
  }
  lastSaveTime_ = at;
  return result;
}

void CTraceFile::CloseAfterRecord() {
  // Closing inside a record would cut it short, so the wish is only noted and PendingClose carries
  // it out later.
  if (IsOpen() && Depth() > 1) {
    ClosePending = true;
  } else {
    CloseFile();
  }
}

void CTraceFile::PendingClose() {
  if (!ClosePending) {
    return;
  }
  CloseFile();
  ClosePending = false;
}

void CTraceFile::CloseFile() {
  if (fd_ >= 0) {
    // Open elements are ended from the innermost out, without copies to listeners. After a write
    // failure the stack is empty and no end tag is added. With no file open, only the state is
    // reset.
    while (!elements_.empty()) {
      EndElement(false);
    }
    writeOut();
    ::close(fd_);
    fd_ = -1;
  }
  startTagOpen_ = false;
  listenerText_.clear();
  State = TraceState::Closed;
}
