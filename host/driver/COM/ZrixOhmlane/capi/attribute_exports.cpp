// The ten attribute functions: the table's checks on the id's row, then the
// row's binding, the attribute's COM property on the driver object or on
// the selected channels.
#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

#include "capi/ZrixOhmlane.h"
#include "capi/attribute_binding.h"
#include "capi/caller_buffer.h"

namespace capi {

// The session's channel collection is fetched for the first name and serves
// the others.
ViStatus SelectChannels(ViSession vi, ViConstString selector, bool forSetting, ChannelList& channels) noexcept {
  // Held for this one expansion only; the lambda below fills it by reference, and it lets go of
  // its reference when the function returns.
  zrix::ComPtr<IZrixOhmlaneChannels> collection;
  // ExpandChannelSelector calls this once per name, in order. A nonzero status from any of the
  // three steps stops the expansion and leaves `channels` empty, so a caller never gets part of a
  // selection.
  auto lookup = [vi, &collection](const std::string& name, zrix::ComPtr<IZrixOhmlaneChannel>& channel) -> ViStatus {
    // Fetching on first use means that a selector that fails to parse is answered without asking
    // the driver for its channels. After a failed fetch no later name is tried, because the status
    // ends the expansion.
    if (!collection) {
      if (const ViStatus status = QueryDriver(vi, IID_IZrixOhmlaneChannels, collection); status != VI_SUCCESS) {
        return status;
      }
    }
    zrix::Bstr text;
    if (!ToBstr(name.c_str(), text)) {
      return IVI_ERROR_OUT_OF_MEMORY;
    }
    // A call that succeeds but hands back no channel is not caught here; ExpandChannelSelector
    // turns the empty pointer into VI_ERROR_GENERIC.
    return ConvertHResult(vi, collection->get_Item(text.get(), channel.put()));
  };
  return ExpandChannelSelector(vi, selector, forSetting, lookup, channels);
}

namespace {

// The interface ids that the bindings below take as template arguments. Each is a reference to the
// id itself, so no copy of it is made here.
constexpr const IID& kComponent = IID_IIviComponentIdentity;
constexpr const IID& kIdentity = IID_IIviDriverIdentity;
constexpr const IID& kOperation = IID_IIviDriverOperation;
constexpr const IID& kDriver = IID_IZrixOhmlane;
constexpr const IID& kPlatform = IID_IZrixOhmlanePlatform;
constexpr const IID& kTrigger = IID_IZrixOhmlaneTrigger;
constexpr const IID& kChannels = IID_IZrixOhmlaneChannels;
constexpr const IID& kTemperature = IID_IZrixOhmlaneTemperature;
constexpr const IID& kSelfTest = IID_IZrixOhmlaneSelfTest;
using Channel = IZrixOhmlaneChannel;
using Component = IIviComponentIdentity;
using Identity = IIviDriverIdentity;
using Operation = IIviDriverOperation;
using Platform = IZrixOhmlanePlatform;
using Temperature = IZrixOhmlaneTemperature;
using Trigger = IZrixOhmlaneTrigger;

// Needs neither the session nor the selector, so the call is ignored. The result is the buffer
// rule's: the text has 11 characters, so a BufferSize of 12 gives 0, while 5, or 0 to ask for the
// size, gives 12. Note that CopyToCallerBuffer takes the buffer before its size, the reverse of
// this signature.
ViStatus driverPrefix(const AttributeCall&, ViInt32 bufferSize, ViChar* buffer) {
  return CopyToCallerBuffer("ZrixOhmlane", buffer, bufferSize);
}

// One binding per row of ZRIXOHMLANE_ATTRIBUTES, in its order.
// clang-format off
constexpr AttributeBinding kBindings[] = {
    Property<kComponent, &Component::get_Description>(IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION),
    Constant<&driverPrefix>(IVI_ATTR_SPECIFIC_DRIVER_PREFIX),
    Property<kComponent, &Component::get_Vendor>(IVI_ATTR_SPECIFIC_DRIVER_VENDOR),
    Property<kComponent, &Component::get_Revision>(IVI_ATTR_SPECIFIC_DRIVER_REVISION),
    Property<kIdentity, &Identity::get_SpecificationMajorVersion>(IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION),
    Property<kIdentity, &Identity::get_SpecificationMinorVersion>(IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION),
    Property<kOperation, &Operation::get_RangeCheck, &Operation::put_RangeCheck>(IVI_ATTR_RANGE_CHECK),
    Property<kOperation, &Operation::get_QueryInstrumentStatus, &Operation::put_QueryInstrumentStatus,
             NullValue::kAfterCall>(IVI_ATTR_QUERY_INSTRUMENT_STATUS),
    Property<kOperation, &Operation::get_Cache, &Operation::put_Cache>(IVI_ATTR_CACHE),
    Property<kOperation, &Operation::get_Simulate, &Operation::put_Simulate>(IVI_ATTR_SIMULATE),
    Property<kOperation, &Operation::get_RecordCoercions, &Operation::put_RecordCoercions>(IVI_ATTR_RECORD_COERCIONS),
    Property<kOperation, &Operation::get_InterchangeCheck, &Operation::put_InterchangeCheck>(IVI_ATTR_INTERCHANGE_CHECK),
    Property<kOperation, &Operation::get_LogicalName>(IVI_ATTR_LOGICAL_NAME),
    Property<kOperation, &Operation::get_IoResourceDescriptor>(IVI_ATTR_IO_RESOURCE_DESCRIPTOR),
    Property<kOperation, &Operation::get_DriverSetup>(IVI_ATTR_DRIVER_SETUP),
    Property<kIdentity, &Identity::get_GroupCapabilities>(IVI_ATTR_GROUP_CAPABILITIES),
    Property<kIdentity, &Identity::get_SupportedInstrumentModels>(IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS),
    Property<kIdentity, &Identity::get_InstrumentFirmwareRevision>(IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION),
    Property<kIdentity, &Identity::get_InstrumentManufacturer>(IVI_ATTR_INSTRUMENT_MANUFACTURER),
    Property<kIdentity, &Identity::get_InstrumentModel>(IVI_ATTR_INSTRUMENT_MODEL),
    Property<kDriver, &IZrixOhmlane::get_BackplaneFailsafe>(ZRIXOHMLANE_ATTR_BACKPLANE_FAILSAFE),
    Property<kDriver, &IZrixOhmlane::get_OverTemperature>(ZRIXOHMLANE_ATTR_OVER_TEMPERATURE),
    Property<kPlatform, &Platform::get_SerialNumber>(ZRIXOHMLANE_ATTR_SERIAL_NUMBER),
    Property<kPlatform, &Platform::get_InstrumentHardwareRevision>(ZRIXOHMLANE_ATTR_INSTRUMENT_HARDWARE_REVISION),
    Property<kTrigger, &Trigger::get_BackplaneOutput, &Trigger::put_BackplaneOutput>(ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT),
    Property<kTrigger, &Trigger::get_OutputSource, &Trigger::put_OutputSource>(ZRIXOHMLANE_ATTR_OUTPUT_SOURCE),
    ChannelProperty<&Channel::get_Enabled, &Channel::put_Enabled>(ZRIXOHMLANE_ATTR_ENABLED),
    ChannelProperty<&Channel::get_Output, &Channel::put_Output>(ZRIXOHMLANE_ATTR_OUTPUT),
    ChannelProperty<&Channel::get_OverVoltage>(ZRIXOHMLANE_ATTR_OVER_VOLTAGE),
    ChannelProperty<&Channel::get_OverCurrent>(ZRIXOHMLANE_ATTR_OVER_CURRENT),
    ChannelProperty<&Channel::get_SwitchMode, &Channel::put_SwitchMode>(ZRIXOHMLANE_ATTR_SWITCH_MODE),
    Property<kChannels, &IZrixOhmlaneChannels::get_Count>(ZRIXOHMLANE_ATTR_CHANNEL_COUNT),
    ChannelProperty<&Channel::get_BusConnection, &Channel::put_BusConnection>(ZRIXOHMLANE_ATTR_BUS_CONNECTION),
    ChannelProperty<&Channel::get_SenseConnection, &Channel::put_SenseConnection>(ZRIXOHMLANE_ATTR_SENSE_CONNECTION),
    Property<kTemperature, &Temperature::get_BoardTemperature>(ZRIXOHMLANE_ATTR_BOARD_TEMPERATURE),
    Property<kTemperature, &Temperature::get_Units, &Temperature::put_Units>(ZRIXOHMLANE_ATTR_TEMPERATURE_UNITS),
    Property<kSelfTest, &IZrixOhmlaneSelfTest::get_Report>(ZRIXOHMLANE_ATTR_SELF_TEST_REPORT),
};
// clang-format on
static_assert(FirstMismatch(kBindings) == std::size(kBindings), "a binding differs from its attribute's row");

// The table's checks on the one row of the id, then `call(functions, row)`
// with the row's functions of value type T (their type is the row's once the
// checks passed); no exception leaves it. For the value types no attribute
// has (and the setters of texts) the checks answer every call.
template <typename T, typename Functions, typename Call>
ViStatus dispatch(ViSession vi, ViInt32 id, bool setting, Call call) noexcept {
  // The lookup, the checks and the call itself all run inside the guard, so an exception thrown by
  // a binding also ends as a status and does not cross the C boundary.
  return zrix::ivi::guarded([&]() -> ViStatus {
    // Looked up once: the same row is checked, gives the index of the binding and is passed on to
    // it.
    const AttributeInfo* row = FindAttribute(id);
    // An unknown id arrives here as a null row, and CheckAttribute answers it. The row may
    // therefore be used only after this test.
    if (const ViStatus status = CheckAttribute(vi, row, kTypeCode<T>, setting); status != VI_SUCCESS) {
      return status;
    }
    // With Functions void this block is discarded at compile time. That is what lets checksOnly
    // pass nullptr as `call`, which could not be called.
    if constexpr (!std::is_void_v<Functions>) {
      // The row's distance from the start of kAttributeRows is the index of its binding: the third
      // row gives 2 and so kBindings[2]. This rests on both arrays having the same order, which
      // the static_assert above guards, and on kAttributeRows being an inline variable, so that
      // FindAttribute's pointer, made in another source file, points into this same array. A new
      // attribute needs its binding at the same position as its row.
      const auto* functions = std::get_if<Functions>(&kBindings[row - kAttributeRows].access);
      if (functions != nullptr) {
        // The binding's status is returned unchanged; for a text it can be a positive buffer size
        // and not an error.
        return call(*functions, *row);
      }
    }
    // Reached when the checks pass but the binding holds no functions of the requested kind, or
    // when there are none to ask for (Functions void).
    return VI_ERROR_GENERIC;
  });
}

// T is deduced from the type of `value`, and it selects both the type code to check and the
// accessor pair to look for. The pointer is handed to the binding without a null test here.
template <typename T>
ViStatus getAttribute(ViSession vi, ViConstString selector, ViInt32 id, T* value) noexcept {
  // Capturing by reference is enough, as dispatch runs the lambda before it returns.
  return dispatch<T, Accessors<T>>(vi, id, false, [&](const Accessors<T>& functions, const AttributeInfo& row) {
    return functions.get(AttributeCall{vi, selector, row}, value);
  });
}

// T comes from the argument's own type, so callers must pass the value in its exact VISA type; a
// converted one would be checked against another type code.
template <typename T>
ViStatus setAttribute(ViSession vi, ViConstString selector, ViInt32 id, T value) noexcept {
  return dispatch<T, Accessors<T>>(vi, id, true, [&](const Accessors<T>& functions, const AttributeInfo& row) {
    // `set` is called without a test for null. The `true` passed to dispatch is what keeps rows
    // that are not read-write from getting this far.
    return functions.set(AttributeCall{vi, selector, row}, value);
  });
}

// Texts are checked under the type code of ViConstString but bound through TextAccessor, which
// also takes the buffer and its size; hence the two different template arguments.
ViStatus getText(ViSession vi, ViConstString selector, ViInt32 id, ViInt32 bufferSize, ViChar* buffer) noexcept {
  return dispatch<ViConstString, TextAccessor>(vi, id, false, [&](const TextAccessor& text, const AttributeInfo& row) {
    return text.get(AttributeCall{vi, selector, row}, bufferSize, buffer);
  });
}

// Runs dispatch without any functions, so neither a binding nor the driver is reached. If the
// checks ever passed, the answer would be VI_ERROR_GENERIC, never a false success.
template <typename T>
ViStatus checksOnly(ViSession vi, ViInt32 id, bool setting) noexcept {
  return dispatch<T, void>(vi, id, setting, nullptr);
}

}  // namespace
}  // namespace capi

extern "C" {

// The pointer type alone picks the ViInt32 check: asking here for a text such as
// IVI_ATTR_SPECIFIC_DRIVER_PREFIX gives IVI_ERROR_TYPES_DO_NOT_MATCH.
ViStatus ZrixOhmlane_GetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                         ViInt32* AttributeValue) {
  return capi::getAttribute(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

// Nothing is converted: an integer attribute read through this function is refused, not widened to
// a ViReal64.
ViStatus ZrixOhmlane_GetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                          ViReal64* AttributeValue) {
  return capi::getAttribute(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

ViStatus ZrixOhmlane_GetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                           ViBoolean* AttributeValue) {
  return capi::getAttribute(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

// No attribute has the type ViSession: the checks answer every call.
ViStatus ZrixOhmlane_GetAttributeViSession(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                           ViSession* /*AttributeValue*/) {
  // The caller's variable is not written, so it keeps whatever it held before the call.
  return capi::checksOnly<ViSession>(Vi, AttributeID, false);
}

// A positive return is the size the text needs, terminator included, so callers must not treat
// every nonzero value as an error.
ViStatus ZrixOhmlane_GetAttributeViString(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                          ViInt32 BufferSize, ViChar AttributeValue[]) {
  return capi::getText(Vi, RepCapIdentifier, AttributeID, BufferSize, AttributeValue);
}

// The type is checked before the access, so a read-only attribute of another type gives the type
// error and not IVI_ERROR_ATTR_NOT_WRITABLE.
ViStatus ZrixOhmlane_SetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                         ViInt32 AttributeValue) {
  return capi::setAttribute(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

ViStatus ZrixOhmlane_SetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                          ViReal64 AttributeValue) {
  return capi::setAttribute(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

ViStatus ZrixOhmlane_SetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                           ViBoolean AttributeValue) {
  return capi::setAttribute(Vi, RepCapIdentifier, AttributeID, AttributeValue);
}

// As no row has this type, a known id gives IVI_ERROR_TYPES_DO_NOT_MATCH and an unknown one
// IVI_ERROR_INVALID_ATTRIBUTE; the value is not read.
ViStatus ZrixOhmlane_SetAttributeViSession(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                           ViSession /*AttributeValue*/) {
  return capi::checksOnly<ViSession>(Vi, AttributeID, true);
}

// No text attribute is writable: the checks answer every call.
ViStatus ZrixOhmlane_SetAttributeViString(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                          ViConstString /*AttributeValue*/) {
  // The type argument still matters: the id of a text passes the type check and gives
  // IVI_ERROR_ATTR_NOT_WRITABLE, other known ids the type error.
  return capi::checksOnly<ViConstString>(Vi, AttributeID, true);
}

}  // extern "C"
