#pragma once
// The method-trace settings a driver keeps across its sessions, as the
// DriverSetup keys set them, and the state of its trace file. The trace
// file itself (records, listeners) builds on this.
#include <cstdint>
#include <string>

enum class TraceState : int32_t { Recording = 0, Closed = 1, Suspended = 2 };

class CTraceFile {
 public:
  virtual ~CTraceFile() = default;

  bool Trace = false;
  std::string TraceName;
  std::string TraceTransform;
  int32_t TraceSizeMax = 1000000;
  bool TraceArray = false;
  int32_t TraceArraySizeMax = 10;
  int32_t TraceSaveInterval = 1;  // minutes
  TraceState State = TraceState::Closed;

  // Ends a recording or suspended file and marks it closed.
  virtual void CloseFile() { State = TraceState::Closed; }
};
