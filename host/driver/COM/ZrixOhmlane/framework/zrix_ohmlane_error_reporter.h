#pragma once
// The driver's reporter: one operation per driver error, each with its
// fixed message id and inserts, and the raise that takes the interface of
// the running member from the driver's call-context stack.
#include <string>

#include "error_reporter.h"

class CZrixOhmlaneErrorReporter : public CErrorReporter {
 public:
  CZrixOhmlaneErrorReporter(const CLSID& clsid, ICallContextProvider* provider, ProgIdLookup progIdOf = RegisteredProgId)
      : CErrorReporter(clsid, progIdOf), provider_(provider) {}

  using IErrorReporter::InvalidValue;

  HRESULT IoError(std::string_view detail) override;
  HRESULT IoTimeout(std::string_view detail) override;
  HRESULT ModelNotSupported(std::string_view feature, std::string_view detail) override;
  HRESULT MethodNotSupported(std::string_view method, std::string_view detail) override;
  HRESULT MethodNotSupported(std::string_view detail) override;
  HRESULT PropertyNotSupported(std::string_view property, std::string_view detail) override;
  HRESULT PropertyNotSupported(std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, bool value,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, int32_t value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, double value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, std::string_view value,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view method, std::string_view parameter, std::u16string_view value,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, bool value, std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, int32_t value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, double value, const char* format,
                       std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, std::string_view value, std::string_view detail) override;
  HRESULT InvalidValue(std::string_view parameter, std::u16string_view value, std::string_view detail) override;
  HRESULT AlreadyInitialized(std::string_view detail) override { return ErrorWithDetail(30, detail, {}); }
  HRESULT UnknownOptionName(std::string_view name, std::string_view detail) override {
    return ErrorWithDetail(18, detail, {name});
  }
  HRESULT UnknownOptionValue(std::string_view value, std::string_view detail) override {
    return ErrorWithDetail(19, detail, {value});
  }
  HRESULT BadlyFormedSelector(std::string_view detail) override { return ErrorWithDetail(35, detail, {}); }
  HRESULT SimulationStateCannotChange(std::string_view detail) override { return ErrorWithDetail(31, detail, {}); }
  HRESULT CannotOpenFile(std::string_view detail) override { return ErrorWithDetail(4, detail, {}); }
  HRESULT UnrecoverableFailure(std::string_view detail) override { return ErrorWithDetail(2, detail, {}); }
  HRESULT ChannelNameRequired(std::string_view detail) override { return ErrorWithDetail(15, detail, {}); }
  HRESULT FileNotFound(std::string_view detail) override { return ErrorWithDetail(24, detail, {}); }
  HRESULT IdQueryFailed(std::string_view detail) override { return ErrorWithDetail(27, detail, {}); }
  HRESULT InstrumentErrorDetected(std::string_view detail) override { return ErrorWithDetail(3, detail, {}); }
  HRESULT InvalidFileFormat(std::string_view detail) override { return ErrorWithDetail(25, detail, {}); }
  HRESULT InvalidSelectorLevels(std::string_view repCapName, std::string_view detail) override {
    return ErrorWithDetail(32, detail, {repCapName});
  }
  HRESULT InvalidPathName(std::string_view detail) override { return ErrorWithDetail(7, detail, {}); }
  HRESULT InvalidSelectorRange(std::string_view range, std::string_view repCapName,
                               std::string_view detail) override {
    return ErrorWithDetail(33, detail, {range, repCapName});
  }
  HRESULT MissingOptionName(std::string_view detail) override { return ErrorWithDetail(16, detail, {}); }
  HRESULT MissingOptionValue(std::string_view detail) override { return ErrorWithDetail(17, detail, {}); }
  HRESULT NotInitialized(std::string_view detail) override { return ErrorWithDetail(12, detail, {}); }
  HRESULT NullPointer(std::string_view parameter, std::string_view detail) override {
    return NullPointer(currentMethod(), parameter, detail);
  }
  HRESULT NullPointer(std::string_view method, std::string_view parameter, std::string_view detail) override {
    return ErrorWithDetail(22, detail, {method, parameter});
  }
  HRESULT OperationPending(std::string_view detail) override { return ErrorWithDetail(21, detail, {}); }
  HRESULT OutOfMemory(std::string_view detail) override { return ErrorWithDetail(20, detail, {}); }
  HRESULT ErrorReadingFile(std::string_view detail) override { return ErrorWithDetail(5, detail, {}); }
  HRESULT ResetFailed(std::string_view detail) override { return ErrorWithDetail(28, detail, {}); }
  HRESULT UnknownResource(std::string_view detail) override { return ErrorWithDetail(29, detail, {}); }
  HRESULT StatusNotAvailable(std::string_view detail) override { return ErrorWithDetail(26, detail, {}); }
  HRESULT TooManyOpenFiles(std::string_view detail) override { return ErrorWithDetail(14, detail, {}); }
  HRESULT UnexpectedResponse(std::string_view detail) override { return ErrorWithDetail(23, detail, {}); }
  HRESULT UnknownChannelName(std::string_view detail) override { return ErrorWithDetail(13, detail, {}); }
  HRESULT UnknownNameInSelector(std::string_view detail) override { return ErrorWithDetail(34, detail, {}); }
  HRESULT UnknownPhysicalSelector(std::string_view detail) override { return ErrorWithDetail(36, detail, {}); }
  HRESULT EnumValueNotSupported(std::string_view value, std::string_view parameter,
                                std::string_view detail) override {
    return EnumValueNotSupported(value, parameter, currentMethod(), detail);
  }
  HRESULT EnumValueNotSupported(std::string_view value, std::string_view parameter, std::string_view method,
                                std::string_view detail) override {
    return ErrorWithDetail(11, detail, {value, parameter, method});
  }
  HRESULT ErrorWritingFile(std::string_view detail) override { return ErrorWithDetail(6, detail, {}); }
  HRESULT ErrorQueryNotSupported(std::string_view detail) override { return ErrorWithDetail(40, detail, {}); }
  HRESULT IdQueryNotSupported(std::string_view detail) override { return ErrorWithDetail(37, detail, {}); }
  HRESULT ResetNotSupported(std::string_view detail) override { return ErrorWithDetail(38, detail, {}); }
  HRESULT RevisionQueryNotSupported(std::string_view detail) override { return ErrorWithDetail(41, detail, {}); }
  HRESULT SelfTestNotSupported(std::string_view detail) override { return ErrorWithDetail(39, detail, {}); }

  HRESULT RaiseError(uint32_t id, std::string_view text) override;

 private:
  // The method of the top call context; empty when there is none.
  std::string currentMethod() const;

  ICallContextProvider* provider_;
};
