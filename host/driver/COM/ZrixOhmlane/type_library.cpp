// The type library ZrixOhmlaneLib 4.3 as compiled-in tables, published
// when the module loads so that LoadTypeLib on the module and LoadRegTypeLib
// by LIBID find it.
#include "type_library.h"

namespace zrix_ohmlane {

namespace tl = zrix::typelib;

const tl::LibraryDescription& typeLibrary() {
  static const tl::LibraryDescription library = {
      LIBID_ZrixOhmlaneLib, ZrixOhmlaneLibMajor, ZrixOhmlaneLibMinor, kTypeLibraryLocale, SYS_WIN64, "ZrixOhmlaneLib",
      "IVI ZrixOhmlane 4.3 Type Library", "ZrixOhmlane.chm", 1,
      {
        {TKIND_ENUM, GUID_ZrixOhmlaneBackplaneTriggerEnum, "ZrixOhmlaneBackplaneTriggerEnum", "Backplane trigger lines that can be asserted on error conditions", 9, 0,
         {
          {"ZrixOhmlaneBackplaneTriggerNone", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 0},
          {"ZrixOhmlaneBackplaneTriggerBPL0", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1000},
          {"ZrixOhmlaneBackplaneTriggerBPL1", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1001},
          {"ZrixOhmlaneBackplaneTriggerBPL2", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1002},
          {"ZrixOhmlaneBackplaneTriggerBPL3", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1003},
          {"ZrixOhmlaneBackplaneTriggerBPL4", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1004},
          {"ZrixOhmlaneBackplaneTriggerBPL5", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1005},
          {"ZrixOhmlaneBackplaneTriggerBPL6", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1006},
          {"ZrixOhmlaneBackplaneTriggerBPL7", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1007},
         },
         {}},
        {TKIND_ENUM, GUID_ZrixOhmlaneOutputSourceEnum, "ZrixOhmlaneOutputSourceEnum", "Possible error conditions for driving the backplane output trigger.", 10, 0,
         {
          {"ZrixOhmlaneOutputSourceNone", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 0},
          {"ZrixOhmlaneOutputSourceOverVoltage", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1000},
          {"ZrixOhmlaneOutputSourceOverCurrent", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1001},
          {"ZrixOhmlaneOutputSourceOverTemperature", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1002},
          {"ZrixOhmlaneOutputSourceBackplaneFailsafe", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1003},
          {"ZrixOhmlaneOutputSourceAny", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1004},
         },
         {}},
        {TKIND_ENUM, GUID_ZrixOhmlaneSwitchModeEnum, "ZrixOhmlaneSwitchModeEnum", "Mode for switching previous paths", 11, 0,
         {
          {"ZrixOhmlaneSwitchModeNone", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1000},
          {"ZrixOhmlaneSwitchModeBreakBeforeMake", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1001},
          {"ZrixOhmlaneSwitchModeMakeBeforeBreak", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1002},
         },
         {}},
        {TKIND_ENUM, GUID_ZrixOhmlaneTemperatureUnitsEnum, "ZrixOhmlaneTemperatureUnitsEnum", "Defined values for the temperature units.", 3, 0,
         {
          {"ZrixOhmlaneTemperatureUnitsCelsius", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 0},
          {"ZrixOhmlaneTemperatureUnitsFahrenheit", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1},
          {"ZrixOhmlaneTemperatureUnitsKelvin", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 2},
         },
         {}},
        {TKIND_ENUM, GUID_ZrixOhmlaneSelfTestStatusEnum, "ZrixOhmlaneSelfTestStatusEnum", "Values used to indicate the status of the self-test process", 24, 0,
         {
          {"ZrixOhmlaneSelfTestStatusSuccess", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 0},
          {"ZrixOhmlaneSelfTestStatusFailed", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 1},
          {"ZrixOhmlaneSelfTestStatusRunning", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 2},
          {"ZrixOhmlaneSelfTestStatusNotStarted", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 3},
          {"ZrixOhmlaneSelfTestStatusWarning", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 4},
          {"ZrixOhmlaneSelfTestStatusError", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", 5},
         },
         {}},
        {TKIND_ENUM, GUID_ZrixOhmlaneErrorCodesEnum, "ZrixOhmlaneErrorCodesEnum", "", 25, 0,
         {
          {"E_ZRIXOHMLANE_IO_GENERAL", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", E_ZRIXOHMLANE_IO_GENERAL},
          {"E_ZRIXOHMLANE_IO_TIMEOUT", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", E_ZRIXOHMLANE_IO_TIMEOUT},
          {"E_ZRIXOHMLANE_MODEL_NOT_SUPPORTED", MEMBERID_NIL, tl::MemberKind::Constant, {}, "", E_ZRIXOHMLANE_MODEL_NOT_SUPPORTED},
         },
         {}},
        {TKIND_INTERFACE, IID_IZrixOhmlane, "IZrixOhmlane", "IZrixOhmlane interface.", 2, TYPEFLAG_FOLEAUTOMATION,
         {
         {"GetOdometers", 0x60020000, tl::MemberKind::Method, {"RelayList", "Count"}, "This method fills in the relayList argument with a comma-separated list of all relays on the board, and the count array with the current odometer count for each, in the same order.", 0},
         {"BackplaneFailsafe", 0x60020001, tl::MemberKind::PropertyGet, {"Val"}, "This property is True when the backplane failsafe trigger has been asserted since the last reset, and False at all other times.", 0},
         {"OverTemperature", 0x60020002, tl::MemberKind::PropertyGet, {"Val"}, "This property is a bit-mask representing the state of each of the temperature sensors on the board. Each bit is 1 when an over-temperature event has occurred for that sensor since the last reset, and 0 at all other times.", 0},
         {"Platform", 0x60020003, tl::MemberKind::PropertyGet, {"Val"}, "Pointer to the IZrixOhmlanePlatform interface.", 0},
         {"Trigger", 0x60020004, tl::MemberKind::PropertyGet, {"Val"}, "Pointer to the IZrixOhmlaneTrigger interface.", 0},
         {"Channels", 0x60020005, tl::MemberKind::PropertyGet, {"Val"}, "Pointer to the IZrixOhmlaneChannels interface.", 0},
         {"Temperature", 0x60020006, tl::MemberKind::PropertyGet, {"Val"}, "Pointer to the IZrixOhmlaneTemperature interface.", 0},
         {"SelfTest", 0x60020007, tl::MemberKind::PropertyGet, {"Val"}, "Pointer to the IZrixOhmlaneSelfTest interface.", 0},
         },
         {{IID_IIviDriver, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlanePlatform, "IZrixOhmlanePlatform", "IZrixOhmlanePlatform interface.", 8, TYPEFLAG_FOLEAUTOMATION,
         {
         {"CloseLogFile", 0x60010000, tl::MemberKind::Method, {}, "Closes the instrument driver log file, disabling the logging of function calls.", 0},
         {"OpenLogFile", 0x60010001, tl::MemberKind::Method, {"FileName", "AccessMode"}, "Opens the driver log file, enabling the logging of function calls.", 0},
         {"SerialNumber", 0x60010002, tl::MemberKind::PropertyGet, {"Val"}, "The device's serial number.", 0},
         {"InstrumentHardwareRevision", 0x60010003, tl::MemberKind::PropertyGet, {"Val"}, "Returns the instrument's hardware revision(s). This property is returned as a JSON object, using the module's slot number as the key. Each module's value is also a JSON object, containing a key/value pair for each component that can have a different hardw", 0},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneTrigger, "IZrixOhmlaneTrigger", "IZrixOhmlaneTrigger interface.", 9, TYPEFLAG_FOLEAUTOMATION,
         {
         {"BackplaneOutput", 0x60010000, tl::MemberKind::PropertyGet, {"Val"}, "This property chooses which backplane trigger line to assert when the error condition selected with the Source property occurs.", 0},
         {"BackplaneOutput", 0x60010000, tl::MemberKind::PropertyPut, {}, "This property chooses which backplane trigger line to assert when the error condition selected with the Source property occurs.", 0},
         {"OutputSource", 0x60010002, tl::MemberKind::PropertyGet, {"Val"}, "This property chooses which of the internal error conditions, if any, to use to drive the backplane output trigger.", 0},
         {"OutputSource", 0x60010002, tl::MemberKind::PropertyPut, {}, "This property chooses which of the internal error conditions, if any, to use to drive the backplane output trigger.", 0},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneChannels, "IZrixOhmlaneChannels", "IZrixOhmlaneChannels interface.", 11, TYPEFLAG_FOLEAUTOMATION,
         {
         {"Count", 0x60010000, tl::MemberKind::PropertyGet, {"Val"}, "Returns the number of channels.", 0},
         {"Name", 0x60010001, tl::MemberKind::PropertyGet, {"Index", "Val"}, "Returns the channel name for a given index.", 0},
         {"Item", 0x60010002, tl::MemberKind::PropertyGet, {"Name", "Val"}, "Pointer to the IZrixOhmlaneChannel interface.", 0},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneChannel, "IZrixOhmlaneChannel", "IZrixOhmlaneChannel interface.", 11, TYPEFLAG_FOLEAUTOMATION,
         {
         {"Enabled", 0x60010000, tl::MemberKind::PropertyGet, {"Val"}, "All relays will be opened when this property is set to False, causing the user inputs to become an open circuit. When True, the user programmed Resistance will be connected to the user inputs.This property can become False automatically in the case of an ", 0},
         {"Enabled", 0x60010000, tl::MemberKind::PropertyPut, {}, "All relays will be opened when this property is set to False, causing the user inputs to become an open circuit. When True, the user programmed Resistance will be connected to the user inputs.This property can become False automatically in the case of an ", 0},
         {"Output", 0x60010002, tl::MemberKind::PropertyGet, {"Val"}, "This controls the user programmed resistance. Set value will be coerced to closest possible value possible, and queries of this property will return the actual setting.", 0},
         {"Output", 0x60010002, tl::MemberKind::PropertyPut, {}, "This controls the user programmed resistance. Set value will be coerced to closest possible value possible, and queries of this property will return the actual setting.", 0},
         {"OverVoltage", 0x60010004, tl::MemberKind::PropertyGet, {"Val"}, "This property is True when an over-voltage event has occurred since the last reset, and False at all other times.", 0},
         {"OverCurrent", 0x60010005, tl::MemberKind::PropertyGet, {"Val"}, "This property is True when an over-current event has occurred since the last reset, and False at all other times.", 0},
         {"SwitchMode", 0x60010006, tl::MemberKind::PropertyGet, {"Val"}, "How to handle paths when changing the output", 0},
         {"SwitchMode", 0x60010006, tl::MemberKind::PropertyPut, {}, "How to handle paths when changing the output", 0},
         {"BusConnection", 0x60010008, tl::MemberKind::PropertyGet, {"Val"}, "Connects output to Bus terminal", 0},
         {"BusConnection", 0x60010008, tl::MemberKind::PropertyPut, {}, "Connects output to Bus terminal", 0},
         {"SenseConnection", 0x6001000A, tl::MemberKind::PropertyGet, {"Val"}, "Connects output to Sense terminal", 0},
         {"SenseConnection", 0x6001000A, tl::MemberKind::PropertyPut, {}, "Connects output to Sense terminal", 0},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneTemperature, "IZrixOhmlaneTemperature", "IZrixOhmlaneTemperature interface.", 17, TYPEFLAG_FOLEAUTOMATION,
         {
         {"BoardTemperature", 0x60010000, tl::MemberKind::PropertyGet, {"Val"}, "Indicates the temperature reported by a sensor on the instrument. The units are governed by the Temperature Units attribute.", 0},
         {"Units", 0x60010001, tl::MemberKind::PropertyGet, {"Val"}, "Units used for reporting temperature attributes.", 0},
         {"Units", 0x60010001, tl::MemberKind::PropertyPut, {}, "Units used for reporting temperature attributes.", 0},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneSelfTest, "IZrixOhmlaneSelfTest", "IZrixOhmlaneSelfTest interface.", 18, TYPEFLAG_FOLEAUTOMATION,
         {
         {"GetStatus", 0x60010000, tl::MemberKind::Method, {"Status", "Message"}, "Get the current state of self-test.", 0},
         {"Initiate", 0x60010001, tl::MemberKind::Method, {}, "Initiates self-test.", 0},
         {"Report", 0x60010002, tl::MemberKind::PropertyGet, {"Val"}, "Retrieves the report for the last self-test. This property is returned as a JSON object, using the module's slot number as the key.", 0},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_COCLASS, CLSID_ZrixOhmlane, "ZrixOhmlane", "", 4, TYPEFLAG_FCANCREATE, {},
         {
          {IID_IZrixOhmlane, IMPLTYPEFLAG_FDEFAULT},
          {IID_IIviDriver, 0},
          {IID_IIviDriverOperation, 0},
          {IID_IIviDriverIdentity, 0},
          {IID_IIviComponentIdentity, 0},
          {IID_IIviDriverUtility, 0},
          {IID_IZrixOhmlanePlatform, 0},
          {IID_IZrixOhmlaneTrigger, 0},
          {IID_IZrixOhmlaneChannels, 0},
          {IID_IZrixOhmlaneTemperature, 0},
          {IID_IZrixOhmlaneSelfTest, 0}
         }},
        {TKIND_COCLASS, CLSID_ZrixOhmlaneChannel, "ZrixOhmlaneChannel", "ZrixOhmlaneChannel class.", 12, TYPEFLAG_FCANCREATE, {},
         {{IID_IZrixOhmlaneChannel, IMPLTYPEFLAG_FDEFAULT}}},
      }};
  return library;
}

namespace {

const bool published = [] {
  tl::publishTypeLibrary(typeLibrary());
  return true;
}();

}  // namespace

}  // namespace zrix_ohmlane
