#pragma once
// The trace record of one COM member call. A member makes one on its stack
// once its first checks passed, with its interface and method names, the
// address of its result and one TraceParameter per parameter; when the
// driver's trace file is recording, the record's start (with the In
// parameters) is written at once and its end (Out parameters, result with
// the error text, execution time) when the member returns. A finished
// top-level record goes to the trace listeners.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/com/com.h"
#include "framework/trace_file.h"

class TraceParameter {
 public:
  enum Direction : int32_t { In = 0, Out = 1, InOut = 2 };

  // Takes over the value (a by-reference value refers to the caller's
  // variable, which stays the caller's).
  TraceParameter(std::string_view name, const VARIANT& value, int32_t direction);
  TraceParameter(const TraceParameter&) = delete;
  TraceParameter& operator=(const TraceParameter&) = delete;
  ~TraceParameter();

  static TraceParameter* StringIn(std::string_view name, BSTR value);
  static TraceParameter* BoolIn(std::string_view name, VARIANT_BOOL value);
  static TraceParameter* LongIn(std::string_view name, LONG value);
  static TraceParameter* DoubleIn(std::string_view name, double value);
  static TraceParameter* LongOut(std::string_view name, LONG* value);
  static TraceParameter* DoubleOut(std::string_view name, double* value);
  static TraceParameter* BoolOut(std::string_view name, VARIANT_BOOL* value);
  static TraceParameter* StringOut(std::string_view name, BSTR* value);
  static TraceParameter* UnknownOut(std::string_view name, IUnknown** value);
  static TraceParameter* ArrayIn(std::string_view name, SAFEARRAY* array);
  // An array the member returns: written as it is at the end of the call.
  static TraceParameter* ArrayOut(std::string_view name, SAFEARRAY** array, int32_t direction = Out);

  std::string_view name;
  VARIANT value;
  SAFEARRAY* inputArray = nullptr;
  SAFEARRAY** outputArray = nullptr;
  int32_t direction;
};

// The value text and type name of a scalar VARIANT (a by-reference one is
// read through its reference).
std::string TraceValueText(const VARIANT& value);
std::string TraceTypeName(VARTYPE type);

class CMethodTrace {
 public:
  static constexpr size_t kMaxParameters = 25;

  // Owns the parameters (the ones after the 25th are freed unused). The
  // names must outlive the record (members pass literals).
  CMethodTrace(CTraceFile* file, std::string_view interfaceName, std::string_view methodName, HRESULT* result,
               std::initializer_list<TraceParameter*> parameters = {});
  CMethodTrace(const CMethodTrace&) = delete;
  CMethodTrace& operator=(const CMethodTrace&) = delete;
  virtual ~CMethodTrace();

  bool Active() const { return active_; }
  // A record made while the file was not recording begins now if the file
  // records since: the Initialize that opens the trace is traced itself,
  // with the members it calls inside it.
  void BeginIfRecording();

 protected:
  virtual void Begin();
  virtual void End();

 private:
  void writeParameter(const TraceParameter& parameter);
  void writeArray(SAFEARRAY* array);

  bool active_ = false;
  CTraceFile* file_;
  std::string_view interfaceName_;
  std::string_view methodName_;
  HRESULT* result_;
  std::array<TraceParameter*, kMaxParameters> parameters_{};
  int32_t parameterCount_ = 0;
  uint64_t startCounter_ = 0;
};

// The high-resolution counter the records measure with: nanoseconds of the
// monotonic clock (its frequency is 1e9 counts per second).
uint64_t TraceCounter();
