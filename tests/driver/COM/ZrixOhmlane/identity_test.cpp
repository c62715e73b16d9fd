// The COM identity of the driver and channel objects and the type library
// the server publishes.
#include <gtest/gtest.h>

#include "platform/com/typelib.h"
#include "server_fixture.h"

namespace {

using namespace server_test;

// Asks live driver and channel objects for their interfaces and compares the addresses that come
// back, then reads the type library that is loaded from the server's own path. Drivers come from
// the fixture's create() or, for aggregation, straight from the class factory with an outer object
// passed in. query() gives back a bare address and has already dropped its reference, so the
// result is good for comparing and for null checks while the caller still holds the object, and it
// is not an owned pointer.
void* query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  if (object->QueryInterface(iid, &out) == S_OK) {
    // A COM interface begins with the IUnknown methods, so this cast works whichever interface was
    // asked for.
    static_cast<IUnknown*>(out)->Release();
  }
  return out;
}

TEST_F(ServerTest, InterfaceMapAndSharedPointers) {
  zrix::ComPtr<IZrixOhmlane> driver = create();
  for (const IID* iid : {&IID_ISupportErrorInfo, &IID_IProvideClassInfo, &IID_IProvideClassInfo2, &IID_IZrixOhmlane,
                         &IID_IIviDriver, &IID_IIviDriverOperation, &IID_IIviDriverIdentity, &IID_IIviComponentIdentity,
                         &IID_IIviDriverUtility, &IID_IZrixOhmlanePlatform, &IID_IZrixOhmlaneTrigger,
                         &IID_IZrixOhmlaneChannels, &IID_IZrixOhmlaneTemperature, &IID_IZrixOhmlaneSelfTest}) {
    EXPECT_NE(query(driver.get(), *iid), nullptr) << zrix::guidText(*iid);
  }
  // The channel interface belongs to the separate channel objects, so the driver refuses it and
  // query() returns the null it started with.
  EXPECT_EQ(query(driver.get(), IID_IZrixOhmlaneChannel), nullptr);
  // Equal addresses mean one interface pointer serves both ids: IZrixOhmlane derives from
  // IIviDriver, which AnswersOfTheLibrary also reads from the type library.
  EXPECT_EQ(query(driver.get(), IID_IIviDriver), query(driver.get(), IID_IZrixOhmlane));
  EXPECT_EQ(query(driver.get(), IID_IIviComponentIdentity), query(driver.get(), IID_IIviDriverIdentity));
  EXPECT_EQ(query(driver.get(), IID_IUnknown), query(driver.get(), IID_ISupportErrorInfo));
  EXPECT_EQ(query(driver.get(), IID_IProvideClassInfo), query(driver.get(), IID_IProvideClassInfo2));
  // A sub-object getter hands out an interface of the same object.
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  ASSERT_EQ(driver->get_Channels(channels.put()), S_OK);
  EXPECT_EQ(query(channels.get(), IID_IZrixOhmlane), static_cast<void*>(driver.get()));
  // A null out pointer gets the driver's own code here, whereas the class information members
  // answer E_POINTER.
  EXPECT_EQ(driver->get_Channels(nullptr), static_cast<HRESULT>(0x80047058u));
}

TEST_F(ServerTest, InterfacesThatSupportErrorInfo) {
  zrix::ComPtr<IZrixOhmlane> driver = create();
  zrix::ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(support.put())), S_OK);
  for (const IID* iid : {&IID_IProvideClassInfo, &IID_IProvideClassInfo2, &IID_IZrixOhmlane, &IID_IIviDriver,
                         &IID_IIviDriverOperation, &IID_IIviDriverIdentity, &IID_IIviComponentIdentity,
                         &IID_IIviDriverUtility, &IID_IZrixOhmlanePlatform, &IID_IZrixOhmlaneTrigger,
                         &IID_IZrixOhmlaneChannels, &IID_IZrixOhmlaneTemperature, &IID_IZrixOhmlaneSelfTest}) {
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_OK) << zrix::guidText(*iid);
  }
  // ISupportErrorInfo and IUnknown are interfaces the object does have, yet it answers S_FALSE for
  // them; the channel interface is one it lacks.
  for (const IID* iid : {&IID_ISupportErrorInfo, &IID_IUnknown, &IID_IZrixOhmlaneChannel}) {
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(*iid), S_FALSE) << zrix::guidText(*iid);
  }
}

TEST_F(ServerTest, ChannelIdentity) {
  zrix::ComPtr<IZrixOhmlane> driver = create();
  // The session is simulated, so the resource name can be any text; the model in DriverSetup is
  // set before channel CH3 is asked for.
  ASSERT_EQ(driver->Initialize(zrix::Bstr("x").get(), VARIANT_FALSE, VARIANT_FALSE,
                               zrix::Bstr("Simulate=true, DriverSetup=Model=PQM-2104").get()),
            S_OK);
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  ASSERT_EQ(driver->get_Channels(channels.put()), S_OK);
  zrix::ComPtr<IZrixOhmlaneChannel> channel;
  ASSERT_EQ(channels->get_Item(zrix::Bstr("CH3").get(), channel.put()), S_OK);
  zrix::ComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(channel->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(support.put())), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IZrixOhmlaneChannel), S_OK);
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IZrixOhmlane), S_FALSE);
  EXPECT_EQ(query(channel.get(), IID_IZrixOhmlane), nullptr);
  // The channel is an object of its own: its IUnknown is its own ISupportErrorInfo pointer, and
  // the driver's main interface cannot be reached from it.
  EXPECT_EQ(query(channel.get(), IID_IUnknown), static_cast<void*>(support.get()));
}

TEST_F(ServerTest, ClassInformation) {
  zrix::ComPtr<IZrixOhmlane> driver = create();
  zrix::ComPtr<IProvideClassInfo2> info;
  ASSERT_EQ(driver->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(info.put())), S_OK);
  // Starts as a real id so that the reset to GUID_NULL by the failing call can be seen.
  GUID guid = IID_IZrixOhmlane;
  EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), E_FAIL);
  EXPECT_EQ(guid, GUID_NULL);
  EXPECT_EQ(info->GetGUID(2, &guid), E_INVALIDARG);
  EXPECT_EQ(info->GetGUID(1, nullptr), E_POINTER);
  EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
  zrix::ComPtr<ITypeInfo> type;
  ASSERT_EQ(info->GetClassInfo(type.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(type->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, CLSID_ZrixOhmlane);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_EQ(attr->cImplTypes, 11);
  // The attributes belong to the type information and go back through the same interface, while
  // type still holds it.
  type->ReleaseTypeAttr(attr);
}

// An outer object that aggregates the driver and counts its references.
struct Outer final : IUnknown {
  // The driver's own IUnknown, held as a raw pointer without counting; the tests release it by
  // hand to destroy the driver.
  IUnknown* inner = nullptr;
  // The one stands for the test's own hold, so a count back at 1 means that all references handed
  // out were returned.
  int references = 1;
  HRESULT QueryInterface(REFIID riid, void** out) override {
    // Only IUnknown is answered here, which makes the outer object the identity of the whole;
    // other ids go on to the driver.
    if (riid == IID_IUnknown) {
      *out = this;
      ++references;
      return S_OK;
    }
    return inner->QueryInterface(riid, out);
  }
  ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, because the tests keep the object on the stack.
  ULONG Release() override { return --references; }
};

TEST_F(ServerTest, AggregatedInAnOuterObject) {
  Outer outer;
  zrix::ComPtr<IClassFactory> factory;
  ASSERT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(factory.put())),
            S_OK);
  void* out = nullptr;
  // With an outer object the factory accepts a request for IUnknown only, since the creator needs
  // the aggregate's own IUnknown to control its lifetime.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IZrixOhmlane, &out), CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  zrix::ComPtr<IZrixOhmlane> driver;
  ASSERT_EQ(outer.QueryInterface(IID_IZrixOhmlane, reinterpret_cast<void**>(driver.put())), S_OK);
  // The driver's IUnknown is the outer object's.
  IUnknown* identity = nullptr;
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  // The query went back to Outer and raised its count from 2 to 3; this brings it to 2, and
  // letting go of driver below makes it 1.
  identity->Release();
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(driver->get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);
  driver = nullptr;
  EXPECT_EQ(outer.references, 1);
  EXPECT_EQ(server().canUnloadNow(), S_FALSE);
  outer.inner->Release();
  // The factory pointer is still held at this point, so S_OK also shows that it does not keep the
  // server loaded.
  EXPECT_EQ(server().canUnloadNow(), S_OK);
}

// Every interface the aggregate hands out counts on the outer object, so
// releasing it leaves the aggregate's own count as it was and the
// aggregate's last release destroys the driver.
TEST_F(ServerTest, AggregatedInterfacesCountOnTheOuterObject) {
  Outer outer;
  zrix::ComPtr<IClassFactory> factory;
  ASSERT_EQ(server().getClassObject(CLSID_ZrixOhmlane, IID_IClassFactory, reinterpret_cast<void**>(factory.put())),
            S_OK);
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  for (const IID* iid : {&IID_IIviDriver, &IID_IZrixOhmlane, &IID_IIviDriverUtility, &IID_ISupportErrorInfo,
                         &IID_IProvideClassInfo2, &IID_IZrixOhmlaneChannels}) {
    void* out = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(*iid, &out), S_OK) << zrix::guidText(*iid);
    EXPECT_EQ(outer.references, 2) << zrix::guidText(*iid);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(outer.references, 1) << zrix::guidText(*iid);
  }
  // Exactly zero: had one of the interfaces above counted on the inner object, this release would
  // leave something over.
  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(server().canUnloadNow(), S_OK);
}

TEST(TypeLibrary, AnswersOfTheLibrary) {
  zrix::ComPtr<ITypeLib> library;
  const std::u16string path = zrix::utf8ToUtf16(ZRIX_OHMLANE_SERVER);
  ASSERT_EQ(LoadTypeLib(path.c_str(), library.put()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, LIBID_ZrixOhmlaneLib);
  EXPECT_EQ(attr->wMajorVerNum, 4);
  EXPECT_EQ(attr->wMinorVerNum, 3);
  EXPECT_EQ(attr->lcid, 0x0409u);
  EXPECT_EQ(attr->syskind, SYS_WIN64);
  library->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr, file = nullptr;
  DWORD context = 0;
  // Index -1 asks about the library itself instead of one of its types; the caller owns the three
  // strings and frees them.
  ASSERT_EQ(library->GetDocumentation(-1, &name, &doc, &context, &file), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(name), "ZrixOhmlaneLib");
  EXPECT_EQ(zrix::utf8FromBstr(doc), "IVI ZrixOhmlane 4.3 Type Library");
  EXPECT_EQ(zrix::utf8FromBstr(file), "ZrixOhmlane.chm");
  EXPECT_EQ(context, 1u);
  SysFreeString(name);
  SysFreeString(doc);
  SysFreeString(file);

  int interfaces = 0, enums = 0, classes = 0;
  for (std::uint32_t i = 0; i < library->GetTypeInfoCount(); ++i) {
    TYPEKIND kind{};
    library->GetTypeInfoType(i, &kind);
    // A comparison adds 0 or 1, so types of other kinds are passed over.
    interfaces += kind == TKIND_INTERFACE;
    enums += kind == TKIND_ENUM;
    classes += kind == TKIND_COCLASS;
  }
  EXPECT_EQ(interfaces, 7);
  EXPECT_EQ(enums, 6);
  EXPECT_EQ(classes, 2);

  zrix::ComPtr<ITypeInfo> channel;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZrixOhmlaneChannel, channel.put()), S_OK);
  const zrix::typelib::TypeDescription* description = nullptr;
  ASSERT_EQ(channel->GetDescription(&description), S_OK);
  // Asserted before the indexing below. Five properties have a get and a put, and OverVoltage and
  // OverCurrent have one entry, so 5 * 2 + 2 = 12.
  ASSERT_EQ(description->members.size(), 12u);
  const char* order[] = {"Enabled", "Enabled", "Output", "Output", "OverVoltage", "OverCurrent",
                         "SwitchMode", "SwitchMode", "BusConnection", "BusConnection", "SenseConnection",
                         "SenseConnection"};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(description->members[i].name, order[i]) << i;
  // A get and its put share one id and differ in kind. The id follows the index of the get:
  // entries 2 and 3 both end in 2, and entry 10 ends in 0xA.
  EXPECT_EQ(description->members[2].id, 0x60010002);
  EXPECT_EQ(description->members[3].id, 0x60010002);
  EXPECT_EQ(description->members[2].kind, zrix::typelib::MemberKind::PropertyGet);
  EXPECT_EQ(description->members[3].kind, zrix::typelib::MemberKind::PropertyPut);
  EXPECT_EQ(description->members[10].id, 0x6001000A);
  EXPECT_EQ(description->members[0].help.size(), 255u);

  zrix::ComPtr<ITypeInfo> codes;
  ASSERT_EQ(library->GetTypeInfoOfGuid(GUID_ZrixOhmlaneErrorCodesEnum, codes.put()), S_OK);
  ASSERT_EQ(codes->GetDescription(&description), S_OK);
  EXPECT_EQ(description->members.at(2).name, "E_ZRIXOHMLANE_MODEL_NOT_SUPPORTED");
  // The value is held as a signed number; as an HRESULT it reads 0x80044216.
  EXPECT_EQ(description->members.at(2).value, -2147204586);
  EXPECT_EQ(description->helpContext, 25u);

  zrix::ComPtr<ITypeInfo> root;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IZrixOhmlane, root.put()), S_OK);
  GUID base{};
  ASSERT_EQ(root->GetImplTypeGuid(0, &base), S_OK);
  EXPECT_EQ(base, IID_IIviDriver);
}

}  // namespace
