/*
 * Declares the binary contract between the driver and its compiled clients: abstract interfaces
 * whose calls go through virtual tables and report through an HRESULT, with results written to
 * pointer parameters. A client starts at IZrixOhmlane, obtains the platform, trigger, channels,
 * temperature and self-test interfaces from its getters, and reaches a single channel by name
 * through the channels interface. Because callers have table positions compiled in, reordering,
 * inserting or retyping a virtual member breaks them without any link error. Lifetime follows COM
 * reference counting, so objects are given up with Release and not with delete.
 */
#pragma once
// ZrixOhmlane COM driver: the interfaces of the driver object and its
// channels (members in virtual-table order), their identifiers, the class
// identifiers and the identifiers of the enumerations; the enumerations
// themselves and the driver's own error codes (ZrixOhmlaneErrorCodesEnum)
// come from instrument/ohmlane_enumerations.h, installed beside. A C++
// client includes this header, links libzrix_com and creates the driver with
//   CLSIDFromProgID(u"ZrixOhmlane.ZrixOhmlane", &clsid);
//   CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IZrixOhmlane, ...);
#include "instrument/ohmlane_enumerations.h"
#include "ivi_inherent.h"
#include "platform/com/com.h"

// Type library ZrixOhmlaneLib 4.3.
inline constexpr GUID LIBID_ZrixOhmlaneLib = zrix::guid("{B074927F-5E86-4889-B063-154AF69CD453}");
// Two 16-bit numbers, the form in which COM type library calls take a version; 4 and 3 here stand
// for the 4.3 above and must change together with it.
inline constexpr std::uint16_t ZrixOhmlaneLibMajor = 4;
inline constexpr std::uint16_t ZrixOhmlaneLibMinor = 3;

inline constexpr CLSID CLSID_ZrixOhmlane = zrix::guid("{CCE7D20B-DE58-4EF5-AF30-E56F184C2FEA}");
inline constexpr CLSID CLSID_ZrixOhmlaneChannel = zrix::guid("{8E9094CD-97C1-4C7D-B7A1-C8B08D26AFF5}");

// An interface identifier promises one exact table layout. A changed layout needs a new
// identifier, or QueryInterface would hand old clients a table whose slots no longer match.
inline constexpr IID IID_IZrixOhmlane = zrix::guid("{21500C15-AA96-4CC1-BE2C-5C3A5FBF289E}");
inline constexpr IID IID_IZrixOhmlanePlatform = zrix::guid("{21AAA42D-F385-4FD5-B76F-96F97E4F295A}");
inline constexpr IID IID_IZrixOhmlaneTrigger = zrix::guid("{79F98A81-EB9C-4D85-A991-7E60249079F1}");
inline constexpr IID IID_IZrixOhmlaneChannels = zrix::guid("{BD7A9C2E-7590-4B2B-ABF9-F79BD7809AB7}");
inline constexpr IID IID_IZrixOhmlaneChannel = zrix::guid("{0DD0119A-4904-4E9C-A5B5-18E41D3CEAB7}");
inline constexpr IID IID_IZrixOhmlaneTemperature = zrix::guid("{8E787333-6BF5-48D9-9CA4-1040619E3ECF}");
inline constexpr IID IID_IZrixOhmlaneSelfTest = zrix::guid("{652DFB72-0EB6-415C-B999-704DDC76D71F}");

inline constexpr GUID GUID_ZrixOhmlaneBackplaneTriggerEnum = zrix::guid("{B75BDD7A-A6E0-41D9-A216-842BE42A52F9}");
inline constexpr GUID GUID_ZrixOhmlaneOutputSourceEnum = zrix::guid("{D3121C79-E89D-4DD2-B977-9FAEEFF70878}");
inline constexpr GUID GUID_ZrixOhmlaneSwitchModeEnum = zrix::guid("{1EE209CE-9550-4CE6-95F8-12EB791D6075}");
inline constexpr GUID GUID_ZrixOhmlaneTemperatureUnitsEnum = zrix::guid("{690F3E48-A3A3-4C02-B7FB-6664FB5CDAAF}");
inline constexpr GUID GUID_ZrixOhmlaneSelfTestStatusEnum = zrix::guid("{51A8512F-49CA-4830-BB4D-315DD3E756B0}");
inline constexpr GUID GUID_ZrixOhmlaneErrorCodesEnum = zrix::guid("{0A726ACF-53FF-40AE-8AD1-2EF928CB855C}");

// The getters of IZrixOhmlane name these types before their definitions; pointers to incomplete
// types are enough for that.
struct IZrixOhmlanePlatform;
struct IZrixOhmlaneTrigger;
struct IZrixOhmlaneChannels;
struct IZrixOhmlaneChannel;
struct IZrixOhmlaneTemperature;
struct IZrixOhmlaneSelfTest;

// The slots inherited from IIviDriver come first in the table, so a member added to that base
// would shift every member declared here.
struct IZrixOhmlane : IIviDriver {
  // Lets generic code take the identifier from the type itself. Being static, it adds neither a
  // table slot nor object data.
  static constexpr const IID& interfaceId = IID_IZrixOhmlane;
  // relayList: comma-separated relay names; count: one odometer count per
  // relay, in the same order (the array passed in is freed and replaced).
  virtual HRESULT GetOdometers(BSTR relayList, SAFEARRAY** count) = 0;
  virtual HRESULT get_BackplaneFailsafe(VARIANT_BOOL* val) = 0;
  // A LONG, unlike the VARIANT_BOOL before it: passing the address of a 16-bit VARIANT_BOOL would
  // let the call write past it.
  virtual HRESULT get_OverTemperature(LONG* val) = 0;
  // By COM convention an interface pointer returned here carries a reference that the caller must
  // Release.
  virtual HRESULT get_Platform(IZrixOhmlanePlatform** val) = 0;
  virtual HRESULT get_Trigger(IZrixOhmlaneTrigger** val) = 0;
  virtual HRESULT get_Channels(IZrixOhmlaneChannels** val) = 0;
  virtual HRESULT get_Temperature(IZrixOhmlaneTemperature** val) = 0;
  virtual HRESULT get_SelfTest(IZrixOhmlaneSelfTest** val) = 0;

 protected:
  // Protected, so deleting through an interface pointer does not compile, and not virtual, since a
  // virtual destructor would add entries to the table.
  ~IZrixOhmlane() = default;
};

struct IZrixOhmlanePlatform : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlanePlatform;
  virtual HRESULT CloseLogFile() = 0;
  virtual HRESULT OpenLogFile(BSTR fileName, BSTR accessMode) = 0;
  // By COM convention the caller owns the returned string and frees it with SysFreeString.
  virtual HRESULT get_SerialNumber(BSTR* val) = 0;
  virtual HRESULT get_InstrumentHardwareRevision(BSTR* val) = 0;

 protected:
  ~IZrixOhmlanePlatform() = default;
};

struct IZrixOhmlaneTrigger : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlaneTrigger;
  virtual HRESULT get_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum* val) = 0;
  virtual HRESULT put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum val) = 0;
  virtual HRESULT get_OutputSource(ZrixOhmlaneOutputSourceEnum* val) = 0;
  virtual HRESULT put_OutputSource(ZrixOhmlaneOutputSourceEnum val) = 0;

 protected:
  ~IZrixOhmlaneTrigger() = default;
};

// To walk the channels, read the count, turn an index into a name, then pass that name to
// get_Item, which takes no index.
struct IZrixOhmlaneChannels : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlaneChannels;
  virtual HRESULT get_Count(LONG* val) = 0;
  virtual HRESULT get_Name(LONG index, BSTR* val) = 0;
  virtual HRESULT get_Item(BSTR name, IZrixOhmlaneChannel** val) = 0;

 protected:
  ~IZrixOhmlaneChannels() = default;
};

// The three IUnknown members fill slots 0 to 2, so get_Enabled is slot 3, get_OverVoltage slot 7
// and put_SenseConnection slot 14.
struct IZrixOhmlaneChannel : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlaneChannel;
  virtual HRESULT get_Enabled(VARIANT_BOOL* val) = 0;
  // True is VARIANT_TRUE, which is -1 and not 1, so a C++ bool should be converted explicitly.
  virtual HRESULT put_Enabled(VARIANT_BOOL val) = 0;
  virtual HRESULT get_Output(double* val) = 0;
  virtual HRESULT put_Output(double val) = 0;
  virtual HRESULT get_OverVoltage(VARIANT_BOOL* val) = 0;
  virtual HRESULT get_OverCurrent(VARIANT_BOOL* val) = 0;
  virtual HRESULT get_SwitchMode(ZrixOhmlaneSwitchModeEnum* val) = 0;
  virtual HRESULT put_SwitchMode(ZrixOhmlaneSwitchModeEnum val) = 0;
  virtual HRESULT get_BusConnection(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_BusConnection(VARIANT_BOOL val) = 0;
  virtual HRESULT get_SenseConnection(VARIANT_BOOL* val) = 0;
  virtual HRESULT put_SenseConnection(VARIANT_BOOL val) = 0;

 protected:
  ~IZrixOhmlaneChannel() = default;
};

struct IZrixOhmlaneTemperature : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlaneTemperature;
  virtual HRESULT get_BoardTemperature(double* val) = 0;
  virtual HRESULT get_Units(ZrixOhmlaneTemperatureUnitsEnum* val) = 0;
  virtual HRESULT put_Units(ZrixOhmlaneTemperatureUnitsEnum val) = 0;

 protected:
  ~IZrixOhmlaneTemperature() = default;
};

struct IZrixOhmlaneSelfTest : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlaneSelfTest;
  // status and message are in and out: the message passed in is freed and
  // replaced.
  virtual HRESULT GetStatus(LONG* status, BSTR* message) = 0;
  // Its place after GetStatus fixes the table slot and says nothing about the order of calls.
  virtual HRESULT Initiate() = 0;
  virtual HRESULT get_Report(BSTR* val) = 0;

 protected:
  ~IZrixOhmlaneSelfTest() = default;
};
