// The framework's defaults of the IVI inherent members on the test driver
// (which has no formatted-I/O session): texts, flags, refusals with their
// codes and texts, the simulated answers, and the instrument-facing members
// that need a session.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/ivi_inherent.h"
#include "test_driver.h"

namespace {

using framework_test::NewDriver;
using framework_test::TakeErrorInfo;

// Takes a callable rather than a member pointer, so the same helper serves the driver and the
// interface pointers obtained from it. The returned BSTR belongs to the caller, and attach frees
// it.
std::string textOf(const std::function<HRESULT(BSTR*)>& get) {
  BSTR value = nullptr;
  EXPECT_EQ(get(&value), S_OK);
  return zrix::Bstr::attach(value).utf8();
}

TEST(InherentDefaults, IdentityTexts) {
  auto driver = NewDriver();
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_Description(v); }),
            "Software driver to interface with QTL Instruments Ohmlane instruments [Compiled for 64-bit.]");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_Revision(v); }), "4.3.0.0");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_Vendor(v); }), "QTL Instruments Corporation");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_Identifier(v); }), "ZrixOhmlane");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_GroupCapabilities(v); }), "");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_SupportedInstrumentModels(v); }),
            "tr3300-5500,PQM-2104,PQM-2105,PQM-2106,PQM-2107,PQM-2114,PQM-2115,PQM-2116");
  // Sets the identity by hand, as no instrument is there to ask. The first reads return it as
  // given, because simulation is still off.
  driver->SetInstrumentIdentity("id", "Maker", "PQM-2105", "SN1", "1.2");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_InstrumentManufacturer(v); }), "Maker");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_InstrumentFirmwareRevision(v); }), "1.2");
  EXPECT_EQ(driver->GetInstrumentSerialNumber(), "SN1");
  driver->SetSimulateForTest(true);
  // Simulation changes the answers, not the stored identity: the firmware revision becomes "Sim"
  // plus the driver's revision, and the manufacturer becomes the driver's vendor, while the model
  // is still the one set above.
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_InstrumentFirmwareRevision(v); }), "Sim4.3.0.0");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_InstrumentManufacturer(v); }), "QTL Instruments Corporation");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->get_InstrumentModel(v); }), "PQM-2105");

  TakeErrorInfo();
  EXPECT_EQ(driver->get_Description(nullptr), static_cast<HRESULT>(0x80047058));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Null pointer passed for method 'get_Description', parameter 'val'.");
}

TEST(InherentDefaults, FlagsAndTheirRefusals) {
  auto driver = NewDriver();
  ASSERT_EQ(driver->LoadConfiguration("x", "Simulate=true"), S_OK);
  // Leaving simulation is refused and the flag keeps its value. The opposite change, from real to
  // simulated, is allowed further down.
  EXPECT_EQ(driver->put_Simulate(VARIANT_FALSE), static_cast<HRESULT>(0x80047062));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: The simulation state cannot be changed.");
  EXPECT_TRUE(driver->GetSimulate());
  // Only switching the check on is refused; VARIANT_FALSE asks for nothing unsupported and
  // succeeds.
  EXPECT_EQ(driver->put_InterchangeCheck(VARIANT_TRUE), static_cast<HRESULT>(0x80047013));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Does not support this class-compliant feature: Enumeration value 'VARIANT_TRUE' passed as the "
            "value for parameter 'val' in method 'put_InterchangeCheck'.");
  EXPECT_EQ(driver->put_InterchangeCheck(VARIANT_FALSE), S_OK);
  EXPECT_EQ(driver->put_RangeCheck(VARIANT_FALSE), S_OK);
  // 5 is neither VARIANT_TRUE nor VARIANT_FALSE. Any non-zero value counts as true, and the getter
  // then returns the regular VARIANT_TRUE.
  EXPECT_EQ(driver->put_RecordCoercions(5), S_OK);
  EXPECT_EQ(driver->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(driver->get_RecordCoercions(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_EQ(driver->get_RangeCheck(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);

  // ResetWithDefaults writes the initial flags back.
  EXPECT_EQ(driver->ResetWithDefaults(), S_OK);
  EXPECT_EQ(driver->get_RangeCheck(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_TRUE);
  EXPECT_FALSE(driver->GetRecordCoercions());
  EXPECT_FALSE(driver->GetQueryInstrumentStatus());

  auto real = NewDriver();
  ASSERT_EQ(real->LoadConfiguration("x", ""), S_OK);
  EXPECT_EQ(real->put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_TRUE(real->GetSimulate());
  // Without a formatted-I/O session there is no status to clear.
  real->SetSimulateForTest(false);
  EXPECT_EQ(real->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
}

TEST(InherentDefaults, SimulatedAnswersAndNotSupported) {
  auto driver = NewDriver();
  driver->SetSimulateForTest(true);
  // Starts at a non-zero value, so that the 0 checked below must have been written by ErrorQuery.
  LONG code = 5;
  BSTR message = nullptr;
  EXPECT_EQ(driver->ErrorQuery(&code, &message), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(zrix::Bstr::attach(message).utf8(), "No error.");
  EXPECT_EQ(driver->SelfTest(&code, &message), S_OK);
  EXPECT_EQ(zrix::Bstr::attach(message).utf8(), "Selftest passed");
  // In simulation these calls succeed without any I/O; the same calls on a driver that is not
  // simulated fail in the test after this one.
  EXPECT_EQ(driver->Disable(), S_OK);
  EXPECT_EQ(driver->Reset(), S_OK);
  EXPECT_EQ(driver->IdentifyInstrument(), S_OK);
  EXPECT_EQ(driver->InitIO(), S_OK);
  EXPECT_EQ(driver->CloseIO(), S_OK);

  TakeErrorInfo();
  EXPECT_EQ(driver->ErrorQuery(&code, nullptr), static_cast<HRESULT>(0x80047058));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Null pointer passed for method 'ErrorQuery', parameter 'ErrorMessage'.");
  EXPECT_EQ(driver->SelfTest(nullptr, &message), static_cast<HRESULT>(0x80047058));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Null pointer passed for method 'SelfTest', parameter 'TestResult'.");

  // Each call is refused with the same code and a text that names the method, even in simulation.
  const std::vector<std::pair<std::function<HRESULT()>, std::string>> unsupported = {
      {[&] { return driver->LockObject(); }, "LockObject"},
      {[&] { return driver->UnlockObject(); }, "UnlockObject"},
      {[&] { return driver->ClearInterchangeWarnings(); }, "ClearInterchangeWarnings"},
      {[&] { return driver->ResetInterchangeCheck(); }, "ResetInterchangeCheck"},
      {[&] { return driver->AttachToExistingCSession(); }, "AttachToExistingCSession"},
      {[&] { return driver->GetNextInterchangeWarning(&message); }, "GetNextInterchangeWarning"},
  };
  for (const auto& [call, name] : unsupported) {
    EXPECT_EQ(call(), static_cast<HRESULT>(0x80047011)) << name;
    EXPECT_EQ(TakeErrorInfo().description,
              "ZrixOhmlane: Does not support this class-compliant feature: method '" + name + "'.");
  }
  // The variable still held the address of the self-test text, so null here shows that a refused
  // call cleared its out parameter.
  EXPECT_EQ(message, nullptr);
  // The refusal also sets the handle, from 9 to 0. Properties have their own code, ending in 12
  // where methods have 11, and the text says "property".
  LONG handle = 9;
  EXPECT_EQ(driver->get_NativeCHandle(&handle), static_cast<HRESULT>(0x80047012));
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Does not support this class-compliant feature: property 'get_NativeCHandle'.");

  EXPECT_EQ(driver->put_RecordCoercions(VARIANT_TRUE), S_OK);
  driver->GetCoercionRecordQueue()->Add("coerced");
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->GetNextCoercionRecord(v); }), "coerced");
  // An empty queue is no error: the call returns S_OK with an empty text, so a caller can read
  // until nothing comes back.
  EXPECT_EQ(textOf([&](BSTR* v) { return driver->GetNextCoercionRecord(v); }), "");
  EXPECT_EQ(driver->GetCoercionRecordQueue()->Capacity(), 1000u);
}

TEST(InherentDefaults, InstrumentMembersWithoutASessionFailWithoutThrowing) {
  auto driver = NewDriver();
  // The driver is not simulated and has no session, so each call that must reach the instrument
  // reports the missing I/O through its result, without an exception.
  const std::vector<std::pair<std::string, std::function<HRESULT()>>> calls = {
      {"Disable", [&] { return driver->Disable(); }},
      {"Reset", [&] { return driver->Reset(); }},
      {"IdentifyInstrument", [&] { return driver->IdentifyInstrument(); }},
      {"InitIO", [&] { return driver->InitIO(); }},
      {"IoWrite", [&] { return driver->IoWrite("*CLS"); }},
  };
  for (const auto& [name, call] : calls) {
    EXPECT_EQ(call(), static_cast<HRESULT>(0x80047000)) << name;
    EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: Unrecoverable failure.\r\nIO not available.") << name;
  }
  // These three have nothing to clear, close or poll without a session, so they succeed.
  EXPECT_EQ(driver->ClearStatus(), S_OK);
  EXPECT_EQ(driver->CloseIO(), S_OK);
  EXPECT_EQ(driver->PollInstrumentErrors(), S_OK);
  std::string text;
  int16_t value = 0;
  // VARIANT_TRUE is -1 as a number but is written as "1". Reading ignores blanks around the text
  // and refuses "2" instead of taking any non-zero number as true.
  EXPECT_EQ(driver->EnumValueToText("VARIANT_BOOL", VARIANT_TRUE, &text), S_OK);
  EXPECT_EQ(text, "1");
  EXPECT_EQ(driver->EnumTextToValue("VARIANT_BOOL", " 0 ", &value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(driver->EnumTextToValue("VARIANT_BOOL", "2", &value), static_cast<HRESULT>(0x80047059));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Unexpected response from the instrument.\r\nUnexpected value '2' for enum 'VARIANT_BOOL'.");
  EXPECT_EQ(driver->EnumValueToText("SwitchMode", 1, &text), static_cast<HRESULT>(0x80047000));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Unrecoverable failure.\r\nUnrecognized enum name 'SwitchMode'.");
  // Both texts of VARIANT_BOOL are one character long. An unknown enum name gives 0 here, where
  // the conversion above reports an error.
  EXPECT_EQ(driver->LongestEnumText("VARIANT_BOOL"), 1);
  EXPECT_EQ(driver->LongestEnumText("SwitchMode"), 0);
}

}  // namespace

namespace {

// Release returns the count that remains, so this pair reads the current count and leaves it
// unchanged.
ULONG countOf(IUnknown* unknown) {
  unknown->AddRef();
  return unknown->Release();
}

TEST(InherentInterfaces, PartsOfTheDriverObjectReachItsMembers) {
  auto driver = NewDriver();
  zrix::ComPtr<IUnknown> unknown;
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
  zrix::ComPtr<IIviDriver> ivi;
  ASSERT_EQ(driver->QueryInterface(IID_IIviDriver, ivi.putVoid()), S_OK);
  zrix::ComPtr<IIviDriverIdentity> identity;
  ASSERT_EQ(ivi->get_Identity(identity.put()), S_OK);
  zrix::ComPtr<IIviComponentIdentity> component;
  ASSERT_EQ(identity->QueryInterface(IID_IIviComponentIdentity, component.putVoid()), S_OK);
  // Both interfaces sit at one address. The casts to void* compare the raw addresses, with no
  // adjustment between pointer types.
  EXPECT_EQ(static_cast<void*>(component.get()), static_cast<void*>(identity.get()));
  zrix::ComPtr<IUnknown> again;
  // COM requires one IUnknown pointer for an object whichever interface is asked; this is how
  // callers tell whether two pointers mean the same object.
  ASSERT_EQ(component->QueryInterface(IID_IUnknown, again.putVoid()), S_OK);
  EXPECT_EQ(again.get(), unknown.get());
  // All interfaces share one count. Six holders are alive: driver, unknown, ivi, identity,
  // component and again. The cast to CNode names the base through which IUnknown is reached.
  EXPECT_EQ(countOf(static_cast<CNode*>(driver.get())), 6u);
  // Starts non-null to show that a refused QueryInterface clears the out pointer.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(driver->QueryInterface(framework_test::kOtherInterface, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(textOf([&](BSTR* v) { return component->get_Description(v); }),
            "Software driver to interface with QTL Instruments Ohmlane instruments [Compiled for 64-bit.]");
  EXPECT_EQ(textOf([&](BSTR* v) { return identity->get_SupportedInstrumentModels(v); }),
            "tr3300-5500,PQM-2104,PQM-2105,PQM-2106,PQM-2107,PQM-2114,PQM-2115,PQM-2116");
  zrix::ComPtr<IIviDriverOperation> operation;
  ASSERT_EQ(ivi->get_DriverOperation(operation.put()), S_OK);
  EXPECT_EQ(operation->put_RangeCheck(VARIANT_FALSE), S_OK);
  // The write made through the operation interface is seen on the driver itself, so the interface
  // holds no flags of its own.
  EXPECT_FALSE(driver->GetRangeCheck());
  zrix::ComPtr<IIviDriverUtility> utility;
  ASSERT_EQ(ivi->get_Utility(utility.put()), S_OK);
  EXPECT_EQ(utility->LockObject(), static_cast<HRESULT>(0x80047011));
  TakeErrorInfo();
  // Starts as VARIANT_TRUE, so the false below must come from the getter.
  VARIANT_BOOL initialized = VARIANT_TRUE;
  EXPECT_EQ(ivi->get_Initialized(&initialized), S_OK);
  EXPECT_EQ(initialized, VARIANT_FALSE);
  EXPECT_EQ(ivi->get_DriverOperation(nullptr), static_cast<HRESULT>(0x80047058));
  TakeErrorInfo();
}

TEST(InherentInterfaces, InitialSettingsGoThroughTheDriversOwnMembers) {
  auto driver = NewDriver();
  ASSERT_EQ(driver->LoadConfiguration("x", "Simulate=true, RangeCheck=false"), S_OK);
  // The qualified name calls the CDriver body without virtual dispatch. It moves the flag away
  // from its initial false, so that ApplyInitialSettings has something to restore.
  driver->CDriver::put_RangeCheck(VARIANT_TRUE);
  // Forgets the calls recorded so far, so the list below holds only what ApplyInitialSettings
  // causes.
  framework_test::script().calls.clear();
  EXPECT_EQ(driver->ApplyInitialSettings(), S_OK);
  // The entry shows that the flag is written through the test driver's own put_Simulate. The range
  // check is restored as well, although no call for it appears in the list.
  EXPECT_EQ(framework_test::script().calls, (std::vector<std::string>{"put_Simulate true"}));
  EXPECT_FALSE(driver->GetRangeCheck());
  // Only the test's own reference is left, so applying the settings kept no extra one.
  EXPECT_EQ(countOf(static_cast<CNode*>(driver.get())), 1u);
}

}  // namespace
