// The type-library stand-in: the test server's library loaded from the
// module, registered by zrix-regsvr and loaded again by LIBID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

TEST_F(TypeLibrary, RegisteredLibraryAnswersAttributesTypesAndMembers) {
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadRegTypeLib(zrix::guid("{5A0C1E10-7B7E-4C35-9E36-2D1F6A2B9CEE}"), 1, 0, 0, library.put()),
            TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(regsvr(""), 0);
  const std::string libid = zrix::guidText(LIBID_TestServer);
  std::string text;
  EXPECT_EQ(reg::queryText(reg::Root::ClassesRoot, "Interface\\" + zrix::guidText(IID_ICalculator) + "\\TypeLib", "", text), S_OK);
  EXPECT_EQ(text, libid);
  EXPECT_EQ(reg::queryText(reg::Root::ClassesRoot, "TypeLib\\" + libid + "\\1.0", "", text), S_OK);
  EXPECT_EQ(text, "Zrix test server 1.0 Type Library");

  ASSERT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, library.put()), S_OK);
  EXPECT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 1, 0, library.put()), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(LoadRegTypeLib(LIBID_TestServer, 1, 0, 0, library.put()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_TestServer);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN64);
  library->ReleaseTLibAttr(attr);
  EXPECT_EQ(library->GetTypeInfoCount(), 3u);
  Bstr name, doc;
  DWORD context = 0;
  ASSERT_EQ(library->GetDocumentation(-1, name.put(), doc.put(), &context, nullptr), S_OK);
  EXPECT_EQ(name.utf8(), "ZrixTestLib");
  EXPECT_EQ(context, 1u);

  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(library->GetTypeInfoOfGuid(CLSID_TestCalculator, coclass.put()), S_OK);
  TYPEATTR* type = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  EXPECT_EQ(type->typekind, TKIND_COCLASS);
  EXPECT_EQ(type->cImplTypes, 1);
  EXPECT_EQ(type->wTypeFlags & TYPEFLAG_FCANCREATE, TYPEFLAG_FCANCREATE);
  coclass->ReleaseTypeAttr(type);
  std::int32_t flags = 0;
  GUID iid{};
  EXPECT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(coclass->GetImplTypeGuid(0, &iid), S_OK);
  EXPECT_EQ(iid, IID_ICalculator);
  EXPECT_EQ(coclass->GetImplTypeGuid(1, &iid), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeInfo> calculator;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ICalculator, calculator.put()), S_OK);
  OLECHAR divide[] = u"divide";
  LPOLESTR names[] = {divide};
  MEMBERID id = 0;
  EXPECT_EQ(calculator->GetIDsOfNames(names, 1, &id), S_OK);
  EXPECT_EQ(id, 0x60010001);
  BSTR all[4] = {};
  std::uint32_t count = 0;
  ASSERT_EQ(calculator->GetNames(0x60010001, all, 4, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_EQ(zrix::utf8FromBstr(all[0]) + "," + zrix::utf8FromBstr(all[3]), "Divide,quotient");
  for (BSTR b : all) SysFreeString(b);
  EXPECT_EQ(calculator->GetDocumentation(0x60010000, nullptr, doc.put(), nullptr, nullptr), S_OK);
  EXPECT_EQ(doc.utf8(), "Adds.");
  EXPECT_EQ(calculator->GetDocumentation(0x7000, nullptr, doc.put(), nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

  ComPtr<ITypeInfo> color;
  ASSERT_EQ(library->GetTypeInfoOfGuid(GUID_TestColor, color.put()), S_OK);
  const zrix::typelib::TypeDescription* description = nullptr;
  ASSERT_EQ(color->GetDescription(&description), S_OK);
  ASSERT_EQ(description->members.size(), 2u);
  EXPECT_EQ(description->members[1].value, 1000);
  EXPECT_EQ(library->GetTypeInfoOfGuid(GUID_NULL, color.put()), TYPE_E_ELEMENTNOTFOUND);

  ASSERT_EQ(regsvr("--unregister"), 0);
  EXPECT_FALSE(reg::keyExists(reg::Root::ClassesRoot, "TypeLib\\" + libid));
  EXPECT_FALSE(reg::keyExists(reg::Root::ClassesRoot, "Interface\\" + zrix::guidText(IID_ICalculator)));
  EXPECT_TRUE(reg::keyExists(reg::Root::ClassesRoot, "Interface"));
}

TEST_F(TypeLibrary, LoadFromModuleNeedsAnAbsolutePathOfAPublishingModule) {
  ComPtr<ITypeLib> library;
  EXPECT_EQ(LoadTypeLib(u"libzrix_test_server.so", library.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLib(u"/nonexistent.so", library.put()), TYPE_E_CANTLOADLIBRARY);
  const std::u16string path = zrix::utf8ToUtf16(ZRIX_TEST_SERVER);
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.put()), S_OK);
  EXPECT_EQ(library->GetTypeInfoCount(), 3u);
}

}  // namespace
