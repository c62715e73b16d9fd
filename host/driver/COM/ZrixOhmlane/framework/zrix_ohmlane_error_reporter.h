/*
 * Maps each kind of driver error to one call of ErrorWithDetail, so that callers never handle
 * message ids or insert order themselves. The operations differ only in where their inserts come
 * from: the arguments, the thread's error description, or the method name in the current call
 * context. Where a long and a short overload exist, the short one fills in the method from the
 * context and forwards. The context is reached through the provider given at construction and is
 * looked up anew on each call, so one reporter serves whichever member is running.
 */
#pragma once
// The driver's reporter: one operation per driver error, each with its
// fixed message id and inserts, and the raise that takes the interface of
// the running member from the driver's call-context stack.
#include <string>

#include "framework/error_reporter.h"

class CZrixOhmlaneErrorReporter : public CErrorReporter {
 public:
  // The provider may be null: errors are then raised with an empty method name and GUID_NULL as
  // the interface. The ProgID lookup is a parameter, so another function can take the place of
  // RegisteredProgId.
  CZrixOhmlaneErrorReporter(const CLSID& clsid, ICallContextProvider* provider, ProgIdLookup progIdOf = RegisteredProgId)
      : CErrorReporter(clsid, progIdOf), provider_(provider) {}

  using IErrorReporter::InvalidValue;

  // This and IoTimeout have no argument for their insert: it is the thread's error description at
  // the time of the call, so they belong directly after the failed operation, on the same thread.
  HRESULT IoError(std::string_view detail) override;
  HRESULT IoTimeout(std::string_view detail) override;
  HRESULT ModelNotSupported(std::string_view feature, std::string_view detail) override;
  // Two texts mean method and detail, one text means detail alone. Both are string views, so the
  // compiler does not notice a method name passed by itself, which would become the detail.
  HRESULT MethodNotSupported(std::string_view method, std::string_view detail) override;
  HRESULT MethodNotSupported(std::string_view detail) override;
  HRESULT PropertyNotSupported(std::string_view property, std::string_view detail) override;
  // The name held by the call context stands in for the property, so this form suits only code
  // that runs inside that property's own member.
  HRESULT PropertyNotSupported(std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, bool value,
                       std::string_view detail) override;
  // The format is meant for exactly one conversion of the value, such as "%d" or "%04d"; null or
  // an unfit format falls back to "%d", and to "%.15g" for the double overload.
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, int32_t value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, double value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, std::string_view value,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, std::u16string_view value,
                       std::string_view detail) override;
  // The forms from here on leave out the method and read it from the call context; outside a
  // member that insert is empty. Code that reports on behalf of another member needs the longer
  // forms.
  HRESULT InvalidValue(std::string_view parameter, bool value, std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, int32_t value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, double value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, std::string_view value, std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, std::u16string_view value, std::string_view detail) override;
  // An empty insert list, here and in the operations below, means that the detail is the only text
  // that varies from call to call.
  HRESULT AlreadyInitialized(std::string_view detail) override {
    return ErrorWithDetail(kMessageAlreadyInitialized, detail, {});
  }
  HRESULT UnknownOptionName(std::string_view name, std::string_view detail) override {
    return ErrorWithDetail(kMessageUnknownOptionName, detail, {name});
  }
  // The insert is the value alone; a caller that wants to say which option it was given for has to
  // put that into the detail.
  HRESULT UnknownOptionValue(std::string_view value, std::string_view detail) override {
    return ErrorWithDetail(kMessageUnknownOptionValue, detail, {value});
  }
  HRESULT BadlyFormedSelector(std::string_view detail) override {
    return ErrorWithDetail(kMessageBadlyFormedSelector, detail, {});
  }
  HRESULT SimulationStateCannotChange(std::string_view detail) override {
    return ErrorWithDetail(kMessageSimulationStateCannotChange, detail, {});
  }
  HRESULT CannotOpenFile(std::string_view detail) override {
    return ErrorWithDetail(kMessageCannotOpenFile, detail, {});
  }
  HRESULT UnrecoverableFailure(std::string_view detail) override {
    return ErrorWithDetail(kMessageUnrecoverableFailure, detail, {});
  }
  HRESULT ChannelNameRequired(std::string_view detail) override {
    return ErrorWithDetail(kMessageChannelNameRequired, detail, {});
  }
  HRESULT FileNotFound(std::string_view detail) override { return ErrorWithDetail(kMessageFileNotFound, detail, {}); }
  HRESULT IdQueryFailed(std::string_view detail) override { return ErrorWithDetail(kMessageIdQueryFailed, detail, {}); }
  HRESULT InstrumentErrorDetected(std::string_view detail) override {
    return ErrorWithDetail(kMessageInstrumentErrorDetected, detail, {});
  }
  HRESULT InvalidFileFormat(std::string_view detail) override {
    return ErrorWithDetail(kMessageInvalidFileFormat, detail, {});
  }
  // Only the name becomes an insert; the number of levels found or expected can be told only
  // through the detail.
  HRESULT InvalidSelectorLevels(std::string_view repCapName, std::string_view detail) override {
    return ErrorWithDetail(kMessageInvalidSelectorLevels, detail, {repCapName});
  }
  HRESULT InvalidPathName(std::string_view detail) override {
    return ErrorWithDetail(kMessageInvalidPathName, detail, {});
  }
  // The range comes first: ("1-4", "Channel", detail) gives the inserts "1-4" and "Channel".
  HRESULT InvalidSelectorRange(std::string_view range, std::string_view repCapName,
                               std::string_view detail) override {
    return ErrorWithDetail(kMessageInvalidSelectorRange, detail, {range, repCapName});
  }
  HRESULT MissingOptionName(std::string_view detail) override {
    return ErrorWithDetail(kMessageMissingOptionName, detail, {});
  }
  HRESULT MissingOptionValue(std::string_view detail) override {
    return ErrorWithDetail(kMessageMissingOptionValue, detail, {});
  }
  HRESULT NotInitialized(std::string_view detail) override {
    return ErrorWithDetail(kMessageNotInitialized, detail, {});
  }
  // With two arguments the first is the parameter, with three it is the method: ("val", detail)
  // inside get_Output reports the same as ("get_Output", "val", detail) when the context holds
  // that name.
  HRESULT NullPointer(std::string_view parameter, std::string_view detail) override {
    return NullPointer(currentMethod(), parameter, detail);
  }
  HRESULT NullPointer(std::string_view method, std::string_view parameter, std::string_view detail) override {
    return ErrorWithDetail(kMessageNullPointer, detail, {method, parameter});
  }
  HRESULT OperationPending(std::string_view detail) override {
    return ErrorWithDetail(kMessageOperationPending, detail, {});
  }
  HRESULT OutOfMemory(std::string_view detail) override { return ErrorWithDetail(kMessageOutOfMemory, detail, {}); }
  HRESULT ErrorReadingFile(std::string_view detail) override {
    return ErrorWithDetail(kMessageErrorReadingFile, detail, {});
  }
  HRESULT ResetFailed(std::string_view detail) override { return ErrorWithDetail(kMessageResetFailed, detail, {}); }
  HRESULT UnknownResource(std::string_view detail) override {
    return ErrorWithDetail(kMessageUnknownResource, detail, {});
  }
  HRESULT StatusNotAvailable(std::string_view detail) override {
    return ErrorWithDetail(kMessageStatusNotAvailable, detail, {});
  }
  HRESULT TooManyOpenFiles(std::string_view detail) override {
    return ErrorWithDetail(kMessageTooManyOpenFiles, detail, {});
  }
  HRESULT UnexpectedResponse(std::string_view detail) override {
    return ErrorWithDetail(kMessageUnexpectedResponse, detail, {});
  }
  HRESULT UnknownChannelName(std::string_view detail) override {
    return ErrorWithDetail(kMessageUnknownChannelName, detail, {});
  }
  HRESULT UnknownNameInSelector(std::string_view detail) override {
    return ErrorWithDetail(kMessageUnknownNameInSelector, detail, {});
  }
  HRESULT UnknownPhysicalSelector(std::string_view detail) override {
    return ErrorWithDetail(kMessageUnknownPhysicalSelector, detail, {});
  }
  HRESULT EnumValueNotSupported(std::string_view value, std::string_view parameter,
                                std::string_view detail) override {
    return EnumValueNotSupported(value, parameter, currentMethod(), detail);
  }
  // The method follows the parameter here, both as argument and as insert, unlike InvalidValue,
  // where it comes before. Since all four are string views, a swapped pair compiles and yields a
  // wrong message.
  HRESULT EnumValueNotSupported(std::string_view value, std::string_view parameter, std::string_view method,
                                std::string_view detail) override {
    return ErrorWithDetail(kMessageEnumValueNotSupported, detail, {value, parameter, method});
  }
  HRESULT ErrorWritingFile(std::string_view detail) override {
    return ErrorWithDetail(kMessageErrorWritingFile, detail, {});
  }
  HRESULT ErrorQueryNotSupported(std::string_view detail) override {
    return ErrorWithDetail(kMessageErrorQueryNotSupported, detail, {});
  }
  HRESULT IdQueryNotSupported(std::string_view detail) override {
    return ErrorWithDetail(kMessageIdQueryNotSupported, detail, {});
  }
  HRESULT ResetNotSupported(std::string_view detail) override {
    return ErrorWithDetail(kMessageResetNotSupported, detail, {});
  }
  HRESULT RevisionQueryNotSupported(std::string_view detail) override {
    return ErrorWithDetail(kMessageRevisionQueryNotSupported, detail, {});
  }
  HRESULT SelfTestNotSupported(std::string_view detail) override {
    return ErrorWithDetail(kMessageSelfTestNotSupported, detail, {});
  }

  // Takes any message id with a text that is used as given, without inserts. The id still decides
  // the result code and the help context, so id and text must belong to the same message.
  HRESULT RaiseError(uint32_t id, std::string_view text) override;

 private:
  // The method of the top call context; empty when there is none.
  std::string currentMethod() const;

  // Not owned: the class never deletes it, so the provider must outlive the reporter. Every use
  // tests it for null first.
  ICallContextProvider* provider_;
};
