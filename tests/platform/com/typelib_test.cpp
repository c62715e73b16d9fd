// The type-library stand-in: the test server's library loaded from the
// module, registered by zrix-regsvr and loaded again by LIBID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "registry_root.h"
#include "test_server/test_server.h"

namespace {

using zrix::Bstr;
using zrix::ComPtr;
namespace reg = zrix::registry;

using TypeLibrary = TempRegistry;

// Checks the type-library functions through two routes: a library found by LIBID and one loaded
// straight from a module's path. The registered route runs regsvr first, then walks from the
// library to its coclass, interface and enumeration, and finally unregisters. The path route reads
// function descriptions and follows the interface's base into the imported stdole library. A third
// library, defined in the test program itself and published by hand, has broken references and
// shows which calls must fail. Descriptors handed out as raw pointers go back to the object that
// lent them, after the last read of their fields.
TEST_F(TypeLibrary, RegisteredLibraryAnswersAttributesTypesAndMembers) {
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadRegTypeLib(zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9CEE}"), 1, 0, 0, library.put()),
            TYPE_E_LIBNOTREGISTERED);
  // Before this call the load by LIBID failed. The registry keys and the loads below rest on what
  // regsvr writes, so a failure here ends the test.
  ASSERT_EQ(regsvr(""), 0);
  const std::string libid = zrix::guidText(LIBID_TestServer);
  std::string text;
  EXPECT_EQ(reg::queryText(reg::Root::ClassesRoot, "Interface\\" + zrix::guidText(IID_ICalculator) + "\\TypeLib", "", text), S_OK);
  EXPECT_EQ(text, libid);
  EXPECT_EQ(reg::queryText(reg::Root::ClassesRoot, "TypeLib\\" + libid + "\\1.0", "", text), S_OK);
  EXPECT_EQ(text, "Zrix test server 1.0 Type Library");

  ASSERT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, library.put()), S_OK);
  // Version 1.0 is registered, so a request for minor version 1 finds nothing new enough and
  // fails.
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 1, 0, library.put()), TYPE_E_LIBNOTREGISTERED);
  // The failed call above was given library.put(), so the pointer is filled again before anything
  // is read through it.
  ASSERT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, library.put()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_TestServer);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN64);
  // attr belongs to the library, so it is handed back to the same object and not read afterwards.
  library->ReleaseTLibAttr(attr);
  EXPECT_EQ(library->GetTypeInfoCount(), 3u);
  Bstr name, doc;
  DWORD context = 0;
  // Index -1 asks for the library's own documentation, not that of one of its three types. The
  // null argument leaves out the help file.
  ASSERT_EQ(library->GetDocumentation(-1, name.put(), doc.put(), &context, nullptr), S_OK);
  EXPECT_EQ(name.utf8(), "ZrixTestLib");
  EXPECT_EQ(context, 1u);

  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_TestCalculator, coclass.put()), S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  EXPECT_EQ(type->cImplTypes, 1);
  // Masking first lets the type carry further flags without failing the check.
  EXPECT_EQ(type->wTypeFlags & TYPEFLAG_FCANCREATE, TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(type);
  std::int32_t flags = 0;
  GUID iid{};
  EXPECT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(coclass->GetImplTypeGuid(0, &iid), S_OK);
  EXPECT_EQ(iid, IID_ICalculator);
  // The coclass implements one interface, so index 0 is the last valid one and index 1 lies just
  // past the end.
  EXPECT_EQ(coclass->GetImplTypeGuid(1, &iid), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeInfo> calculator;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ICalculator, calculator.put()), S_OK);
  // LPOLESTR points to writable characters, so the name sits in an array of its own, not in a
  // literal. The lower-case spelling must still find Divide.
  OLECHAR divide[] = u"divide";
  LPOLESTR names[] = {divide};
  MEMBERID id = 0;
  EXPECT_EQ(calculator->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 0x60010001);
  // The slots start null, so the loop that frees all four also works when fewer were filled.
  BSTR all[4] = {};
  std::uint32_t count = 0;
  ASSERT_EQ(calculator->GetNames(0x60010001, all, 4, &count), S_OK);
  // Four names are the method's own followed by its three parameters, which puts the last
  // parameter, quotient, in slot 3.
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(zrix::utf8FromBstr(all[0]) + "," + zrix::utf8FromBstr(all[3]), "Divide,quotient");
  for (BSTR b : all) SysFreeString(b);
  EXPECT_EQ(calculator->GetDocumentation(0x60010000, nullptr, doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(doc.utf8(), "Adds.");
  // No member has the id 0x7000, so the lookup fails instead of falling back to the type's own
  // text.
  EXPECT_EQ(calculator->GetDocumentation(0x7000, nullptr, doc.put(), nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeInfo> color;
  ASSERT_EQ(library->GetTypeInfoOfGuid(GUID_TestColor, color.put()), S_OK);
  const zrix::typelib::TypeDescription* description = nullptr;
  ASSERT_EQ(color->GetDescription(&description), S_OK);
  // Ends the test unless there are two members, because the next line reads index 1 and the loop
  // below covers indices 0 and 1.
  ASSERT_EQ(description->members.size(), 2u);
  EXPECT_EQ(description->members[1].value, 1000);
  // The constants as variables: written without member ids, they answer
  // to ids of their own, by which their names are found, and by name.
  struct Constant {
    const char16_t* name;
    MEMBERID id;
    std::int32_t value;
  };
  // The expected ids count up from 0x40000000 by position, independent of the values: Green is at
  // index 1, so it has id 0x40000001 although its value is 1000.
  const Constant kConstants[] = {{u"Red", 0x40000000, 0}, {u"Green", 0x40000001, 1000}};
  for (std::uint32_t i = 0; i < 2; ++i) {
    const Constant& want = kConstants[i];
    VARDESC* constant = nullptr;
    // GetVarDesc goes by position, while GetDocumentation and GetNames below take the member id.
    // Checking both ties index i to want.id.
    ASSERT_EQ(color->GetVarDesc(i, &constant), S_OK);
    EXPECT_EQ(constant->memid, want.id);
    EXPECT_EQ(constant->varkind, VAR_CONST);
    EXPECT_EQ(constant->lpvarValue->vt, VT_I4);
    EXPECT_EQ(constant->lpvarValue->lVal, want.value);
    // The value is reached through the descriptor, so it is read before the descriptor is
    // released.
    color->ReleaseVarDesc(constant);
    Bstr constantName;
    EXPECT_EQ(color->GetDocumentation(want.id, constantName.put(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(constantName.utf8(), zrix::utf16ToUtf8(want.name));
    // There is room for two names but one is expected, since a constant has no parameters. That is
    // why the first slot alone is freed.
    BSTR constantNames[2] = {};
    std::uint32_t constantCount = 0;
    ASSERT_EQ(color->GetNames(want.id, constantNames, 2, &constantCount), S_OK);
    EXPECT_EQ(constantCount, 1u);
    SysFreeString(constantNames[0]);
    // Zero-filled because the copy below brings no terminator: Green takes 5 of the 16 places and
    // the next zero ends it.
    OLECHAR spelled[16] = {};
    std::char_traits<char16_t>::copy(spelled, want.name, std::char_traits<char16_t>::length(want.name));
    LPOLESTR byName[] = {spelled};
    MEMBERID found = 0;
    EXPECT_EQ(color->GetIDsOfNames(byName, 1, &found), S_OK);
    EXPECT_EQ(found, want.id);
  }
  // Starts as a non-null value that must not be followed, so the null found afterwards proves that
  // the failing call cleared it.
  VARDESC* none = reinterpret_cast<VARDESC*>(1);
  EXPECT_EQ(color->GetVarDesc(2, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(color->GetVarDesc(0, nullptr), E_INVALIDARG);
  // An interface has functions but no variables, so even index 0 is out of range.
  EXPECT_EQ(calculator->GetVarDesc(0, &none), TYPE_E_ELEMENTNOTFOUND);
  // MEMBERID_NIL names the type, never a constant.
  BSTR nilNames[1] = {};
  std::uint32_t nilCount = 0;
  EXPECT_EQ(color->GetNames(MEMBERID_NIL, nilNames, 1, &nilCount), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(color->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.utf8(), "TestColor");
  EXPECT_EQ(library->GetTypeInfoOfGuid(GUID_NULL, color.put()), TYPE_E_ELEMENTNOTFOUND);

  ASSERT_EQ(regsvr("--unregister"), 0);
  EXPECT_FALSE(reg::keyExists(reg::Root::ClassesRoot, "TypeLib\\" + libid));
  EXPECT_FALSE(reg::keyExists(reg::Root::ClassesRoot, "Interface\\" + zrix::guidText(IID_ICalculator)));
  // Unregistering removes the server's own subkeys but must leave the shared parent key, under
  // which other interfaces are registered.
  EXPECT_TRUE(reg::keyExists(reg::Root::ClassesRoot, "Interface"));
}

// Loads the library by path, with no regsvr run, and compares the descriptions with the virtual
// table that the interface must have.
TEST_F(TypeLibrary, FunctionDescriptionsWithParameterTypesAndTheBaseInStdole) {
  ComPtr<ITypeLib> library;
  const std::u16string path = zrix::utf8ToUtf16(ZRIX_TEST_SERVER);
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.put()), S_OK);
  ComPtr<ITypeInfo> calculator;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ICalculator, calculator.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(calculator->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cFuncs, 3);
  EXPECT_EQ(attr->cImplTypes, 1);
  // Six slots: three inherited from IUnknown and the three functions counted by cFuncs, which
  // leaves out the inherited ones.
  EXPECT_EQ(attr->cbSizeVft, 6 * sizeof(void*));
  EXPECT_EQ(attr->cbSizeInstance, sizeof(void*));
  EXPECT_EQ(attr->memidConstructor, MEMBERID_NIL);
  calculator->ReleaseTypeAttr(attr);

  FUNCDESC* f = nullptr;
  ASSERT_EQ(calculator->GetFuncDesc(1, &f), S_OK);
  EXPECT_EQ(f->memid, 0x60010001);
  EXPECT_EQ(f->invkind, INVOKE_FUNC);
  EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
  EXPECT_EQ(f->callconv, CC_STDCALL);
  // The offset is in bytes: function 1 follows three inherited slots, so it sits in slot 4, at 4 *
  // 8 = 32.
  EXPECT_EQ(f->oVft, 4 * 8);
  EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
  // Stops the test before the three subscripts below could read past the parameter array.
  ASSERT_EQ(f->cParams, 3);
  EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
  EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN);
  // lptdesc is meaningful for a pointer type, so the type must be certain before the next line
  // follows it.
  ASSERT_EQ(f->lprgelemdescParam[2].tdesc.vt, VT_PTR);
  EXPECT_EQ(f->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_I4);
  EXPECT_EQ(f->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  calculator->ReleaseFuncDesc(f);
  ASSERT_EQ(calculator->GetFuncDesc(2, &f), S_OK);
  EXPECT_EQ(f->invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(f->oVft, 5 * 8);
  calculator->ReleaseFuncDesc(f);
  // Functions are indexed 0 to 2. Inherited ones are not reachable by a higher index.
  EXPECT_EQ(calculator->GetFuncDesc(3, &f), TYPE_E_ELEMENTNOTFOUND);

  // The base comes from OLE Automation's library, which the library imports.
  HREFTYPE reference = 0;
  ASSERT_EQ(calculator->GetRefTypeOfImplType(0, &reference), S_OK);
  ComPtr<ITypeInfo> unknown;
  // A reference has meaning only for the type info that gave it out, so calculator is asked again,
  // not the library.
  ASSERT_EQ(calculator->GetRefTypeInfo(reference, unknown.put()), S_OK);
  Bstr name;
  ASSERT_EQ(unknown->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(name.utf8(), "IUnknown");
  ComPtr<ITypeLib> stdole;
  ASSERT_EQ(unknown->GetContainingTypeLib(stdole.put(), nullptr), S_OK);
  TLIBATTR* libAttr = nullptr;
  ASSERT_EQ(stdole->GetLibAttr(&libAttr), S_OK);
  EXPECT_EQ(libAttr->guid, LIBID_stdole);
  EXPECT_EQ(libAttr->wMajorVerNum, 2);
  EXPECT_EQ(libAttr->wMinorVerNum, 0);
  stdole->ReleaseTLibAttr(libAttr);
  ASSERT_EQ(unknown->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_IUnknown);
  // IUnknown is the root: three slots of its own and no base, which gives the three inherited
  // slots counted above.
  EXPECT_EQ(attr->cbSizeVft, 3 * sizeof(void*));
  EXPECT_EQ(attr->cImplTypes, 0);
  unknown->ReleaseTypeAttr(attr);
}

// A library of this test program with references that lead nowhere: a
// parameter of a type no library holds, a base no library holds, and two
// interfaces based on each other.
namespace tl = zrix::typelib;
constexpr GUID LIBID_Broken = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C40}");
// No type below carries this id. It appears only as a parameter type and as a base, which makes
// both references dangling.
constexpr GUID IID_Nowhere = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C41}");
constexpr GUID IID_Ping = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C42}");
constexpr GUID IID_Pong = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C43}");
constexpr GUID IID_StrayParameter = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C44}");
constexpr GUID IID_StrayBase = zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9C45}");
// The test addresses these types by position: 0 has the stray parameter, 1 the stray base, 2 and 3
// are the circle. The import of stdole lets type 0 resolve IUnknown, so its parameter is the one
// thing wrong with it.
const tl::LibraryDescription brokenLibrary = {
    LIBID_Broken, 1, 0, 0, SYS_WIN64, "Broken", "", "", 0,
    {
        {TKIND_INTERFACE, IID_StrayParameter, "IStrayParameter", "", 0, 0,
         {{"Fine", 0x60010000, tl::MemberKind::Method, {tl::in("a", VT_I4)}, "", 0},
          {"Stray", 0x60010001, tl::MemberKind::Method, {tl::in("a", tl::ptr(tl::ref(IID_Nowhere)))}, "", 0}},
         {{IID_IUnknown, 0}}},
        {TKIND_INTERFACE, IID_StrayBase, "IStrayBase", "", 0, 0,
         {{"Fine", 0x60010000, tl::MemberKind::Method, {}, "", 0}}, {{IID_Nowhere, 0}}},
        {TKIND_INTERFACE, IID_Ping, "IPing", "", 0, 0, {{"Ping", 0x60010000, tl::MemberKind::Method, {}, "", 0}},
         {{IID_Pong, 0}}},
        {TKIND_INTERFACE, IID_Pong, "IPong", "", 0, 0, {{"Pong", 0x60010000, tl::MemberKind::Method, {}, "", 0}},
         {{IID_Ping, 0}}},
    },
    {{&tl::oleAutomation(), "stdole2.tlb"}}};

TEST_F(TypeLibrary, ReferencesThatLeadNowhereFailTheirDescriptions) {
  // A static initializer runs once per process, so repeating the test does not publish the same
  // library again.
  static const bool published = [] {
    tl::publishTypeLibrary(brokenLibrary);
    return true;
  }();
  ASSERT_TRUE(published);
  ComPtr<ITypeLib> library;
  // No regsvr run comes first: publishing is enough for the load by LIBID.
  ASSERT_EQ(LoadRegTypeLib(LIBID_Broken, 1, 0, 0, library.put()), S_OK);
  std::vector<ComPtr<ITypeInfo>> types(4);
  for (std::uint32_t i = 0; i < 4; ++i) ASSERT_EQ(library->GetTypeInfo(i, types[i].put()), S_OK);

  FUNCDESC* f = nullptr;
  ASSERT_EQ(types[0]->GetFuncDesc(0, &f), S_OK);
  types[0]->ReleaseFuncDesc(f);
  // The failure stays with the function that has the stray parameter. Function 0 of the same type
  // was described just before.
  EXPECT_EQ(types[0]->GetFuncDesc(1, &f), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(f, nullptr);
  HREFTYPE reference = 0;
  EXPECT_EQ(types[1]->GetRefTypeOfImplType(0, &reference), TYPE_E_ELEMENTNOTFOUND);
  // Without a known base the slots are unknown: no virtual-table size and
  // no function descriptions, for a base that is missing or a circle.
  for (std::uint32_t i = 1; i < 4; ++i) {
    EXPECT_EQ(types[i]->GetFuncDesc(0, &f), TYPE_E_ELEMENTNOTFOUND) << i;
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(types[i]->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cbSizeVft, 0) << i;
    // The count needs no base, so it still answers 1 where the table size is 0 and the function
    // cannot be described.
    EXPECT_EQ(attr->cFuncs, 1) << i;
    types[i]->ReleaseTypeAttr(attr);
  }
  // A single step round the circle resolves, because IPong is in the library. What fails is
  // working out slots, which needs the whole chain of bases.
  ASSERT_EQ(types[2]->GetRefTypeOfImplType(0, &reference), S_OK);
  ComPtr<ITypeInfo> pong;
  ASSERT_EQ(types[2]->GetRefTypeInfo(reference, pong.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(pong->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, IID_Pong);
  pong->ReleaseTypeAttr(attr);
}

TEST_F(TypeLibrary, LoadFromModuleNeedsAnAbsolutePathOfAPublishingModule) {
  ComPtr<ITypeLib> library;
  // A bare file name is refused, and an absolute path to a missing file gives the same error code.
  EXPECT_EQ(LoadTypeLib(u"libzrix_test_server.so", library.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(u"/nonexistent.so", library.put()), TYPE_E_CANTLOADLIBRARY);
  const std::u16string path = zrix::utf8ToUtf16(ZRIX_TEST_SERVER);
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.put()), S_OK);
  EXPECT_EQ(library->GetTypeInfoCount(), 3u);
}

}  // namespace
