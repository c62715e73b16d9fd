#pragma once
// The method trace of one driver object: the settings the DriverSetup keys
// write, the XML trace file with its small indented writer, the flush-and-
// size check, and the trace listeners that receive every top-level record.
//
// The file is "<?xml version=\"1.0\"?>", an optional stylesheet reference
// and the root element "TraceRecords" with one "Method" element per top-
// level member call; lines end with "\r\n" and are indented by tabs.
// Attribute values are always escaped, so the file stays well-formed
// whatever texts the calls carry.
//
// Only a regular file becomes a trace (a link is followed): the file is
// opened without blocking and emptied only once it is known to be one. The
// text goes to the file one whole top-level record at a time; when a write
// fails (a full disk, a size limit), the file is cut back to the last whole
// record, the root is ended where that still fits, and tracing is
// suspended, as when the file outgrows TraceSizeMax.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

enum class TraceState : int32_t { Recording = 0, Closed = 1, Suspended = 2 };

// The component category of the driver's trace listeners.
inline constexpr CATID CATID_ZrixOhmlaneTraceListeners = zrix::guid("{3C9A0F5E-8D1B-4E72-A6C4-5B7E2D9F1A30}");

// The text of an attribute value as XML: & < > " ' as entities, CR, LF and
// TAB as character references, other control characters, characters XML
// does not allow and invalid UTF-8 as U+FFFD.
std::string EscapeXmlAttribute(std::string_view text);

class CTraceFile {
 public:
  // Seconds since 1970; the flush-and-size check and the file name read it.
  using Clock = std::function<int64_t()>;

  CTraceFile();
  CTraceFile(const CTraceFile&) = delete;
  CTraceFile& operator=(const CTraceFile&) = delete;
  // An open file gets its root end tag before it is closed.
  virtual ~CTraceFile();

  // Settings (DriverSetup keys); they stay across the sessions of a driver.
  bool Trace = false;
  std::string TraceName;
  std::string TraceTransform;  // replaced by the stylesheet path used at Open
  int32_t TraceSizeMax = 1000000;
  bool TraceArray = false;
  int32_t TraceArraySizeMax = 10;
  int32_t TraceSaveInterval = 1;  // minutes
  TraceState State = TraceState::Closed;
  // Set by Close: the file is closed after the call in progress.
  bool ClosePending = false;

  // Starting the trace at Initialize: the identifier, the listeners of the
  // category (those of an earlier session are released first), and the
  // file when Trace is on. A close still pending is honoured first.
  HRESULT Start(std::string_view identifier, const CATID& category, std::string_view companyName);
  // Opens a new file (E_UNEXPECTED while recording). A file that cannot be
  // had fails with the system's error (0x80070005 for one that is not a
  // regular file), and OpenFault() says which file and why.
  HRESULT Open();
  HRESULT CreateAndWriteHeader(const std::string& path);

  // The element writer. Nothing is written while no file is open.
  void StartElement(std::string_view name, bool copy);
  void WriteAttribute(std::string_view name, std::string_view value);
  void EndElement(bool copy);

  HRESULT LoadListeners(const CATID& category);
  void NotifyListeners();

  // After a traced call: when TraceSaveInterval minutes have passed since
  // the last check (or the opening), flush and compare the size with
  // TraceSizeMax; too large suspends the trace. A failure skips the
  // pending close of this call.
  HRESULT FlushAndSizeCheck();
  // After every call that received this file.
  void PendingClose();
  // Ends every open element, closes the file and marks it closed.
  virtual void CloseFile();
  // Closes the file now, or, while a record is being written, once that
  // record is complete (at the end of the call in progress).
  void CloseAfterRecord();

  bool IsOpen() const { return fd_ >= 0; }
  bool IsRecording() const { return State == TraceState::Recording && fd_ >= 0; }
  int32_t Depth() const { return static_cast<int32_t>(elements_.size()); }
  const std::string& Path() const { return path_; }
  const std::string& Identifier() const { return identifier_; }
  uint32_t ProcessId() const { return processId_; }
  size_t ListenerCount() const { return listeners_.size(); }
  // Why the last Open failed ("Trace file '<path>': <reason>"), or empty.
  const std::string& OpenFault() const { return openFault_; }
  // A write to the file failed and the file was ended there.
  bool WriteFailed() const { return writeFailed_; }

  // The folder of the stylesheets: <IVI root>/Components/<company> when it
  // exists, else <IVI root>/Components/Bellcrest Tools.
  static std::string StylesheetFolder(std::string_view companyName);
  // The file a TraceName (or, empty, the identifier and the time) names;
  // empty when the name is not usable.
  static std::string TracePath(std::string_view traceName, std::string_view identifier, std::time_t now);
  static std::string StylesheetPath(std::string_view traceTransform, std::string_view folder);

  void SetClock(Clock clock) { clock_ = std::move(clock); }

 private:
  struct Element {
    std::string name;
    bool hasChildren = false;
  };
  void put(std::string_view text, bool copy);
  // Writes what the writer collected; false (and the file ended at the last
  // whole record, tracing suspended) when a write fails.
  bool writeOut();
  bool writeAll(std::string_view text);
  void endAfterWriteFailure();
  int64_t now() const;

  std::string identifier_;
  std::string companyName_;
  std::string path_;
  int64_t openTime_ = 0;
  int64_t lastSaveTime_ = 0;
  uint32_t processId_ = 0;
  bool startTagOpen_ = false;
  int fd_ = -1;
  std::string openFault_;
  bool writeFailed_ = false;
  // The file's size at the end of the last whole record (or of the header),
  // and whether the root had a record in it by then.
  int64_t wholeSize_ = 0;
  bool wholeRootHasRecords_ = false;
  std::string pending_;  // written at the end of each record
  std::string listenerText_;
  std::vector<Element> elements_;
  std::vector<zrix::ComPtr<IDispatch>> listeners_;
  Clock clock_;
};
