// The type library as a client reads it: every member of the driver's seven
// interfaces with its kind, id, help and parameters (types and directions),
// reached from the class information of a registered driver; the library's
// attributes and the libraries it imports.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/com/typelib.h"
#include "server_fixture.h"

namespace {

using namespace server_test;
using zrix::Bstr;
using zrix::ComPtr;

// What is expected of one member. readFunction fills a Read with the matching fields from the
// library, and the two are compared field by field.
struct Row {
  const char* interfaceName;
  const char* name;
  INVOKEKIND kind;
  // A put carries the id of its get, so it takes the kind as well to tell the two apart.
  MEMBERID id;
  const char* params;  // as "Name: type [directions]; ...", "none" without any
  // Compared exactly: two of the texts break off in mid-sentence, one of them with a space at its
  // end, and have to stay that way.
  const char* help;    // null: the same as the get before it
};

constexpr INVOKEKIND Method = INVOKE_FUNC;
constexpr INVOKEKIND Get = INVOKE_PROPERTYGET;
constexpr INVOKEKIND Put = INVOKE_PROPERTYPUT;

// The order is part of the test: interfaces as the test visits them, members as the library lists
// them, each put right after its get. Ids count the functions of an interface; a put repeats its
// get's id but still uses up a number, so on IZrixOhmlaneChannel Enabled has 0x60010000 twice and
// Output follows with 0x60010002. They begin with 0x6002 on IZrixOhmlane, which derives from
// IIviDriver, and with 0x6001 on the interfaces that derive directly from IUnknown.
const Row kRows[] = {
    {"IZrixOhmlane", "GetOdometers", Method, 0x60020000, "RelayList: BSTR [in]; Count: SAFEARRAY(long)* [in, out]",
     "This method fills in the relayList argument with a comma-separated list of all relays on the board, and the "
     "count array with the current odometer count for each, in the same order."},
    {"IZrixOhmlane", "BackplaneFailsafe", Get, 0x60020001, "Val: VARIANT_BOOL* [out, retval]",
     "This property is True when the backplane failsafe trigger has been asserted since the last reset, and False at "
     "all other times."},
    {"IZrixOhmlane", "OverTemperature", Get, 0x60020002, "Val: long* [out, retval]",
     "This property is a bit-mask representing the state of each of the temperature sensors on the board. Each bit is "
     "1 when an over-temperature event has occurred for that sensor since the last reset, and 0 at all other times."},
    {"IZrixOhmlane", "Platform", Get, 0x60020003, "Val: IZrixOhmlanePlatform** [out, retval]",
     "Pointer to the IZrixOhmlanePlatform interface."},
    {"IZrixOhmlane", "Trigger", Get, 0x60020004, "Val: IZrixOhmlaneTrigger** [out, retval]",
     "Pointer to the IZrixOhmlaneTrigger interface."},
    {"IZrixOhmlane", "Channels", Get, 0x60020005, "Val: IZrixOhmlaneChannels** [out, retval]",
     "Pointer to the IZrixOhmlaneChannels interface."},
    {"IZrixOhmlane", "Temperature", Get, 0x60020006, "Val: IZrixOhmlaneTemperature** [out, retval]",
     "Pointer to the IZrixOhmlaneTemperature interface."},
    {"IZrixOhmlane", "SelfTest", Get, 0x60020007, "Val: IZrixOhmlaneSelfTest** [out, retval]",
     "Pointer to the IZrixOhmlaneSelfTest interface."},
    {"IZrixOhmlanePlatform", "CloseLogFile", Method, 0x60010000, "none",
     "Closes the instrument driver log file, disabling the logging of function calls."},
    {"IZrixOhmlanePlatform", "OpenLogFile", Method, 0x60010001, "FileName: BSTR [in]; AccessMode: BSTR [in]",
     "Opens the driver log file, enabling the logging of function calls."},
    {"IZrixOhmlanePlatform", "SerialNumber", Get, 0x60010002, "Val: BSTR* [out, retval]", "The device's serial number."},
    {"IZrixOhmlanePlatform", "InstrumentHardwareRevision", Get, 0x60010003, "Val: BSTR* [out, retval]",
     "Returns the instrument's hardware revision(s). This property is returned as a JSON object, using the module's "
     "slot number as the key. Each module's value is also a JSON object, containing a key/value pair for each "
     "component that can have a different hardw"},
    {"IZrixOhmlaneTrigger", "BackplaneOutput", Get, 0x60010000, "Val: ZrixOhmlaneBackplaneTriggerEnum* [out, retval]",
     "This property chooses which backplane trigger line to assert when the error condition selected with the Source "
     "property occurs."},
    {"IZrixOhmlaneTrigger", "BackplaneOutput", Put, 0x60010000, "ZrixOhmlaneBackplaneTriggerEnum [in]", nullptr},
    {"IZrixOhmlaneTrigger", "OutputSource", Get, 0x60010002, "Val: ZrixOhmlaneOutputSourceEnum* [out, retval]",
     "This property chooses which of the internal error conditions, if any, to use to drive the backplane output "
     "trigger."},
    {"IZrixOhmlaneTrigger", "OutputSource", Put, 0x60010002, "ZrixOhmlaneOutputSourceEnum [in]", nullptr},
    {"IZrixOhmlaneChannels", "Count", Get, 0x60010000, "Val: long* [out, retval]", "Returns the number of channels."},
    {"IZrixOhmlaneChannels", "Name", Get, 0x60010001, "Index: long [in]; Val: BSTR* [out, retval]",
     "Returns the channel name for a given index."},
    {"IZrixOhmlaneChannels", "Item", Get, 0x60010002, "Name: BSTR [in]; Val: IZrixOhmlaneChannel** [out, retval]",
     "Pointer to the IZrixOhmlaneChannel interface."},
    {"IZrixOhmlaneChannel", "Enabled", Get, 0x60010000, "Val: VARIANT_BOOL* [out, retval]",
     "All relays will be opened when this property is set to False, causing the user inputs to become an open "
     "circuit. When True, the user programmed Resistance will be connected to the user inputs.This property can "
     "become False automatically in the case of an "},
    {"IZrixOhmlaneChannel", "Enabled", Put, 0x60010000, "VARIANT_BOOL [in]", nullptr},
    {"IZrixOhmlaneChannel", "Output", Get, 0x60010002, "Val: double* [out, retval]",
     "This controls the user programmed resistance. Set value will be coerced to closest possible value possible, and "
     "queries of this property will return the actual setting."},
    {"IZrixOhmlaneChannel", "Output", Put, 0x60010002, "double [in]", nullptr},
    {"IZrixOhmlaneChannel", "OverVoltage", Get, 0x60010004, "Val: VARIANT_BOOL* [out, retval]",
     "This property is True when an over-voltage event has occurred since the last reset, and False at all other "
     "times."},
    {"IZrixOhmlaneChannel", "OverCurrent", Get, 0x60010005, "Val: VARIANT_BOOL* [out, retval]",
     "This property is True when an over-current event has occurred since the last reset, and False at all other "
     "times."},
    {"IZrixOhmlaneChannel", "SwitchMode", Get, 0x60010006, "Val: ZrixOhmlaneSwitchModeEnum* [out, retval]",
     "How to handle paths when changing the output"},
    {"IZrixOhmlaneChannel", "SwitchMode", Put, 0x60010006, "ZrixOhmlaneSwitchModeEnum [in]", nullptr},
    {"IZrixOhmlaneChannel", "BusConnection", Get, 0x60010008, "Val: VARIANT_BOOL* [out, retval]",
     "Connects output to Bus terminal"},
    {"IZrixOhmlaneChannel", "BusConnection", Put, 0x60010008, "VARIANT_BOOL [in]", nullptr},
    {"IZrixOhmlaneChannel", "SenseConnection", Get, 0x6001000A, "Val: VARIANT_BOOL* [out, retval]",
     "Connects output to Sense terminal"},
    {"IZrixOhmlaneChannel", "SenseConnection", Put, 0x6001000A, "VARIANT_BOOL [in]", nullptr},
    {"IZrixOhmlaneTemperature", "BoardTemperature", Get, 0x60010000, "Val: double* [out, retval]",
     "Indicates the temperature reported by a sensor on the instrument. The units are governed by the Temperature "
     "Units attribute."},
    {"IZrixOhmlaneTemperature", "Units", Get, 0x60010001, "Val: ZrixOhmlaneTemperatureUnitsEnum* [out, retval]",
     "Units used for reporting temperature attributes."},
    {"IZrixOhmlaneTemperature", "Units", Put, 0x60010001, "ZrixOhmlaneTemperatureUnitsEnum [in]", nullptr},
    {"IZrixOhmlaneSelfTest", "GetStatus", Method, 0x60010000, "Status: long* [in, out]; Message: BSTR* [in, out]",
     "Get the current state of self-test."},
    {"IZrixOhmlaneSelfTest", "Initiate", Method, 0x60010001, "none", "Initiates self-test."},
    {"IZrixOhmlaneSelfTest", "Report", Get, 0x60010002, "Val: BSTR* [out, retval]",
     "Retrieves the report for the last self-test. This property is returned as a JSON object, using the module's "
     "slot number as the key."},
};

// MEMBERID_NIL, the default, asks for the name of the type itself, and another id for the name of
// that member. The Bstr owns the returned string; the null arguments are outputs not asked for.
std::string nameOf(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  Bstr name;
  EXPECT_EQ(info->GetDocumentation(id, name.put(), nullptr, nullptr, nullptr), S_OK);
  return name.utf8();
}

// Follows a reference to the type it stands for. An HREFTYPE has a meaning only within the type
// information that issued it, so info must be the object from which the reference was read.
ComPtr<ITypeInfo> referenced(ITypeInfo* info, HREFTYPE reference) {
  ComPtr<ITypeInfo> target;
  EXPECT_EQ(info->GetRefTypeInfo(reference, target.put()), S_OK);
  return target;
}

// For an interface, index 0 is its base; for a class, the index picks one of the interfaces it
// lists. Repeated calls therefore climb a hierarchy, as from IZrixOhmlane to IIviDriver and on to
// IUnknown.
ComPtr<ITypeInfo> implemented(ITypeInfo* info, std::uint32_t index) {
  HREFTYPE reference = 0;
  EXPECT_EQ(info->GetRefTypeOfImplType(index, &reference), S_OK);
  return referenced(info, reference);
}

// Returns a copy so that callers have nothing to release. The copy is made before ReleaseTypeAttr,
// after which attr must not be read. Use the plain fields of the copy; pointers inside it may no
// longer lead anywhere.
TYPEATTR attributesOf(ITypeInfo* info) {
  TYPEATTR* attr = nullptr;
  EXPECT_EQ(info->GetTypeAttr(&attr), S_OK);
  const TYPEATTR copy = *attr;
  info->ReleaseTypeAttr(attr);
  return copy;
}

// The library and version that hold a type.
std::string libraryOf(ITypeInfo* info) {
  ComPtr<ITypeLib> library;
  EXPECT_EQ(info->GetContainingTypeLib(library.put(), nullptr), S_OK);
  TLIBATTR* attr = nullptr;
  EXPECT_EQ(library->GetLibAttr(&attr), S_OK);
  Bstr name;
  // Index -1 asks for the documentation of the library itself and not of one of its types.
  EXPECT_EQ(library->GetDocumentation(-1, name.put(), nullptr, nullptr, nullptr), S_OK);
  // Name, guid and version in one text let the tests compare a library with a single check. It is
  // put together while attr is still held, since the release below ends its validity.
  const std::string text = name.utf8() + " " + zrix::guidText(attr->guid) + " " +
                           std::to_string(attr->wMajorVerNum) + "." + std::to_string(attr->wMinorVerNum);
  library->ReleaseTLibAttr(attr);
  return text;
}

// A parameter's type as the IDL writes it. A user-defined type is named by
// the type its reference leads to, which must be an enumeration (named
// "...Enum") or an interface of the driver's own library.
std::string typeText(ITypeInfo* info, const TYPEDESC& type) {
  // Each call peels off one layer. The Count of GetOdometers goes from VT_PTR to VT_SAFEARRAY to
  // VT_I4, and the text grows on the way back: "long", "SAFEARRAY(long)", "SAFEARRAY(long)*".
  switch (type.vt) {
    case VT_PTR: return typeText(info, *type.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + typeText(info, *type.lptdesc) + ")";
    case VT_I4: return "long";
    case VT_R8: return "double";
    case VT_BSTR: return "BSTR";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_USERDEFINED: {
      ComPtr<ITypeInfo> target = referenced(info, type.hreftype);
      // The failed lookup is already recorded by referenced; "?" lets the comparison with the row
      // go on without using a null pointer.
      if (!target) return "?";
      const std::string name = nameOf(target.get());
      // The length is tested first because size() - 4 is unsigned and would wrap around for a
      // shorter name. A type called just "Enum" does not count as an enumeration.
      const bool isEnum = name.size() > 4 && name.compare(name.size() - 4, 4, "Enum") == 0;
      EXPECT_EQ(attributesOf(target.get()).typekind, isEnum ? TKIND_ENUM : TKIND_INTERFACE) << name;
      // Holds for the parameters in kRows; a parameter whose type came from an imported library
      // would fail here.
      EXPECT_EQ(libraryOf(target.get()), "ZrixOhmlaneLib " + zrix::guidText(LIBID_ZrixOhmlaneLib) + " 4.3") << name;
      return name;
    }
    // A type not listed above is shown by its number, so a failed row tells which type was found.
    default: return "vt " + std::to_string(type.vt);
  }
}

// Writes the flags in the fixed order in, out, retval, which is how kRows spells them.
std::string directionText(std::uint16_t flags) {
  std::vector<std::string> words;
  if (flags & PARAMFLAG_FIN) words.push_back("in");
  if (flags & PARAMFLAG_FOUT) words.push_back("out");
  if (flags & PARAMFLAG_FRETVAL) words.push_back("retval");
  // A flag beyond these three adds the whole flag word: an optional input, 1 + 16, reads "[in,
  // flags 17]" and so matches no row.
  if (flags & ~(PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL)) words.push_back("flags " + std::to_string(flags));
  std::string text = "[";
  for (std::size_t i = 0; i < words.size(); ++i) text += (i ? ", " : "") + words[i];
  return text + "]";
}

// Holds strings of its own, so it stays valid after the FUNCDESC and the BSTRs it was read from
// are released.
struct Read {
  std::string name;
  INVOKEKIND kind;
  MEMBERID id;
  std::string params;
  std::string help;
};

// One function as a client reads it. A put shares its get's id, so the names
// that id answers are the get's: a put's parameter is shown by its type.
Read readFunction(ITypeInfo* info, const FUNCDESC& f) {
  std::vector<std::string> names;
  if (f.invkind != INVOKE_PROPERTYPUT) {
    // One slot more than there are parameters, because GetNames puts the member's own name first.
    // Name on IZrixOhmlaneChannels has two parameters and fills three slots: "Name", "Index" and
    // "Val".
    std::vector<BSTR> raw(static_cast<std::size_t>(f.cParams) + 1, nullptr);
    std::uint32_t count = 0;
    EXPECT_EQ(info->GetNames(f.memid, raw.data(), static_cast<std::uint32_t>(raw.size()), &count), S_OK);
    for (std::uint32_t i = 0; i < count; ++i) names.push_back(zrix::utf8FromBstr(raw[i]));
    // The strings belong to the caller. The loop covers the unfilled slots too, since
    // SysFreeString does nothing with null.
    for (BSTR b : raw) SysFreeString(b);
    EXPECT_EQ(names.size(), raw.size()) << "every parameter is named";
  }
  Read read{"", f.invkind, f.memid, "", ""};
  for (int i = 0; i < f.cParams; ++i) {
    const ELEMDESC& e = f.lprgelemdescParam[i];
    if (i) read.params += "; ";
    // names[0] is the member, so parameter i has its name at i + 1. For a put names is empty, the
    // condition is false, and the type stands alone as in "double [in]".
    if (static_cast<std::size_t>(i) + 1 < names.size()) read.params += names[i + 1] + ": ";
    read.params += typeText(info, e.tdesc) + " " + directionText(e.paramdesc.wParamFlags);
  }
  if (read.params.empty()) read.params = "none";
  Bstr name, doc;
  // Starts at 99 so that the 0 checked below must have been written by GetDocumentation.
  DWORD context = 99;
  EXPECT_EQ(info->GetDocumentation(f.memid, name.put(), doc.put(), &context, nullptr), S_OK);
  EXPECT_EQ(context, 0u) << "members carry no help context of their own";
  read.name = name.utf8();
  read.help = doc.utf8();
  return read;
}

// The seven interfaces of the driver, by name: those of the driver class,
// and the channel class's default interface.
std::map<std::string, ComPtr<ITypeInfo>> driverInterfaces(ITypeInfo* driverClass) {
  std::map<std::string, ComPtr<ITypeInfo>> found;
  const TYPEATTR attr = attributesOf(driverClass);
  // Six of the 11 are the driver's own interfaces and five come from the IVI library;
  // TypeLibraryAttributesAndImports lists them in order.
  EXPECT_EQ(attr.cImplTypes, 11);
  for (std::uint32_t i = 0; i < attr.cImplTypes; ++i) {
    ComPtr<ITypeInfo> info = implemented(driverClass, i);
    const std::string name = nameOf(info.get());
    // A result of 0 from rfind with start 0 means that the name begins with this prefix. The IVI
    // names begin with "IIvi" and are left out.
    if (name.rfind("IZrixOhmlane", 0) == 0) found[name] = info;
  }
  ComPtr<ITypeLib> library;
  EXPECT_EQ(driverClass->GetContainingTypeLib(library.put(), nullptr), S_OK);
  ComPtr<ITypeInfo> channelClass;
  // The driver class does not list IZrixOhmlaneChannel among its interfaces, so it is reached
  // through the channel class, found by its CLSID in the same library.
  EXPECT_EQ(library->GetTypeInfoOfGuid(CLSID_ZrixOhmlaneChannel, channelClass.put()), S_OK);
  found["IZrixOhmlaneChannel"] = implemented(channelClass.get(), 0);
  return found;
}

// Goes from a live driver to its class, on to the interfaces, and compares function by function
// with kRows. One row counter runs through all seven interfaces, so an extra or absent member
// shifts the rows that follow, and the check of the interface name shows where that starts to
// matter.
TEST_F(ServerTest, TypeLibraryMembersWithTheirParameters) {
  zrix::ComPtr<IZrixOhmlane> driver = createRegistered();
  ASSERT_TRUE(driver);
  ComPtr<IProvideClassInfo> classInfo;
  ASSERT_EQ(driver->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(classInfo.put())), S_OK);
  ComPtr<ITypeInfo> driverClass;
  ASSERT_EQ(classInfo->GetClassInfo(driverClass.put()), S_OK);
  auto interfaces = driverInterfaces(driverClass.get());
  // The six interfaces taken from the driver class and the one added from the channel class.
  ASSERT_EQ(interfaces.size(), 7u);

  std::size_t row = 0;
  // Carries the help text of a get over to the put after it. The first row of each interface has a
  // text of its own, so none is carried from one interface into the next.
  const char* lastHelp = nullptr;
  // The same order as the groups of kRows; the two have to change together.
  for (const char* name : {"IZrixOhmlane", "IZrixOhmlanePlatform", "IZrixOhmlaneTrigger", "IZrixOhmlaneChannels",
                           "IZrixOhmlaneChannel", "IZrixOhmlaneTemperature", "IZrixOhmlaneSelfTest"}) {
    // operator[] adds an empty entry for a name that was not found, and the next line turns that
    // into a failure.
    ITypeInfo* info = interfaces[name].get();
    ASSERT_NE(info, nullptr) << name;
    const TYPEATTR attr = attributesOf(info);
    EXPECT_EQ(attr.typekind, TKIND_INTERFACE);
    // Masked, so that other type flags do not disturb the comparison.
    EXPECT_EQ(attr.wTypeFlags & TYPEFLAG_FOLEAUTOMATION, TYPEFLAG_FOLEAUTOMATION) << name;
    // The members follow IUnknown's three slots, and IIviDriver's six too
    // for the driver's root interface.
    const int first = std::string(name) == "IZrixOhmlane" ? 3 + 6 : 3;
    // A slot is one 8-byte pointer. IZrixOhmlane has (9 + 8) * 8 = 136 bytes and
    // IZrixOhmlaneChannel (3 + 12) * 8 = 120.
    EXPECT_EQ(attr.cbSizeVft, (first + attr.cFuncs) * 8) << name;
    // cFuncs counts the interface's own functions without the inherited ones, a get and its put
    // separately. i starts again for each interface while row goes on.
    for (std::uint32_t i = 0; i < attr.cFuncs; ++i, ++row) {
      // Has to come before kRows[row] is read, which would otherwise run past the end of the
      // table.
      ASSERT_LT(row, std::size(kRows)) << name << " has more members than the table";
      const Row& want = kRows[row];
      FUNCDESC* f = nullptr;
      ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
      const Read got = readFunction(info, *f);
      SCOPED_TRACE(std::string(name) + "." + want.name + " (row " + std::to_string(row) + ")");
      EXPECT_STREQ(want.interfaceName, name);
      EXPECT_EQ(got.name, want.name);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.params, want.params);
      if (want.help) lastHelp = want.help;
      EXPECT_EQ(got.help, lastHelp);
      EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
      EXPECT_EQ(f->callconv, CC_STDCALL);
      // The byte offset of the function's slot. A put has a slot of its own although it shares the
      // id: on IZrixOhmlaneChannel the get of Output is at (3 + 2) * 8 = 40 and its put at 48.
      EXPECT_EQ(f->oVft, static_cast<int>((first + i) * 8));
      EXPECT_EQ(f->cParamsOpt, 0);
      EXPECT_EQ(f->cScodes, 0);
      // The functions are described as they are called in the vtable: the return value is the
      // HRESULT, and an [out, retval] value remains among the parameters.
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
      if (f->invkind == INVOKE_PROPERTYPUT) {
        // The put's value parameter has no name in the library.
        const zrix::typelib::TypeDescription* description = nullptr;
        // GetNames works by id and would answer with the names of the get, so the name is read
        // from the description behind the type information. i picks the same function there as in
        // GetFuncDesc.
        ASSERT_EQ(info->GetDescription(&description), S_OK);
        EXPECT_EQ(description->members.at(i).params.at(0).name, "");
      }
      info->ReleaseFuncDesc(f);
    }
  }
  // Catches the opposite case to the check in the loop: rows left over because the library has
  // fewer members than the table.
  EXPECT_EQ(row, std::size(kRows));
}

TEST_F(ServerTest, TypeLibraryAttributesAndImports) {
  // LoadRegTypeLib finds the library through the registry, and SetUp points each test at a fresh
  // root, so the server has to be registered here first.
  ASSERT_EQ(server().registerServer(), S_OK);
  ComPtr<ITypeLib> library;
  // The load asks for version 4.3 with lcid 0, the neutral language; the library it finds carries
  // 0x0409, US English.
  ASSERT_EQ(LoadRegTypeLib(LIBID_ZrixOhmlaneLib, 4, 3, 0, library.put()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_ZrixOhmlaneLib);
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN64);
  EXPECT_EQ(attr->wMajorVerNum, 4);
  EXPECT_EQ(attr->wMinorVerNum, 3);
  library->ReleaseTLibAttr(attr);
  Bstr name, doc, file;
  DWORD context = 0;
  ASSERT_EQ(library->GetDocumentation(-1, name.put(), doc.put(), &context, file.put()), S_OK);
  // Name, help text, help file and help context are joined so that one check covers the four and a
  // failure shows them together.
  EXPECT_EQ(name.utf8() + "|" + doc.utf8() + "|" + file.utf8() + "|" + std::to_string(context),
            "ZrixOhmlaneLib|IVI ZrixOhmlane 4.3 Type Library|ZrixOhmlane.chm|1");

  // The imported libraries, in the order the library names them.
  const zrix::typelib::LibraryDescription* description = nullptr;
  ASSERT_EQ(library->GetDescription(&description), S_OK);
  ASSERT_EQ(description->imports.size(), 2u);
  // The file name comes from the import entry itself, the guid and version from the library that
  // the entry leads to.
  const auto import = [&](std::size_t i) {
    const auto& entry = description->imports[i];
    return entry.file + " " + zrix::guidText(entry.library->libid) + " " + std::to_string(entry.library->major) + "." +
           std::to_string(entry.library->minor);
  };
  EXPECT_EQ(import(0), "IviDriverTypeLib.dll " + zrix::guidText(LIBID_IviDriverTypeLib) + " 1.0");
  EXPECT_EQ(import(1), "stdole2.tlb " + zrix::guidText(LIBID_stdole) + " 2.0");

  // What the driver's types build on, read through their references.
  const std::string ivi = "IviDriverTypeLib " + zrix::guidText(LIBID_IviDriverTypeLib) + " 1.0";
  // Written in the format of libraryOf, so that its results can be compared with these texts.
  const std::string stdole = "stdole " + zrix::guidText(LIBID_stdole) + " 2.0";
  ComPtr<ITypeInfo> root;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZrixOhmlane, root.put()), S_OK);
  ComPtr<ITypeInfo> iviDriver = implemented(root.get(), 0);
  EXPECT_EQ(nameOf(iviDriver.get()), "IIviDriver");
  EXPECT_EQ(attributesOf(iviDriver.get()).guid, IID_IIviDriver);
  // Three slots of IUnknown and six of IIviDriver make 72 bytes. The same 3 + 6 is where the
  // members test starts the slots of IZrixOhmlane.
  EXPECT_EQ(attributesOf(iviDriver.get()).cbSizeVft, (3 + 6) * 8);
  EXPECT_EQ(libraryOf(iviDriver.get()), ivi);
  // This step starts from a type of the IVI library, so the reference crosses a second library
  // border, from there into stdole.
  ComPtr<ITypeInfo> unknown = implemented(iviDriver.get(), 0);
  EXPECT_EQ(nameOf(unknown.get()), "IUnknown");
  EXPECT_EQ(attributesOf(unknown.get()).guid, IID_IUnknown);
  EXPECT_EQ(attributesOf(unknown.get()).cbSizeVft, 3 * 8);
  EXPECT_EQ(libraryOf(unknown.get()), stdole);
  // These six have IUnknown as their direct base, which is why the members test starts their slots
  // at 3.
  for (const IID* iid : {&IID_IZrixOhmlanePlatform, &IID_IZrixOhmlaneTrigger, &IID_IZrixOhmlaneChannels,
                         &IID_IZrixOhmlaneChannel, &IID_IZrixOhmlaneTemperature, &IID_IZrixOhmlaneSelfTest}) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(*iid, info.put()), S_OK);
    ComPtr<ITypeInfo> base = implemented(info.get(), 0);
    EXPECT_EQ(nameOf(base.get()) + " in " + libraryOf(base.get()), "IUnknown in " + stdole) << nameOf(info.get());
  }

  // The driver class's interfaces, each in the library that defines it.
  ComPtr<ITypeInfo> driverClass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_ZrixOhmlane, driverClass.put()), S_OK);
  std::vector<std::string> interfaces;
  for (std::uint32_t i = 0; i < 11; ++i) {
    ComPtr<ITypeInfo> info = implemented(driverClass.get(), i);
    // -1 is not the default flag, so flags that were not written could not pass for it.
    std::int32_t flags = -1;
    EXPECT_EQ(driverClass->GetImplTypeFlags(i, &flags), S_OK);
    // Compares name, guid and version together, so an interface from another version of the IVI
    // library would not get the mark.
    const std::string where = libraryOf(info.get()) == ivi ? " (IVI)" : "";
    // Tests for equality and not for a bit: an interface that had further flags beside the default
    // one would not be marked.
    interfaces.push_back(nameOf(info.get()) + where + (flags == IMPLTYPEFLAG_FDEFAULT ? " default" : ""));
  }
  EXPECT_EQ(interfaces, (std::vector<std::string>{
                            "IZrixOhmlane default", "IIviDriver (IVI)", "IIviDriverOperation (IVI)",
                            "IIviDriverIdentity (IVI)", "IIviComponentIdentity (IVI)", "IIviDriverUtility (IVI)",
                            "IZrixOhmlanePlatform", "IZrixOhmlaneTrigger", "IZrixOhmlaneChannels",
                            "IZrixOhmlaneTemperature", "IZrixOhmlaneSelfTest"}));
  // Index 3 is IIviDriverIdentity in the list above. It derives from IIviComponentIdentity, which
  // the class also lists on its own at index 4.
  ComPtr<ITypeInfo> identity = implemented(driverClass.get(), 3);
  ComPtr<ITypeInfo> component = implemented(identity.get(), 0);
  EXPECT_EQ(nameOf(component.get()) + " in " + libraryOf(component.get()), "IIviComponentIdentity in " + ivi);
  // Three slots of IUnknown, three of IIviComponentIdentity and eight of its own: 14 * 8 = 112
  // bytes.
  EXPECT_EQ(attributesOf(identity.get()).cbSizeVft, (3 + 3 + 8) * 8);
}

// Every enumeration as a client reads it: name, help string and context,
// then its enumerators in order, each with its value.
TEST(TypeLibrary, EveryEnumerationWithItsValues) {
  struct Enumeration {
    const GUID* guid;
    // Name, help, context and constants with bars between them, the form in which the loop below
    // builds got.
    const char* text;
  };
  // The constants do not share a starting value: ZrixOhmlaneOutputSourceNone is 0 but
  // ZrixOhmlaneSwitchModeNone is 1000. The error codes have no help text, hence the two bars in a
  // row, and appear as signed decimals.
  const Enumeration kEnumerations[] = {
      {&GUID_ZrixOhmlaneBackplaneTriggerEnum,
       "ZrixOhmlaneBackplaneTriggerEnum|Backplane trigger lines that can be asserted on error conditions|9|"
       "ZrixOhmlaneBackplaneTriggerNone=0 ZrixOhmlaneBackplaneTriggerBPL0=1000 ZrixOhmlaneBackplaneTriggerBPL1=1001 "
       "ZrixOhmlaneBackplaneTriggerBPL2=1002 ZrixOhmlaneBackplaneTriggerBPL3=1003 ZrixOhmlaneBackplaneTriggerBPL4=1004 "
       "ZrixOhmlaneBackplaneTriggerBPL5=1005 ZrixOhmlaneBackplaneTriggerBPL6=1006 "
       "ZrixOhmlaneBackplaneTriggerBPL7=1007"},
      {&GUID_ZrixOhmlaneOutputSourceEnum,
       "ZrixOhmlaneOutputSourceEnum|Possible error conditions for driving the backplane output trigger.|10|"
       "ZrixOhmlaneOutputSourceNone=0 ZrixOhmlaneOutputSourceOverVoltage=1000 ZrixOhmlaneOutputSourceOverCurrent=1001 "
       "ZrixOhmlaneOutputSourceOverTemperature=1002 ZrixOhmlaneOutputSourceBackplaneFailsafe=1003 "
       "ZrixOhmlaneOutputSourceAny=1004"},
      {&GUID_ZrixOhmlaneSwitchModeEnum,
       "ZrixOhmlaneSwitchModeEnum|Mode for switching previous paths|11|"
       "ZrixOhmlaneSwitchModeNone=1000 ZrixOhmlaneSwitchModeBreakBeforeMake=1001 "
       "ZrixOhmlaneSwitchModeMakeBeforeBreak=1002"},
      {&GUID_ZrixOhmlaneTemperatureUnitsEnum,
       "ZrixOhmlaneTemperatureUnitsEnum|Defined values for the temperature units.|3|"
       "ZrixOhmlaneTemperatureUnitsCelsius=0 ZrixOhmlaneTemperatureUnitsFahrenheit=1 "
       "ZrixOhmlaneTemperatureUnitsKelvin=2"},
      {&GUID_ZrixOhmlaneSelfTestStatusEnum,
       "ZrixOhmlaneSelfTestStatusEnum|Values used to indicate the status of the self-test process|24|"
       "ZrixOhmlaneSelfTestStatusSuccess=0 ZrixOhmlaneSelfTestStatusFailed=1 ZrixOhmlaneSelfTestStatusRunning=2 "
       "ZrixOhmlaneSelfTestStatusNotStarted=3 ZrixOhmlaneSelfTestStatusWarning=4 ZrixOhmlaneSelfTestStatusError=5"},
      {&GUID_ZrixOhmlaneErrorCodesEnum,
       "ZrixOhmlaneErrorCodesEnum||25|"
       "E_ZRIXOHMLANE_IO_GENERAL=-2147204588 E_ZRIXOHMLANE_IO_TIMEOUT=-2147204587 "
       "E_ZRIXOHMLANE_MODEL_NOT_SUPPORTED=-2147204586"},
  };
  ComPtr<ITypeLib> library;
  const std::u16string path = zrix::utf8ToUtf16(ZRIX_OHMLANE_SERVER);
  // The server's shared library is itself the file that holds the type library, so the path is
  // enough and nothing needs to be registered.
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.put()), S_OK);
  for (const Enumeration& want : kEnumerations) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(library->GetTypeInfoOfGuid(*want.guid, info.put()), S_OK) << want.text;
    const TYPEATTR attr = attributesOf(info.get());
    EXPECT_EQ(attr.typekind, TKIND_ENUM);
    Bstr name, doc;
    DWORD context = 0;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), &context, nullptr), S_OK);
    std::string got = name.utf8() + "|" + doc.utf8() + "|" + std::to_string(context) + "|";
    // As a client reads the constants: each variable's value, and its name
    // by its member id.
    for (std::uint32_t i = 0; i < attr.cVars; ++i) {
      VARDESC* constant = nullptr;
      ASSERT_EQ(info->GetVarDesc(i, &constant), S_OK) << want.text;
      // lpvarValue shares its storage with another field of the VARDESC and holds the value only
      // for a constant.
      EXPECT_EQ(constant->varkind, VAR_CONST);
      EXPECT_EQ(constant->elemdescVar.tdesc.vt, VT_I4);
      // ASSERT, because lVal is the valid field of the variant only for VT_I4.
      ASSERT_EQ(constant->lpvarValue->vt, VT_I4);
      Bstr constantName;
      EXPECT_EQ(info->GetDocumentation(constant->memid, constantName.put(), nullptr, nullptr, nullptr), S_OK);
      // lVal is signed, so the failure codes come out negative: 0x80044214 is written as
      // -2147204588.
      got += (i ? " " : "") + constantName.utf8() + "=" + std::to_string(constant->lpvarValue->lVal);
      // Comes after the last use of constant; got and constantName hold their own copies.
      info->ReleaseVarDesc(constant);
    }
    EXPECT_EQ(got, want.text);
    // Indexes start at 0, so cVars is the first one past the end.
    VARDESC* past = nullptr;
    EXPECT_EQ(info->GetVarDesc(attr.cVars, &past), TYPE_E_ELEMENTNOTFOUND);
    const zrix::typelib::TypeDescription* description = nullptr;
    ASSERT_EQ(info->GetDescription(&description), S_OK);
    // The count a client sees must agree with the description from which the enumeration is
    // served.
    EXPECT_EQ(attr.cVars, description->members.size());
  }
}

// Probes the edges of type information: indexes past the end, kinds of members a type lacks, null
// outputs and references that lead nowhere.
TEST(TypeLibrary, WhatATypeDoesNotHold) {
  ComPtr<ITypeLib> library;
  const std::u16string path = zrix::utf8ToUtf16(ZRIX_OHMLANE_SERVER);
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.put()), S_OK);
  ComPtr<ITypeInfo> channel, units;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZrixOhmlaneChannel, channel.put()), S_OK);
  ASSERT_EQ(library->GetTypeInfoOfGuid(GUID_ZrixOhmlaneTemperatureUnitsEnum, units.put()), S_OK);

  // Starts as a non-null value that is not dereferenced, to show that the failing call sets the
  // output to null.
  FUNCDESC* f = reinterpret_cast<FUNCDESC*>(1);
  // kRows has 12 functions for IZrixOhmlaneChannel, so the last valid index is 11.
  EXPECT_EQ(channel->GetFuncDesc(12, &f), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(f, nullptr);
  // Index 0 exists, so the error is about the null output and not about the index.
  EXPECT_EQ(channel->GetFuncDesc(0, nullptr), E_INVALIDARG);
  // Releasing null has to do nothing; a crash here would end the test program.
  channel->ReleaseFuncDesc(nullptr);
  // An enumeration keeps its constants as variables, so even function 0 does not exist.
  EXPECT_EQ(units->GetFuncDesc(0, &f), TYPE_E_ELEMENTNOTFOUND);
  const TYPEATTR attr = attributesOf(units.get());
  EXPECT_EQ(attr.typekind, TKIND_ENUM);
  EXPECT_EQ(attr.cFuncs, 0);
  EXPECT_EQ(attr.cVars, 3);
  // A value of the enumeration takes four bytes, and without functions there is no vtable to
  // measure.
  EXPECT_EQ(attr.cbSizeInstance, 4u);
  EXPECT_EQ(attr.cbSizeVft, 0);

  HREFTYPE reference = 0;
  EXPECT_EQ(units->GetRefTypeOfImplType(0, &reference), TYPE_E_ELEMENTNOTFOUND);
  // The interface has one base, IUnknown at index 0, so 1 is already past the end. The enumeration
  // above has no base at all.
  EXPECT_EQ(channel->GetRefTypeOfImplType(1, &reference), TYPE_E_ELEMENTNOTFOUND);
  // A valid reference is needed twice: the next call must fail for its null output alone, and the
  // loop derives reference + 1 from it.
  ASSERT_EQ(channel->GetRefTypeOfImplType(0, &reference), S_OK);
  ComPtr<ITypeInfo> target;
  EXPECT_EQ(channel->GetRefTypeInfo(reference, nullptr), E_INVALIDARG);
  // A reference into a library that is not imported, or past the types of
  // the library or of an import, leads nowhere.
  for (HREFTYPE wrong : {HREFTYPE{0x30000}, HREFTYPE{0xFFFF}, reference + 1, HREFTYPE{0x1FFFF}}) {
    // target is used again for each value and must be null after each failure.
    EXPECT_EQ(channel->GetRefTypeInfo(wrong, target.put()), TYPE_E_ELEMENTNOTFOUND) << wrong;
    EXPECT_EQ(target.get(), nullptr);
  }
}

}  // namespace
