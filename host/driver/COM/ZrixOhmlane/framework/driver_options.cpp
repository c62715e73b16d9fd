// The option string of Initialize: the six inherent flags, the DriverSetup
// text and the framework's own DriverSetup keys.
#include "framework/driver.h"
#include "framework/framework_text.h"

// Both members are cleared even when the string is empty, so nothing from an earlier string
// remains. driverSetupOptions_ is not cleared here, which lets the options of a session's
// DriverSetup stay in force when the string has none.
HRESULT CDriver::ProcessOptionString(std::string_view optionString) {
  driverSetup_.clear();
  initOptions_.clear();
  if (optionString.empty()) {
    return S_OK;
  }
  const OptionStringParts parts = SplitDriverSetup(optionString);
  if (parts.hasDriverSetup) {
    const HRESULT result = ProcessDriverSetup(parts.driverSetup);
    if (FAILED(result)) {
      return result;
    }
  }
  PairTable pairs;
  SplitOptionPairs(parts.optionPart, pairs);
  HRESULT result = S_OK;
  pairs.forEach([this, &result](const std::string& name, const std::string& value) {
    // forEach visits every pair, so this test is what stops processing: after the first failure
    // the remaining pairs are skipped and that failure is returned. Flags set by earlier pairs
    // keep their new values.
    if (SUCCEEDED(result)) {
      result = ProcessInitOption(name, value);
    }
  });
  return FAILED(result) ? result : S_OK;
}

// Sets the flag a name stands for and records the pair for GetInitOption. An unknown name is
// recorded without an error. A value that does not read as a boolean returns early, so neither the
// flag nor the record changes.
HRESULT CDriver::ProcessInitOption(std::string_view name, std::string_view value) {
  if (name.empty()) {
    return ReportInvalidValue("ProcessInitOption", "strNameIn", int32_t{0});
  }
  if (value.empty()) {
    return ReportInvalidValue("ProcessInitOption", "strValueIn", int32_t{0});
  }
  const std::string key = ToLowerAscii(TrimBlanks(name));
  const std::string text = TrimBlanks(value);
  bool* flag = nullptr;
  if (key == "cache") {
    flag = &cache_;
  } else if (key == "interchangecheck") {
    flag = &interchangeCheck_;
  } else if (key == "queryinstrstatus") {
    flag = &queryInstrumentStatus_;
  } else if (key == "rangecheck") {
    flag = &rangeCheck_;
  } else if (key == "recordcoercions") {
    flag = &recordCoercions_;
  } else if (key == "simulate") {
    flag = &simulate_;
  }
  if (flag != nullptr) {
    const std::optional<bool> parsed = ReadOptionBoolean(text);
    if (!parsed) {
      IErrorReporter* reporter = GetErrorReporter();
      return reporter ? reporter->UnknownOptionValue(text, "") : E_UNEXPECTED;
    }
    *flag = *parsed;
  }
  initOptions_.set(key, text);
  return S_OK;
}

// The given text is kept unchanged in driverSetup_ for get_DriverSetup; the rewriting below
// happens in a copy.
HRESULT CDriver::ProcessDriverSetup(std::string_view driverSetup) {
  driverSetupOptions_.clear();
  driverSetup_ = std::string(driverSetup);
  std::string copy(driverSetup);
  static constexpr std::string_view kFrom = "NumPhases:";
  for (size_t at = copy.find(kFrom); at != std::string::npos; at = copy.find(kFrom, at + kFrom.size())) {
    // Makes the colon form a normal pair: in "NumPhases:3" the match is 10 characters long, so
    // index 0 + 10 - 1 = 9 is the colon, and the copy reads "NumPhases=3". The search is
    // case-sensitive.
    copy[at + kFrom.size() - 1] = '=';
  }
  PairTable pairs;
  SplitOptionPairs(copy, pairs);
  HRESULT result = S_OK;
  pairs.forEach([this, &result](const std::string& name, const std::string& value) {
    if (SUCCEEDED(result)) {
      result = ProcessDriverSetupOption(name, value);
    }
  });
  return FAILED(result) ? result : S_OK;
}

// Applies the keys the framework knows and stores every key, known or not, for
// GetDriverSetupOption. A bad boolean only sets the result, so its pair is still stored although
// the call fails. Values are used without trimming; only the key is trimmed and lower-cased.
HRESULT CDriver::ProcessDriverSetupOption(std::string_view name, std::string_view value) {
  const std::string key = ToLowerAscii(TrimBlanks(name));
  HRESULT result = S_OK;
  auto unknownValue = [this, value]() {
    IErrorReporter* reporter = GetErrorReporter();
    return reporter ? reporter->UnknownOptionValue(value, "") : E_UNEXPECTED;
  };
  CTraceFile& trace = *trace_;
  if (key == "model") {
    instrumentModel_ = std::string(value);
  } else if (key == "trace") {
    const std::optional<bool> on = ReadOptionBoolean(value);
    if (!on) {
      result = unknownValue();
    } else if (*on) {
      trace.Trace = true;
    } else if (trace.Trace) {
      // A file left closed by an earlier session simply stops tracing.
      if (trace.State != TraceState::Closed) {
        trace.CloseFile();
      }
      trace.Trace = false;
    }
  } else if (key == "tracename") {
    trace.TraceName = std::string(value);
  } else if (key == "tracesizemax") {
    trace.TraceSizeMax = ReadLongClamped(value);
  } else if (key == "tracearray") {
    const std::optional<bool> on = ReadOptionBoolean(value);
    if (on) {
      trace.TraceArray = *on;
    } else {
      result = unknownValue();
    }
  } else if (key == "tracearraysizemax") {
    trace.TraceArraySizeMax = ReadLongClamped(value);
  } else if (key == "tracesaveinterval") {
    trace.TraceSaveInterval = ReadLongClamped(value);
  } else if (key == "tracetransform") {
    trace.TraceTransform = std::string(value);
  }
  driverSetupOptions_.set(key, std::string(value));
  return result;
}

// The name is lower-cased to match the stored keys but not trimmed, so it must come without outer
// blanks. An option that was not given returns an empty string.
std::string CDriver::GetInitOption(std::string_view name) {
  const std::string* value = initOptions_.find(ToLowerAscii(name));
  return value ? *value : std::string();
}

std::string CDriver::GetDriverSetupOption(std::string_view name) {
  const std::string* value = driverSetupOptions_.find(ToLowerAscii(name));
  return value ? *value : std::string();
}
