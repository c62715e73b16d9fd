/*
 * Sets up and releases the driver node, stores the identity of the instrument and converts enum
 * values to texts and back. Both conversions find a converter by type name, then pass it the
 * current instrument model, which is empty until the session is initialized. Their failures go
 * through the error reporter, and its result is what the caller gets.
 */
#include "framework/driver.h"

#include "framework/model_family_table.h"

HRESULT CDriver::FinalConstruct() {
  // The capacity is read after the hook, so a value the hook writes to classData_ still counts.
  // The queue is made even when the hook failed, and the hook's failure wins over E_OUTOFMEMORY.
  const HRESULT result = OnFinalConstruct();
  try {
    // A negative capacity such as -1 would become a huge size_t in the cast; clamped to 0, it
    // gives a queue that drops each record.
    coercionRecords_ = std::make_unique<CoercionRecordQueue>(
        static_cast<size_t>(std::max<int32_t>(classData_.coercionRecordCapacity, 0)));
  } catch (const std::bad_alloc&) {
    return FAILED(result) ? result : E_OUTOFMEMORY;
  }
  return result;
}

void CDriver::FinalRelease() {
  OnFinalRelease();
  CNode::FinalRelease();
}

const CallContext* CDriver::GetCallContext() {
  const CallContext* top = nullptr;
  // The result can be ignored because Top writes null on an empty stack.
  callContexts_.Top(&top);
  return top;
}

void CDriver::SetInstrumentIdentity(std::string_view identification, std::string_view manufacturer,
                                    std::string_view model, std::string_view serialNumber,
                                    std::string_view firmwareRevision) {
  identificationText_ = std::string(identification);
  instrumentManufacturer_ = std::string(manufacturer);
  instrumentModel_ = std::string(model);
  instrumentSerialNumber_ = std::string(serialNumber);
  instrumentFirmwareRevision_ = std::string(firmwareRevision);
}

namespace {

// The converter of a type name, or the failure to report for it.
HRESULT findConverter(IErrorReporter* reporter, std::string_view typeName, const CEnumCommandConverter** out) {
  *out = FindEnumCommandConverter(typeName);
  // Without a reporter the lookup fails even if the converter exists, so after a success callers
  // use both pointers unchecked.
  if (reporter == nullptr) {
    return E_UNEXPECTED;
  }
  if (*out == nullptr) {
    return reporter->UnrecoverableFailure("Unrecognized enum name '" + std::string(typeName) + "'.");
  }
  return S_OK;
}

}  // namespace

HRESULT CDriver::EnumValueToText(std::string_view typeName, int16_t value, std::string* text) {
  IErrorReporter* reporter = GetErrorReporter();
  const CEnumCommandConverter* converter = nullptr;
  if (const HRESULT found = findConverter(reporter, typeName, &converter); FAILED(found)) {
    return found;
  }
  const std::optional<std::string> found = converter->TextOf(value, GetInstrumentModel());
  if (!found) {
    return reporter->InvalidValue("nVal", int32_t{value}, "%d", "");
  }
  *text = *found;
  return S_OK;
}

HRESULT CDriver::EnumTextToValue(std::string_view typeName, std::string_view text, int16_t* value) {
  IErrorReporter* reporter = GetErrorReporter();
  const CEnumCommandConverter* converter = nullptr;
  if (const HRESULT found = findConverter(reporter, typeName, &converter); FAILED(found)) {
    return found;
  }
  const std::optional<int16_t> found = converter->ValueOf(text, GetInstrumentModel());
  // A text the converter doesn't know for this model is reported as an unexpected response, and
  // *value keeps its old content.
  if (!found) {
    return reporter->UnexpectedResponse("Unexpected value '" + std::string(text) + "' for enum '" +
                                        std::string(typeName) + "'.");
  }
  *value = *found;
  return S_OK;
}

int32_t CDriver::LongestEnumText(std::string_view typeName) {
  const CEnumCommandConverter* converter = FindEnumCommandConverter(typeName);
  // An unknown type name gives 0 and reports nothing, unlike the two conversions.
  return converter ? static_cast<int32_t>(converter->LongestText()) : 0;
}
