/*
 * Records one call of a driver member as a "Method" element in a trace file. The constructor takes
 * over the parameters and, if the file is recording, Begin writes the names, start time and
 * inputs; the destructor has End write the outputs, the HRESULT and the elapsed time. The trace
 * object therefore has to be declared after the result and output variables it points to, so that
 * they are still alive when it is destroyed. Exceptions thrown while writing are swallowed, so
 * tracing does not change the outcome of the member.
 */
#include "framework/method_trace.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// Meant for short values: text beyond 63 characters is cut. vsnprintf returns the length the full
// text would have had, hence the min before the buffer is copied.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...) {
  char text[64];
  va_list arguments;
  va_start(arguments, pattern);
  const int n = std::vsnprintf(text, sizeof text, pattern, arguments);
  va_end(arguments);
  return n < 0 ? std::string() : std::string(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1));
}

// Keeps the address and not the value, so what the member stores there later is what End writes.
// The target must outlive the trace.
VARIANT byReference(VARTYPE type, void* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(type | VT_BYREF);
  v.byref = target;
  return v;
}

VARIANT scalar(VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = type;
  return v;
}

}  // namespace

// Nanoseconds of the monotonic clock, so differences are not disturbed when the wall clock is set.
// A reading of 2 s and 5 ns gives 2000000005.
uint64_t TraceCounter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

TraceParameter::TraceParameter(std::string_view name_, const VARIANT& value_, int32_t direction_)
    : name(name_), value(value_), direction(direction_) {}

// Frees the string copied by StringIn. By COM's rules a by-reference variant does not own its
// target, so the caller's output variables are left alone.
TraceParameter::~TraceParameter() { VariantClear(&value); }

// Takes a copy of its own, by length so that embedded null characters survive; the record does not
// depend on what happens to the caller's string. A null string stays null.
TraceParameter* TraceParameter::StringIn(std::string_view name, BSTR text) {
  VARIANT v = scalar(VT_BSTR);
  v.bstrVal = text ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
  return new TraceParameter(name, v, In);
}

TraceParameter* TraceParameter::BoolIn(std::string_view name, VARIANT_BOOL flag) {
  VARIANT v = scalar(VT_BOOL);
  v.boolVal = flag;
  return new TraceParameter(name, v, In);
}

TraceParameter* TraceParameter::LongIn(std::string_view name, LONG number) {
  VARIANT v = scalar(VT_I4);
  v.lVal = number;
  return new TraceParameter(name, v, In);
}

TraceParameter* TraceParameter::DoubleIn(std::string_view name, double number) {
  VARIANT v = scalar(VT_R8);
  v.dblVal = number;
  return new TraceParameter(name, v, In);
}

TraceParameter* TraceParameter::LongOut(std::string_view name, LONG* target) {
  return new TraceParameter(name, byReference(VT_I4, target), Out);
}

TraceParameter* TraceParameter::DoubleOut(std::string_view name, double* target) {
  return new TraceParameter(name, byReference(VT_R8, target), Out);
}

TraceParameter* TraceParameter::BoolOut(std::string_view name, VARIANT_BOOL* target) {
  return new TraceParameter(name, byReference(VT_BOOL, target), Out);
}

TraceParameter* TraceParameter::StringOut(std::string_view name, BSTR* target) {
  return new TraceParameter(name, byReference(VT_BSTR, target), Out);
}

TraceParameter* TraceParameter::UnknownOut(std::string_view name, IUnknown** target) {
  return new TraceParameter(name, byReference(VT_UNKNOWN, target), Out);
}

// The array travels beside an empty variant, without a copy and without ownership, so the
// destructor leaves it alone.
TraceParameter* TraceParameter::ArrayIn(std::string_view name, SAFEARRAY* array) {
  auto* parameter = new TraceParameter(name, scalar(VT_EMPTY), In);
  parameter->inputArray = array;
  return parameter;
}

// Holds the address of the array pointer, so an array the member creates or replaces during the
// call is the one written at the end.
TraceParameter* TraceParameter::ArrayOut(std::string_view name, SAFEARRAY** array, int32_t direction) {
  auto* parameter = new TraceParameter(name, scalar(VT_EMPTY), direction);
  parameter->outputArray = array;
  return parameter;
}

// Handles direct and by-reference variants alike. A null reference is caught first, because get
// would otherwise read through it.
std::string TraceValueText(const VARIANT& value) {
  const bool ref = (value.vt & VT_BYREF) != 0;
  if (ref && value.byref == nullptr) {
    return "(null)";
  }
  // Chooses between the value in the variant and the one it points to, so the cases below need not
  // repeat the test.
  auto get = [&](auto direct, auto* pointer) { return ref ? *pointer : direct; };
  switch (value.vt & ~VT_BYREF) {
    case VT_EMPTY: return "(empty)";
    case VT_NULL: return "(null)";
    case VT_I2: return format("%d", int{get(value.iVal, value.piVal)});
    case VT_I4:
    case VT_INT: return format("%d", int{get(value.lVal, value.plVal)});
    case VT_UI4: return format("%d", static_cast<int>(get(value.ulVal, value.pulVal)));
    case VT_UI2: return format("%u", unsigned{get(value.uiVal, value.puiVal)});
    case VT_I1:
    case VT_UI1: return format("%u", unsigned{get(value.bVal, value.pbVal)});
    case VT_I8: return format("%" PRId64, static_cast<int64_t>(get(value.llVal, value.pllVal)));
    case VT_UI8: return format("%" PRIu64, static_cast<uint64_t>(get(value.ullVal, value.pullVal)));
    // Fifteen significant digits keep a double such as 0.1 readable as "0.1" instead of showing
    // its binary rounding error.
    case VT_R4: return format("%.15g", static_cast<double>(get(value.fltVal, value.pfltVal)));
    case VT_R8: return format("%.15g", get(value.dblVal, value.pdblVal));
    case VT_BSTR: return zrix::utf8FromBstr(get(value.bstrVal, value.pbstrVal));
    case VT_BOOL: return get(value.boolVal, value.pboolVal) != 0 ? "true" : "false";
    case VT_DISPATCH:
    case VT_UNKNOWN: return "(interface)";
    case VT_VARIANT: return "(variant)";
    default: return "(unknown)";
  }
}

// The mask removes the by-reference and array flags, so VT_BYREF | VT_I4 is also named "Int32".
std::string TraceTypeName(VARTYPE type) {
  switch (type & VT_TYPEMASK) {
    case VT_I2: return "Int16";
    case VT_I4:
    case VT_INT: return "Int32";
    case VT_R4: return "Single";
    case VT_R8: return "Double";
    case VT_BSTR: return "String";
    case VT_DISPATCH: return "IDispatch";
    case VT_BOOL: return "Boolean";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "IUnknown";
    case VT_I1: return "Char";
    case VT_UI1: return "Byte";
    case VT_UI2: return "UInt16";
    case VT_UI4: return "UInt32";
    case VT_I8: return "Int64";
    case VT_UI8: return "UInt64";
    default: return "(unknown)";
  }
}

// Takes ownership of the parameters, which come from new. Null entries are skipped and those
// beyond kMaxParameters are deleted at once, so none leaks. They are kept even when the file is
// not recording, because BeginIfRecording may start the record later.
CMethodTrace::CMethodTrace(CTraceFile* file, std::string_view interfaceName, std::string_view methodName,
                           HRESULT* result, std::initializer_list<TraceParameter*> parameters)
    : file_(file), interfaceName_(interfaceName), methodName_(methodName), result_(result) {
  for (TraceParameter* parameter : parameters) {
    if (parameter == nullptr) {
      continue;
    }
    if (parameterCount_ < static_cast<int32_t>(kMaxParameters)) {
      parameters_[static_cast<size_t>(parameterCount_++)] = parameter;
    } else {
      delete parameter;
    }
  }
  if (file_ != nullptr && file_->IsRecording()) {
    // Set before Begin, so the destructor still runs End if Begin throws halfway.
    active_ = true;
    try {
      Begin();
    } catch (...) {
      // Nothing of the trace reaches the member.
    }
  }
}

// Starts the record late, for a file that began recording after the constructor ran. The test of
// active_ keeps a second call from opening another "Method" element.
void CMethodTrace::BeginIfRecording() {
  if (active_ || file_ == nullptr || !file_->IsRecording()) {
    return;
  }
  active_ = true;
  try {
    Begin();
  } catch (...) {
    // Nothing of the trace reaches the member.
  }
}

// Finishes the record, then flushes the file. PendingClose is also called for a trace that never
// became active, but is skipped when End throws or the flush fails. The catch is essential: an
// exception leaving a destructor would end the process.
CMethodTrace::~CMethodTrace() {
  bool checked = true;
  try {
    if (active_ && file_ != nullptr) {
      End();
      checked = SUCCEEDED(file_->FlushAndSizeCheck());
    }
    if (file_ != nullptr && checked) {
      file_->PendingClose();
    }
  } catch (...) {
  }
  // Deleted last, since End still reads the output parameters.
  for (int32_t i = 0; i < parameterCount_; ++i) {
    delete parameters_[static_cast<size_t>(i)];
  }
}

// Leaves the "Method" element open; End closes it, so whatever is written to the file in between
// is nested inside.
void CMethodTrace::Begin() {
  file_->StartElement("Method", true);
  file_->WriteAttribute("Name", methodName_);
  file_->WriteAttribute("Interface", interfaceName_);
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  std::tm local{};
  localtime_r(&wall.tv_sec, &local);
  // The fields are not padded: 9:05:03 and 7 ms is written as "9:5:3:7".
  file_->WriteAttribute("StartTime", format("%d:%d:%d:%d", local.tm_hour, local.tm_min, local.tm_sec,
                                            static_cast<int>(wall.tv_nsec / 1000000)));
  file_->WriteAttribute("Thread", format("%d", static_cast<int>(::syscall(SYS_gettid))));
  // One reading serves as both the timestamp and the start of the execution time.
  startCounter_ = TraceCounter();
  file_->WriteAttribute("Timestamp", format("%llu", static_cast<unsigned long long>(startCounter_)));
  for (int32_t i = 0; i < parameterCount_; ++i) {
    const TraceParameter& parameter = *parameters_[static_cast<size_t>(i)];
    if (parameter.direction == TraceParameter::In || parameter.direction == TraceParameter::InOut) {
      writeParameter(parameter);
    }
  }
}

void CMethodTrace::End() {
  // Read before anything else, so writing the outputs and the result does not count as execution
  // time.
  const uint64_t counter = TraceCounter();
  for (int32_t i = 0; i < parameterCount_; ++i) {
    const TraceParameter& parameter = *parameters_[static_cast<size_t>(i)];
    if (parameter.direction == TraceParameter::Out || parameter.direction == TraceParameter::InOut) {
      writeParameter(parameter);
    }
  }
  // Read at the end, when the member has set its result. Without a result pointer the call is
  // recorded as S_OK.
  const HRESULT result = result_ ? *result_ : S_OK;
  file_->StartElement("HRESULT", true);
  file_->WriteAttribute("Value", format("0x%08X", static_cast<unsigned>(result)));
  if (FAILED(result)) {
    // The caller's error information is read and put back.
    zrix::ComPtr<IErrorInfo> info;
    // GetErrorInfo takes the error object away from the thread. Without the SetErrorInfo below,
    // the client would find no description for the failure it is about to receive.
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
      zrix::Bstr description;
      if (SUCCEEDED(info->GetDescription(description.put())) && description.get() != nullptr) {
        file_->WriteAttribute("Message", description.utf8());
      }
      SetErrorInfo(0, info.get());
    }
  }
  file_->EndElement(true);
  file_->StartElement("Execution", true);
  // Nanoseconds become seconds in exponent form: 2500000 ns is written as "2.500000e-03".
  file_->WriteAttribute("ExecutionTime",
                        format("%e", static_cast<double>(counter - startCounter_) / 1e9));
  file_->EndElement(true);
  // Closes the "Method" element opened by Begin; the two calls before it closed "HRESULT" and
  // "Execution".
  file_->EndElement(true);
  // Only the root is left (or nothing, when the file could not take the
  // record): a top-level record is complete.
  if (file_->Depth() <= 1) {
    file_->NotifyListeners();
  }
}

void CMethodTrace::writeParameter(const TraceParameter& parameter) {
  file_->StartElement("Parameter", true);
  file_->WriteAttribute("Name", parameter.name);
  static constexpr std::string_view kDirections[] = {"In", "Out", "InOut"};
  // The direction is the index into the names, so their order must match the values of In, Out and
  // InOut. A value outside 0 to 2 gives an empty attribute.
  file_->WriteAttribute("Direction", parameter.direction >= 0 && parameter.direction <= 2
                                         ? kDirections[parameter.direction]
                                         : std::string_view());
  // The pointer is followed here, at writing time. If it leads to a null array, writeArray records
  // zero dimensions.
  if (parameter.outputArray != nullptr) {
    writeArray(*parameter.outputArray);
  } else if (parameter.inputArray != nullptr) {
    writeArray(parameter.inputArray);
  } else {
    file_->WriteAttribute("Value", TraceValueText(parameter.value));
    file_->WriteAttribute("DataType", TraceTypeName(parameter.value.vt));
  }
  file_->EndElement(true);
}

// Writes the shape and element type as attributes first, then the elements as children, since
// attributes belong to the element still being opened.
void CMethodTrace::writeArray(SAFEARRAY* array) {
  if (array == nullptr) {
    file_->WriteAttribute("NumDims", "0");
    return;
  }
  const uint32_t dims = SafeArrayGetDim(array);
  file_->WriteAttribute("NumDims", format("%u", dims));
  std::string sizes;
  // Sizes are joined in the order of rgsabound: bounds of 4 and 3 elements give "4,3".
  for (uint32_t d = 0; d < dims; ++d) {
    sizes += (d ? "," : "") + format("%u", array->rgsabound[d].cElements);
  }
  file_->WriteAttribute("DimSizes", sizes);
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(array, &type))) {
    return;
  }
  file_->WriteAttribute("DataType", TraceTypeName(type) + "[]");
  // Elements are listed just for one-dimensional arrays, and then subject to the file's TraceArray
  // switch.
  if (dims != 1 || !file_->TraceArray) {
    return;
  }
  const uint32_t count = array->rgsabound[0].cElements;
  const LONG lower = array->rgsabound[0].lLbound;
  // The counter has 64 bits, so comparing it with the unsigned count is exact. TraceArraySizeMax
  // caps the number of elements written.
  for (int64_t i = 0; i < count && i < file_->TraceArraySizeMax; ++i) {
    zrix::Variant element;
    // Indexes start at the array's lower bound: with a bound of 1, the third element has index 3.
    const LONG index = static_cast<LONG>(lower + i);
    HRESULT read = S_OK;
    if (type == VT_VARIANT) {
      read = SafeArrayGetElement(array, &index, element.put());
    } else {
      element.vt = type;
      // The value members of a variant share one address, so the raw element can be stored through
      // llVal whatever its type. The type is set beforehand so that the text is read from the
      // right member and a copied string is freed with the variant.
      read = SafeArrayGetElement(array, &index, &element.llVal);
      if (FAILED(read)) {
        // Nothing valid was stored, so the variant must not try to free a string or an interface
        // when it is destroyed.
        element.vt = VT_EMPTY;
      }
    }
    if (FAILED(read)) {
      break;
    }
    file_->StartElement("Element", true);
    file_->WriteAttribute("Value", TraceValueText(element));
    file_->WriteAttribute("DataType", TraceTypeName(element.vt));
    file_->EndElement(true);
  }
}
