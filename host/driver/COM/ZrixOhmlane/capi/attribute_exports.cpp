// The ten attribute functions: the table's checks, then the attribute's
// COM property on the driver object or on the selected channels.
#include "ZrixOhmlane.h"
#include "attribute_access.h"
#include "attribute_table.h"
#include "caller_buffer.h"

namespace capi {

ViStatus SelectChannels(ViSession vi, ViConstString selector, bool forSetting, ChannelList& channels) noexcept {
  auto lookup = [vi](const std::string& name, zrix::ComPtr<IZrixOhmlaneChannel>& channel) -> ViStatus {
    zrix::ComPtr<IZrixOhmlaneChannels> collection;
    if (const ViStatus status = QueryDriver(vi, IID_IZrixOhmlaneChannels, collection); status != VI_SUCCESS) {
      return status;
    }
    zrix::Bstr text;
    if (!ToBstr(name.c_str(), text)) {
      return IVI_ERROR_OUT_OF_MEMORY;
    }
    return ConvertHResult(vi, collection->get_Item(text.get(), channel.put()));
  };
  return ExpandChannelSelector(vi, selector, forSetting, lookup, channels);
}

namespace {

// The identity attributes that a driver object made for the call answers
// for handle 0.
bool temporaryAllowed(const AttributeInfo& attribute) { return attribute.session == ZRIXOHMLANE_SESSION_OPTIONAL; }

ViStatus getInt32(ViSession vi, ViConstString selector, const AttributeInfo& attribute, ViInt32* value) {
  const bool temporary = temporaryAllowed(attribute);
  switch (attribute.id) {
    case IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION:
      return ReadValue(vi, IID_IIviDriverIdentity, &IIviDriverIdentity::get_SpecificationMajorVersion, value, temporary);
    case IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION:
      return ReadValue(vi, IID_IIviDriverIdentity, &IIviDriverIdentity::get_SpecificationMinorVersion, value, temporary);
    case ZRIXOHMLANE_ATTR_OVER_TEMPERATURE:
      return ReadValue(vi, IID_IZrixOhmlane, &IZrixOhmlane::get_OverTemperature, value);
    case ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT:
      return ReadValue(vi, IID_IZrixOhmlaneTrigger, &IZrixOhmlaneTrigger::get_BackplaneOutput, value);
    case ZRIXOHMLANE_ATTR_OUTPUT_SOURCE:
      return ReadValue(vi, IID_IZrixOhmlaneTrigger, &IZrixOhmlaneTrigger::get_OutputSource, value);
    case ZRIXOHMLANE_ATTR_SWITCH_MODE:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_SwitchMode, value);
    case ZRIXOHMLANE_ATTR_CHANNEL_COUNT:
      return ReadValue(vi, IID_IZrixOhmlaneChannels, &IZrixOhmlaneChannels::get_Count, value);
    case ZRIXOHMLANE_ATTR_TEMPERATURE_UNITS:
      return ReadValue(vi, IID_IZrixOhmlaneTemperature, &IZrixOhmlaneTemperature::get_Units, value);
    default:
      return VI_ERROR_GENERIC;
  }
}

ViStatus getReal64(ViSession vi, ViConstString selector, const AttributeInfo& attribute, ViReal64* value) {
  switch (attribute.id) {
    case ZRIXOHMLANE_ATTR_OUTPUT:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_Output, value);
    case ZRIXOHMLANE_ATTR_BOARD_TEMPERATURE:
      return ReadValue(vi, IID_IZrixOhmlaneTemperature, &IZrixOhmlaneTemperature::get_BoardTemperature, value);
    default:
      return VI_ERROR_GENERIC;
  }
}

ViStatus getBoolean(ViSession vi, ViConstString selector, const AttributeInfo& attribute, ViBoolean* value) {
  constexpr const IID& operation = IID_IIviDriverOperation;
  switch (attribute.id) {
    case IVI_ATTR_RANGE_CHECK:
      return ReadValue(vi, operation, &IIviDriverOperation::get_RangeCheck, value);
    case IVI_ATTR_QUERY_INSTRUMENT_STATUS:
      // The one getter that runs its member before it looks at the pointer.
      return ReadValue(vi, operation, &IIviDriverOperation::get_QueryInstrumentStatus, value, false, true);
    case IVI_ATTR_CACHE:
      return ReadValue(vi, operation, &IIviDriverOperation::get_Cache, value);
    case IVI_ATTR_SIMULATE:
      return ReadValue(vi, operation, &IIviDriverOperation::get_Simulate, value);
    case IVI_ATTR_RECORD_COERCIONS:
      return ReadValue(vi, operation, &IIviDriverOperation::get_RecordCoercions, value);
    case IVI_ATTR_INTERCHANGE_CHECK:
      return ReadValue(vi, operation, &IIviDriverOperation::get_InterchangeCheck, value);
    case ZRIXOHMLANE_ATTR_BACKPLANE_FAILSAFE:
      return ReadValue(vi, IID_IZrixOhmlane, &IZrixOhmlane::get_BackplaneFailsafe, value);
    case ZRIXOHMLANE_ATTR_ENABLED:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_Enabled, value);
    case ZRIXOHMLANE_ATTR_OVER_VOLTAGE:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_OverVoltage, value);
    case ZRIXOHMLANE_ATTR_OVER_CURRENT:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_OverCurrent, value);
    case ZRIXOHMLANE_ATTR_BUS_CONNECTION:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_BusConnection, value);
    case ZRIXOHMLANE_ATTR_SENSE_CONNECTION:
      return ReadChannel(vi, selector, &IZrixOhmlaneChannel::get_SenseConnection, value);
    default:
      return VI_ERROR_GENERIC;
  }
}

ViStatus getString(ViSession vi, const AttributeInfo& attribute, ViInt32 size, ViChar* buffer) {
  const bool temporary = temporaryAllowed(attribute);
  constexpr const IID& component = IID_IIviComponentIdentity;
  constexpr const IID& identity = IID_IIviDriverIdentity;
  constexpr const IID& operation = IID_IIviDriverOperation;
  constexpr const IID& platform = IID_IZrixOhmlanePlatform;
  switch (attribute.id) {
    case IVI_ATTR_SPECIFIC_DRIVER_PREFIX:
      return CopyToCallerBuffer("ZrixOhmlane", buffer, size);
    case IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION:
      return ReadText(vi, component, &IIviComponentIdentity::get_Description, size, buffer, temporary);
    case IVI_ATTR_SPECIFIC_DRIVER_VENDOR:
      return ReadText(vi, component, &IIviComponentIdentity::get_Vendor, size, buffer, temporary);
    case IVI_ATTR_SPECIFIC_DRIVER_REVISION:
      return ReadText(vi, component, &IIviComponentIdentity::get_Revision, size, buffer, temporary);
    case IVI_ATTR_GROUP_CAPABILITIES:
      return ReadText(vi, identity, &IIviDriverIdentity::get_GroupCapabilities, size, buffer, temporary);
    case IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS:
      return ReadText(vi, identity, &IIviDriverIdentity::get_SupportedInstrumentModels, size, buffer, temporary);
    case IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION:
      return ReadText(vi, identity, &IIviDriverIdentity::get_InstrumentFirmwareRevision, size, buffer);
    case IVI_ATTR_INSTRUMENT_MANUFACTURER:
      return ReadText(vi, identity, &IIviDriverIdentity::get_InstrumentManufacturer, size, buffer);
    case IVI_ATTR_INSTRUMENT_MODEL:
      return ReadText(vi, identity, &IIviDriverIdentity::get_InstrumentModel, size, buffer);
    case IVI_ATTR_LOGICAL_NAME:
      return ReadText(vi, operation, &IIviDriverOperation::get_LogicalName, size, buffer);
    case IVI_ATTR_IO_RESOURCE_DESCRIPTOR:
      return ReadText(vi, operation, &IIviDriverOperation::get_IoResourceDescriptor, size, buffer);
    case IVI_ATTR_DRIVER_SETUP:
      return ReadText(vi, operation, &IIviDriverOperation::get_DriverSetup, size, buffer);
    case ZRIXOHMLANE_ATTR_SERIAL_NUMBER:
      return ReadText(vi, platform, &IZrixOhmlanePlatform::get_SerialNumber, size, buffer);
    case ZRIXOHMLANE_ATTR_INSTRUMENT_HARDWARE_REVISION:
      return ReadText(vi, platform, &IZrixOhmlanePlatform::get_InstrumentHardwareRevision, size, buffer);
    case ZRIXOHMLANE_ATTR_SELF_TEST_REPORT:
      return ReadText(vi, IID_IZrixOhmlaneSelfTest, &IZrixOhmlaneSelfTest::get_Report, size, buffer);
    default:
      return VI_ERROR_GENERIC;
  }
}

ViStatus setInt32(ViSession vi, ViConstString selector, const AttributeInfo& attribute, ViInt32 value) {
  switch (attribute.id) {
    case ZRIXOHMLANE_ATTR_BACKPLANE_OUTPUT:
      return WriteValue(vi, IID_IZrixOhmlaneTrigger, &IZrixOhmlaneTrigger::put_BackplaneOutput, value);
    case ZRIXOHMLANE_ATTR_OUTPUT_SOURCE:
      return WriteValue(vi, IID_IZrixOhmlaneTrigger, &IZrixOhmlaneTrigger::put_OutputSource, value);
    case ZRIXOHMLANE_ATTR_SWITCH_MODE:
      return WriteChannels(vi, selector, &IZrixOhmlaneChannel::put_SwitchMode, value);
    case ZRIXOHMLANE_ATTR_TEMPERATURE_UNITS:
      return WriteValue(vi, IID_IZrixOhmlaneTemperature, &IZrixOhmlaneTemperature::put_Units, value);
    default:
      return VI_ERROR_GENERIC;
  }
}

ViStatus setReal64(ViSession vi, ViConstString selector, const AttributeInfo& attribute, ViReal64 value) {
  if (attribute.id == ZRIXOHMLANE_ATTR_OUTPUT) {
    return WriteChannels(vi, selector, &IZrixOhmlaneChannel::put_Output, value);
  }
  return VI_ERROR_GENERIC;
}

ViStatus setBoolean(ViSession vi, ViConstString selector, const AttributeInfo& attribute, ViBoolean value) {
  constexpr const IID& operation = IID_IIviDriverOperation;
  switch (attribute.id) {
    case IVI_ATTR_RANGE_CHECK:
      return WriteValue(vi, operation, &IIviDriverOperation::put_RangeCheck, value);
    case IVI_ATTR_QUERY_INSTRUMENT_STATUS:
      return WriteValue(vi, operation, &IIviDriverOperation::put_QueryInstrumentStatus, value);
    case IVI_ATTR_CACHE:
      return WriteValue(vi, operation, &IIviDriverOperation::put_Cache, value);
    case IVI_ATTR_SIMULATE:
      return WriteValue(vi, operation, &IIviDriverOperation::put_Simulate, value);
    case IVI_ATTR_RECORD_COERCIONS:
      return WriteValue(vi, operation, &IIviDriverOperation::put_RecordCoercions, value);
    case IVI_ATTR_INTERCHANGE_CHECK:
      return WriteValue(vi, operation, &IIviDriverOperation::put_InterchangeCheck, value);
    case ZRIXOHMLANE_ATTR_ENABLED:
      return WriteChannels(vi, selector, &IZrixOhmlaneChannel::put_Enabled, value);
    case ZRIXOHMLANE_ATTR_BUS_CONNECTION:
      return WriteChannels(vi, selector, &IZrixOhmlaneChannel::put_BusConnection, value);
    case ZRIXOHMLANE_ATTR_SENSE_CONNECTION:
      return WriteChannels(vi, selector, &IZrixOhmlaneChannel::put_SenseConnection, value);
    default:
      return VI_ERROR_GENERIC;
  }
}

// The table's checks, then the typed callback; no exception leaves it.
template <typename Callback>
ViStatus dispatch(ViSession vi, ViInt32 id, int type, bool setting, Callback callback) noexcept {
  return zrix::ivi::guarded([&]() -> ViStatus {
    if (const ViStatus status = CheckAttributeCall(vi, id, type, setting); status != VI_SUCCESS) {
      return status;
    }
    return callback(*FindAttribute(id));
  });
}

}  // namespace
}  // namespace capi

using capi::AttributeInfo;
using capi::dispatch;

extern "C" {

ViStatus ZrixOhmlane_GetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                         ViInt32* AttributeValue) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VIINT32, false, [&](const AttributeInfo& attribute) {
    return capi::getInt32(Vi, RepCapIdentifier, attribute, AttributeValue);
  });
}

ViStatus ZrixOhmlane_GetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                          ViReal64* AttributeValue) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VIREAL64, false, [&](const AttributeInfo& attribute) {
    return capi::getReal64(Vi, RepCapIdentifier, attribute, AttributeValue);
  });
}

ViStatus ZrixOhmlane_GetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                           ViBoolean* AttributeValue) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VIBOOLEAN, false, [&](const AttributeInfo& attribute) {
    return capi::getBoolean(Vi, RepCapIdentifier, attribute, AttributeValue);
  });
}

// No attribute has the type ViSession: the checks answer every call.
ViStatus ZrixOhmlane_GetAttributeViSession(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                           ViSession* /*AttributeValue*/) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VISESSION, false, [](const AttributeInfo&) { return VI_ERROR_GENERIC; });
}

ViStatus ZrixOhmlane_GetAttributeViString(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                          ViInt32 BufferSize, ViChar AttributeValue[]) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VISTRING, false, [&](const AttributeInfo& attribute) {
    return capi::getString(Vi, attribute, BufferSize, AttributeValue);
  });
}

ViStatus ZrixOhmlane_SetAttributeViInt32(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                         ViInt32 AttributeValue) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VIINT32, true, [&](const AttributeInfo& attribute) {
    return capi::setInt32(Vi, RepCapIdentifier, attribute, AttributeValue);
  });
}

ViStatus ZrixOhmlane_SetAttributeViReal64(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                          ViReal64 AttributeValue) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VIREAL64, true, [&](const AttributeInfo& attribute) {
    return capi::setReal64(Vi, RepCapIdentifier, attribute, AttributeValue);
  });
}

ViStatus ZrixOhmlane_SetAttributeViBoolean(ViSession Vi, ViConstString RepCapIdentifier, ViInt32 AttributeID,
                                           ViBoolean AttributeValue) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VIBOOLEAN, true, [&](const AttributeInfo& attribute) {
    return capi::setBoolean(Vi, RepCapIdentifier, attribute, AttributeValue);
  });
}

ViStatus ZrixOhmlane_SetAttributeViSession(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                           ViSession /*AttributeValue*/) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VISESSION, true, [](const AttributeInfo&) { return VI_ERROR_GENERIC; });
}

// No text attribute is writable: the checks answer every call.
ViStatus ZrixOhmlane_SetAttributeViString(ViSession Vi, ViConstString /*RepCapIdentifier*/, ViInt32 AttributeID,
                                          ViConstString /*AttributeValue*/) {
  return dispatch(Vi, AttributeID, IVI_VAL_TYPE_VISTRING, true, [](const AttributeInfo&) { return VI_ERROR_GENERIC; });
}

}  // extern "C"
