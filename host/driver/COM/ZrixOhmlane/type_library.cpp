// The type library ZrixOhmlaneLib 4.3 as compiled-in tables, one row per
// member with its parameters, published when the module loads so that
// LoadTypeLib on the module and LoadRegTypeLib by LIBID find it.
#include "type_library.h"

#include "framework/message_table.h"

namespace zrix_ohmlane {

namespace tl = zrix::typelib;

namespace {

using tl::in;
using tl::inOut;
using tl::ptr;
using tl::ref;
using tl::retval;
using tl::safeArrayOf;

// Short kind names for the rows below. A writable property has two rows with one member id, Get
// before Put, and uses up two places: BackplaneOutput is 0x60010000 twice and OutputSource goes on
// at 0x60010002, while the read-only OverVoltage (0x60010004) takes one, so OverCurrent is
// 0x60010005. The upper half follows the depth below IUnknown: 0x6001 for an interface derived
// from it directly, 0x6002 for IZrixOhmlane, which derives from IIviDriver. A row inserted in the
// middle would break this numbering for the rows after it.
constexpr tl::MemberKind Method = tl::MemberKind::Method;
constexpr tl::MemberKind Get = tl::MemberKind::PropertyGet;
// A Put row gives just the type of the new value, without a parameter name. The Get row of the
// same property returns that type through one more pointer: Output is put as VT_R8 and read
// through ptr(VT_R8).
constexpr tl::MemberKind Put = tl::MemberKind::PropertyPut;

// The published error codes are the HRESULTs of the driver's messages.
static_assert(E_ZRIXOHMLANE_IO_GENERAL == MessageResult(kMessageIoError));
// Clients compare a returned HRESULT with the published constant, while the driver derives its
// result from the message number. Checking the pairs at compile time means that renumbering a
// message stops the build instead of leaving clients with a code that no longer matches.
static_assert(E_ZRIXOHMLANE_IO_TIMEOUT == MessageResult(kMessageIoTimeout));
static_assert(E_ZRIXOHMLANE_MODEL_NOT_SUPPORTED == MessageResult(kMessageModelNotSupported));

// An enumeration constant as a member row: it is not called, so it has no member id of its own
// (MEMBERID_NIL), no parameters and no help text, and its value goes last. The value is a signed
// 32-bit number, so one with the top bit set is kept as a negative number. Enumerators reach it by
// implicit conversion, which a scoped enumeration would not allow.
tl::Member constant(const char* name, std::int32_t value) {
  return {name, MEMBERID_NIL, tl::MemberKind::Constant, {}, "", value};
}

// A property's get and put carry the same help string.
constexpr const char* kBackplaneOutputHelp =
    "This property chooses which backplane trigger line to assert when the error condition selected with the Source property occurs.";
// ITypeInfo::GetDocumentation looks a member up by its id alone, and a get and its put share that
// id. With one constant for both rows, the answer is the same whichever row is found.
constexpr const char* kOutputSourceHelp =
    "This property chooses which of the internal error conditions, if any, to use to drive the backplane output trigger.";
// Stored cut at 255 characters.
constexpr const char* kEnabledHelp =
    "All relays will be opened when this property is set to False, causing the user inputs to become an open circuit. When True, the user programmed Resistance will be connected to the user inputs.This property can become False automatically in the case of an ";
constexpr const char* kOutputHelp =
    "This controls the user programmed resistance. Set value will be coerced to closest possible value possible, and queries of this property will return the actual setting.";
constexpr const char* kSwitchModeHelp = "How to handle paths when changing the output";
constexpr const char* kBusConnectionHelp = "Connects output to Bus terminal";
constexpr const char* kSenseConnectionHelp = "Connects output to Sense terminal";
constexpr const char* kUnitsHelp = "Units used for reporting temperature attributes.";

// The IVI shared components' library as this one refers to it (named after
// its file): the interfaces it defines that the driver builds on, with the
// sizes of their virtual tables (IUnknown's three slots and their own
// members, as ivi_inherent.h declares them).
const tl::LibraryDescription& iviDriverTypeLibrary() {
  // These rows list no members, so the slots cannot be counted from them and the last number
  // states the total. IIviDriver has 3 + 6 = 9 slots, numbered 0 to 8, so GetOdometers, the first
  // own member of IZrixOhmlane, follows in slot 9. IIviDriverIdentity derives from
  // IIviComponentIdentity and therefore counts its 3 members as well: 3 + 3 + 8 = 14. A wrong
  // total here would describe the derived interface's members at the wrong place in the virtual
  // table.
  static const tl::LibraryDescription library = {
      LIBID_IviDriverTypeLib, IviDriverTypeLibMajor, IviDriverTypeLibMinor, 0, SYS_WIN64, "IviDriverTypeLib", "", "", 0,
      {
          {TKIND_INTERFACE, IID_IIviDriver, "IIviDriver", "", 0, 0, {}, {{IID_IUnknown, 0}}, 3 + 6},
          {TKIND_INTERFACE, IID_IIviDriverOperation, "IIviDriverOperation", "", 0, 0, {}, {{IID_IUnknown, 0}}, 3 + 20},
          {TKIND_INTERFACE, IID_IIviComponentIdentity, "IIviComponentIdentity", "", 0, 0, {}, {{IID_IUnknown, 0}}, 3 + 3},
          {TKIND_INTERFACE, IID_IIviDriverIdentity, "IIviDriverIdentity", "", 0, 0, {}, {{IID_IIviComponentIdentity, 0}}, 3 + 3 + 8},
          {TKIND_INTERFACE, IID_IIviDriverUtility, "IIviDriverUtility", "", 0, 0, {}, {{IID_IUnknown, 0}}, 3 + 7},
      },
      {{&tl::oleAutomation(), "stdole2.tlb"}}};
  return library;
}

}  // namespace

// The one description of the library, used for publishing it below and by unregisterSequence,
// which takes the LIBID, version, locale and system kind from here. Unregistering therefore
// addresses the version this module was built with; a registration under another version number is
// not touched by it.
const tl::LibraryDescription& typeLibrary() {
  // The enumeration rows come from the .def file, included in the middle of this initialiser:
  // BEGIN opens a row and its member list, VALUE and CODE add a constant, END closes both. The
  // number in a .def row is ignored here, since constant(#name, name) takes the value from the
  // enumerator itself. In the interface rows, an object property has two pointers around its ref,
  // one for the interface pointer and one for the address it is returned through; an enumeration
  // property needs just the second. In the driver's class row, IMPLTYPEFLAG_FDEFAULT marks
  // IZrixOhmlane as the interface a client gets by default.
  static const tl::LibraryDescription library = {
      LIBID_ZrixOhmlaneLib, ZrixOhmlaneLibMajor, ZrixOhmlaneLibMinor, kTypeLibraryLocale, SYS_WIN64, "ZrixOhmlaneLib",
      "IVI ZrixOhmlane 4.3 Type Library", "ZrixOhmlane.chm", 1,
      {
// The six enumerations, from their rows; each enumeration's identifier is
// GUID_<name> of ZrixOhmlane.h.
#define OHMLANE_ENUM_BEGIN(name, help, helpContext) {TKIND_ENUM, GUID_##name, #name, help, helpContext, 0, {
#define OHMLANE_ENUM_VALUE(name, value, cName) constant(#name, name),
#define OHMLANE_ENUM_CODE(name, value) constant(#name, name),
#define OHMLANE_ENUM_END(name) }, {}},
#include "instrument/ohmlane_enumerations.def"
#undef OHMLANE_ENUM_BEGIN
#undef OHMLANE_ENUM_VALUE
#undef OHMLANE_ENUM_CODE
#undef OHMLANE_ENUM_END
        {TKIND_INTERFACE, IID_IZrixOhmlane, "IZrixOhmlane", "IZrixOhmlane interface.", 2, TYPEFLAG_FOLEAUTOMATION,
         {
          {"GetOdometers", 0x60020000, Method, {in("RelayList", VT_BSTR), inOut("Count", ptr(safeArrayOf(VT_I4)))},
           "This method fills in the relayList argument with a comma-separated list of all relays on the board, and the count array with the current odometer count for each, in the same order."},
          {"BackplaneFailsafe", 0x60020001, Get, {retval("Val", ptr(VT_BOOL))},
           "This property is True when the backplane failsafe trigger has been asserted since the last reset, and False at all other times."},
          {"OverTemperature", 0x60020002, Get, {retval("Val", ptr(VT_I4))},
           "This property is a bit-mask representing the state of each of the temperature sensors on the board. Each bit is 1 when an over-temperature event has occurred for that sensor since the last reset, and 0 at all other times."},
          {"Platform", 0x60020003, Get, {retval("Val", ptr(ptr(ref(IID_IZrixOhmlanePlatform))))},
           "Pointer to the IZrixOhmlanePlatform interface."},
          {"Trigger", 0x60020004, Get, {retval("Val", ptr(ptr(ref(IID_IZrixOhmlaneTrigger))))},
           "Pointer to the IZrixOhmlaneTrigger interface."},
          {"Channels", 0x60020005, Get, {retval("Val", ptr(ptr(ref(IID_IZrixOhmlaneChannels))))},
           "Pointer to the IZrixOhmlaneChannels interface."},
          {"Temperature", 0x60020006, Get, {retval("Val", ptr(ptr(ref(IID_IZrixOhmlaneTemperature))))},
           "Pointer to the IZrixOhmlaneTemperature interface."},
          {"SelfTest", 0x60020007, Get, {retval("Val", ptr(ptr(ref(IID_IZrixOhmlaneSelfTest))))},
           "Pointer to the IZrixOhmlaneSelfTest interface."},
         },
         {{IID_IIviDriver, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlanePlatform, "IZrixOhmlanePlatform", "IZrixOhmlanePlatform interface.", 8, TYPEFLAG_FOLEAUTOMATION,
         {
          {"CloseLogFile", 0x60010000, Method, {},
           "Closes the instrument driver log file, disabling the logging of function calls."},
          {"OpenLogFile", 0x60010001, Method, {in("FileName", VT_BSTR), in("AccessMode", VT_BSTR)},
           "Opens the driver log file, enabling the logging of function calls."},
          {"SerialNumber", 0x60010002, Get, {retval("Val", ptr(VT_BSTR))}, "The device's serial number."},
          // Stored cut at 255 characters.
          {"InstrumentHardwareRevision", 0x60010003, Get, {retval("Val", ptr(VT_BSTR))},
           "Returns the instrument's hardware revision(s). This property is returned as a JSON object, using the module's slot number as the key. Each module's value is also a JSON object, containing a key/value pair for each component that can have a different hardw"},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneTrigger, "IZrixOhmlaneTrigger", "IZrixOhmlaneTrigger interface.", 9, TYPEFLAG_FOLEAUTOMATION,
         {
          {"BackplaneOutput", 0x60010000, Get, {retval("Val", ptr(ref(GUID_ZrixOhmlaneBackplaneTriggerEnum)))}, kBackplaneOutputHelp},
          {"BackplaneOutput", 0x60010000, Put, {in(ref(GUID_ZrixOhmlaneBackplaneTriggerEnum))}, kBackplaneOutputHelp},
          {"OutputSource", 0x60010002, Get, {retval("Val", ptr(ref(GUID_ZrixOhmlaneOutputSourceEnum)))}, kOutputSourceHelp},
          {"OutputSource", 0x60010002, Put, {in(ref(GUID_ZrixOhmlaneOutputSourceEnum))}, kOutputSourceHelp},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneChannels, "IZrixOhmlaneChannels", "IZrixOhmlaneChannels interface.", 11, TYPEFLAG_FOLEAUTOMATION,
         {
          {"Count", 0x60010000, Get, {retval("Val", ptr(VT_I4))}, "Returns the number of channels."},
          {"Name", 0x60010001, Get, {in("Index", VT_I4), retval("Val", ptr(VT_BSTR))},
           "Returns the channel name for a given index."},
          {"Item", 0x60010002, Get, {in("Name", VT_BSTR), retval("Val", ptr(ptr(ref(IID_IZrixOhmlaneChannel))))},
           "Pointer to the IZrixOhmlaneChannel interface."},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneChannel, "IZrixOhmlaneChannel", "IZrixOhmlaneChannel interface.", 11, TYPEFLAG_FOLEAUTOMATION,
         {
          {"Enabled", 0x60010000, Get, {retval("Val", ptr(VT_BOOL))}, kEnabledHelp},
          {"Enabled", 0x60010000, Put, {in(VT_BOOL)}, kEnabledHelp},
          {"Output", 0x60010002, Get, {retval("Val", ptr(VT_R8))}, kOutputHelp},
          {"Output", 0x60010002, Put, {in(VT_R8)}, kOutputHelp},
          {"OverVoltage", 0x60010004, Get, {retval("Val", ptr(VT_BOOL))},
           "This property is True when an over-voltage event has occurred since the last reset, and False at all other times."},
          {"OverCurrent", 0x60010005, Get, {retval("Val", ptr(VT_BOOL))},
           "This property is True when an over-current event has occurred since the last reset, and False at all other times."},
          {"SwitchMode", 0x60010006, Get, {retval("Val", ptr(ref(GUID_ZrixOhmlaneSwitchModeEnum)))}, kSwitchModeHelp},
          {"SwitchMode", 0x60010006, Put, {in(ref(GUID_ZrixOhmlaneSwitchModeEnum))}, kSwitchModeHelp},
          {"BusConnection", 0x60010008, Get, {retval("Val", ptr(VT_BOOL))}, kBusConnectionHelp},
          {"BusConnection", 0x60010008, Put, {in(VT_BOOL)}, kBusConnectionHelp},
          {"SenseConnection", 0x6001000A, Get, {retval("Val", ptr(VT_BOOL))}, kSenseConnectionHelp},
          {"SenseConnection", 0x6001000A, Put, {in(VT_BOOL)}, kSenseConnectionHelp},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneTemperature, "IZrixOhmlaneTemperature", "IZrixOhmlaneTemperature interface.", 17, TYPEFLAG_FOLEAUTOMATION,
         {
          {"BoardTemperature", 0x60010000, Get, {retval("Val", ptr(VT_R8))},
           "Indicates the temperature reported by a sensor on the instrument. The units are governed by the Temperature Units attribute."},
          {"Units", 0x60010001, Get, {retval("Val", ptr(ref(GUID_ZrixOhmlaneTemperatureUnitsEnum)))}, kUnitsHelp},
          {"Units", 0x60010001, Put, {in(ref(GUID_ZrixOhmlaneTemperatureUnitsEnum))}, kUnitsHelp},
         },
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_IZrixOhmlaneSelfTest, "IZrixOhmlaneSelfTest", "IZrixOhmlaneSelfTest interface.", 18, TYPEFLAG_FOLEAUTOMATION,
         {
          {"GetStatus", 0x60010000, Method, {inOut("Status", ptr(VT_I4)), inOut("Message", ptr(VT_BSTR))},
           "Get the current state of self-test."},
          {"Initiate", 0x60010001, Method, {}, "Initiates self-test."},
          {"Report", 0x60010002, Get, {retval("Val", ptr(VT_BSTR))},
           "Retrieves the report for the last self-test. This property is returned as a JSON object, using the module's slot number as the key."},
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
      },
      {{&iviDriverTypeLibrary(), "IviDriverTypeLib.dll"}, {&tl::oleAutomation(), "stdole2.tlb"}}};
  // The table points to the libraries that define its foreign bases, IIviDriver and IUnknown,
  // instead of repeating them. iviDriverTypeLibrary() is called while this table is being built,
  // so its own static is finished first and destroyed later, and the pointer kept here stays valid
  // for the whole life of the table.
  return library;
}

namespace {

// Runs during the module's static initialisation, before a caller can reach an exported function;
// registerSequence depends on this when it calls LoadTypeLib with the module's own path. The bool
// exists to give the initialiser something to set, and its value is not read. Because
// typeLibrary() builds its table on the first call, this step does not depend on the order in
// which the globals of this source are set up.
const bool published = [] {
  tl::publishTypeLibrary(typeLibrary());
  return true;
}();

}  // namespace

}  // namespace zrix_ohmlane
