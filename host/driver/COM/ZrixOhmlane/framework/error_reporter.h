#pragma once
// The error reporter: turns an error the driver detects itself into an
// HRESULT and the thread's error information (text, source, interface,
// help). Errors are named by message id (message_table.h); inserts are a
// typed list, so a message with more inserts than given formats the missing
// ones empty. Nothing here throws.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/call_context.h"
#include "framework/message_table.h"
#include "platform/com/com.h"

using Inserts = std::initializer_list<std::string_view>;

struct IErrorReporter {
  // General operations.
  virtual HRESULT ReportError(HRESULT result, std::string_view text) = 0;
  virtual HRESULT Error(uint32_t id, Inserts inserts) = 0;
  virtual HRESULT ErrorV(uint32_t id, std::span<const std::string_view> inserts) = 0;
  virtual HRESULT ErrorWithDetail(uint32_t id, std::string_view detail, Inserts inserts) = 0;
  virtual HRESULT ErrorWithDetailV(uint32_t id, std::string_view detail, std::span<const std::string_view> inserts) = 0;

  // One operation per driver error; the detail (may be empty) is appended
  // after "\r\n". "Current method" is the method of the top call context.
  virtual HRESULT IoError(std::string_view detail) = 0;
  virtual HRESULT IoTimeout(std::string_view detail) = 0;
  virtual HRESULT ModelNotSupported(std::string_view feature, std::string_view detail) = 0;
  virtual HRESULT MethodNotSupported(std::string_view method, std::string_view detail) = 0;
  virtual HRESULT MethodNotSupported(std::string_view detail) = 0;
  virtual HRESULT PropertyNotSupported(std::string_view property, std::string_view detail) = 0;
  virtual HRESULT PropertyNotSupported(std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view method, std::string_view parameter, bool value,
                               std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view method, std::string_view parameter, int32_t value,
                               const char* format, std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view method, std::string_view parameter, double value,
                               const char* format, std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view method, std::string_view parameter, std::string_view value,
                               std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view method, std::string_view parameter, std::u16string_view value,
                               std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view parameter, bool value, std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view parameter, int32_t value, const char* format,
                               std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view parameter, double value, const char* format,
                               std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view parameter, std::string_view value, std::string_view detail) = 0;
  virtual HRESULT InvalidValue(std::string_view parameter, std::u16string_view value, std::string_view detail) = 0;
  // A value given as a C text is a text, not a boolean.
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, const char* value,
                       std::string_view detail) {
    return InvalidValue(method, parameter, std::string_view(value), detail);
  }
  HRESULT InvalidValue(std::string_view parameter, const char* value, std::string_view detail) {
    return InvalidValue(parameter, std::string_view(value), detail);
  }
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, const char16_t* value,
                       std::string_view detail) {
    return InvalidValue(method, parameter, std::u16string_view(value), detail);
  }
  HRESULT InvalidValue(std::string_view parameter, const char16_t* value, std::string_view detail) {
    return InvalidValue(parameter, std::u16string_view(value), detail);
  }
  virtual HRESULT AlreadyInitialized(std::string_view detail) = 0;
  virtual HRESULT UnknownOptionName(std::string_view name, std::string_view detail) = 0;
  virtual HRESULT UnknownOptionValue(std::string_view value, std::string_view detail) = 0;
  virtual HRESULT BadlyFormedSelector(std::string_view detail) = 0;
  virtual HRESULT SimulationStateCannotChange(std::string_view detail) = 0;
  virtual HRESULT CannotOpenFile(std::string_view detail) = 0;
  virtual HRESULT UnrecoverableFailure(std::string_view detail) = 0;
  virtual HRESULT ChannelNameRequired(std::string_view detail) = 0;
  virtual HRESULT FileNotFound(std::string_view detail) = 0;
  virtual HRESULT IdQueryFailed(std::string_view detail) = 0;
  virtual HRESULT InstrumentErrorDetected(std::string_view detail) = 0;
  virtual HRESULT InvalidFileFormat(std::string_view detail) = 0;
  virtual HRESULT InvalidSelectorLevels(std::string_view repCapName, std::string_view detail) = 0;
  virtual HRESULT InvalidPathName(std::string_view detail) = 0;
  virtual HRESULT InvalidSelectorRange(std::string_view range, std::string_view repCapName,
                                       std::string_view detail) = 0;
  virtual HRESULT MissingOptionName(std::string_view detail) = 0;
  virtual HRESULT MissingOptionValue(std::string_view detail) = 0;
  virtual HRESULT NotInitialized(std::string_view detail) = 0;
  virtual HRESULT NullPointer(std::string_view parameter, std::string_view detail) = 0;
  virtual HRESULT NullPointer(std::string_view method, std::string_view parameter, std::string_view detail) = 0;
  virtual HRESULT OperationPending(std::string_view detail) = 0;
  virtual HRESULT OutOfMemory(std::string_view detail) = 0;
  virtual HRESULT ErrorReadingFile(std::string_view detail) = 0;
  virtual HRESULT ResetFailed(std::string_view detail) = 0;
  virtual HRESULT UnknownResource(std::string_view detail) = 0;
  virtual HRESULT StatusNotAvailable(std::string_view detail) = 0;
  virtual HRESULT TooManyOpenFiles(std::string_view detail) = 0;
  virtual HRESULT UnexpectedResponse(std::string_view detail) = 0;
  virtual HRESULT UnknownChannelName(std::string_view detail) = 0;
  virtual HRESULT UnknownNameInSelector(std::string_view detail) = 0;
  virtual HRESULT UnknownPhysicalSelector(std::string_view detail) = 0;
  virtual HRESULT EnumValueNotSupported(std::string_view value, std::string_view parameter,
                                        std::string_view detail) = 0;
  virtual HRESULT EnumValueNotSupported(std::string_view value, std::string_view parameter, std::string_view method,
                                        std::string_view detail) = 0;
  virtual HRESULT ErrorWritingFile(std::string_view detail) = 0;
  virtual HRESULT ErrorQueryNotSupported(std::string_view detail) = 0;
  virtual HRESULT IdQueryNotSupported(std::string_view detail) = 0;
  virtual HRESULT ResetNotSupported(std::string_view detail) = 0;
  virtual HRESULT RevisionQueryNotSupported(std::string_view detail) = 0;
  virtual HRESULT SelfTestNotSupported(std::string_view detail) = 0;

  // S_OK and the formatted text, or the failure raised with the internal-
  // error text (DISP_E_EXCEPTION).
  virtual HRESULT FormatMessageText(uint32_t id, std::span<const std::string_view> inserts, std::string* out) = 0;
  // Raises the id's error information with the text; the id's HRESULT.
  virtual HRESULT RaiseError(uint32_t id, std::string_view text) = 0;

 protected:
  ~IErrorReporter() = default;
};

// The ProgID registered for a class, used as the source of error
// information; none when the class is not registered.
using ProgIdLookup = std::optional<std::string> (*)(const CLSID& clsid);
std::optional<std::string> NoProgId(const CLSID& clsid);
// The ProgID the registry holds for the class (ProgIDFromCLSID).
std::optional<std::string> RegisteredProgId(const CLSID& clsid);

// Takes the thread's error information and answers its description (empty
// when there is none).
std::string TakeThreadErrorDescription();

// Adds "\r\n" and the detail to the description of the thread's error
// information, keeping the rest of it; without error information the
// detail alone becomes its description. Returns the result.
HRESULT AppendThreadErrorDetail(HRESULT result, std::string_view detail);

// The general operations and the formatter.
class CErrorReporter : public IErrorReporter {
 public:
  CErrorReporter(const CLSID& clsid, ProgIdLookup progIdOf) : clsid_(clsid), progIdOf_(progIdOf) {}
  virtual ~CErrorReporter() = default;

  HRESULT ReportError(HRESULT result, std::string_view text) override;
  HRESULT Error(uint32_t id, Inserts inserts) override;
  HRESULT ErrorV(uint32_t id, std::span<const std::string_view> inserts) override;
  HRESULT ErrorWithDetail(uint32_t id, std::string_view detail, Inserts inserts) override;
  HRESULT ErrorWithDetailV(uint32_t id, std::string_view detail, std::span<const std::string_view> inserts) override;
  HRESULT FormatMessageText(uint32_t id, std::span<const std::string_view> inserts, std::string* out) override;

 protected:
  // Sets the thread's error information; E_OUTOFMEMORY when the help file
  // name cannot be had. Returns the result, with 0 turned into
  // DISP_E_EXCEPTION.
  HRESULT raise(HRESULT result, const GUID& interfaceId, DWORD helpContext, std::string_view text);

  CLSID clsid_;
  ProgIdLookup progIdOf_;
};
