// The configuration store step of Initialize on temporary store files: no
// store, a store without the session or the driver's module, the driver's
// software module, a driver session by logical name with virtual names,
// ranges and "!!", initial settings of every type and "model", the option
// string applied after the store, a malformed store that counts as none and
// is named when the resource then opens nothing, a store class that cannot
// be created, and virtual-name ranges at the ends of the 32-bit range and
// of one index.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <limits>
#include <string>

#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/config_store/config_store.h"
#include "framework/ivi_inherent.h"
#include "platform/config_store/config_store_class.h"
#include "test_driver.h"

namespace {

using framework_test::NewDriver;
using framework_test::TakeErrorInfo;

// The module and the session each carry a "Configurable Initial Settings" structure with a model
// entry, a String in one and an Integer in the other, so a test can tell which of them was read.
const char* kStore = R"({
  "logicalNames": [{"name": "Bench1", "session": "PQM-Session"}],
  "hardwareAssets": [{"name": "Rack3", "ioResourceDescriptor": "TCPIP::127.0.0.5::INSTR"}],
  "softwareModules": [{"name": "ZrixOhmlane", "physicalNames": ["Channel!!CH1", "Channel!!CH2"],
                       "dataComponents": [{"name": "Configurable Initial Settings", "type": "Structure",
                         "components": [{"name": " Model ", "type": "String", "value": "PQM-2106"},
                                        {"name": "Count", "type": "Integer", "value": -5},
                                        {"name": "Level", "type": "Real", "value": 2.5},
                                        {"name": "On", "type": "Boolean", "value": true},
                                        {"name": "Text", "type": "String", "value": "12"},
                                        {"name": "Nested", "type": "Structure", "components": []},
                                        {"name": "Api", "type": "APIReference"}]}]},
                      {"name": "Other"}],
  "sessions": [{"name": "PQM-Session", "hardwareAsset": "Rack3", "softwareModule": "ZrixOhmlane",
                "simulate": true, "cache": false, "queryInstrStatus": true, "driverSetup": "Model=PQM-2105",
                "virtualNames": [{"name": "Ch", "mapTo": "CH",
                                  "ranges": [{"min": 1, "max": 4, "startingPhysicalIndex": 1}]},
                                 {"name": "Out", "mapTo": "CH9"}],
                "dataComponents": [{"name": "Configurable Initial Settings", "type": "Structure",
                  "components": [{"name": "model", "type": "Integer", "value": 7}]}]}]
})";

// Each test gets a directory named after the process and the test, so parallel runs do not share a
// store. The environment variable points the loader at path_, but the file exists only once
// writeStore has run; a test that skips it runs without a store.
class StoreConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zrix-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "store.json").string();
    setenv(config_store::kLocationVariable, path_.c_str(), 1);
    // Drops error information left by an earlier test, so later checks see only what this test
    // raised.
    TakeErrorInfo();
  }
  void TearDown() override {
    unsetenv(config_store::kLocationVariable);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is closed at the end of the statement, so the text is on file before the
  // loader opens it. A second call replaces the earlier content.
  void writeStore(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

  std::filesystem::path dir_;
  std::string path_;
};

// Reads a text property through a pointer to member. The getter passes ownership of the BSTR to
// the caller, and attach takes it over so that it is freed on return. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string text(CDriver& driver, HRESULT (CDriver::*get)(BSTR*)) {
  BSTR value = nullptr;
  EXPECT_EQ((driver.*get)(&value), S_OK);
  zrix::Bstr owned = zrix::Bstr::attach(value);
  return owned.utf8();
}

TEST_F(StoreConfiguration, NoStoreFileTakesTheResourceAndTheOptionString) {
  auto driver = NewDriver();
  ASSERT_EQ(driver->LoadConfiguration("TCPIP::127.0.0.9::INSTR", "Simulate=true"), S_OK);
  EXPECT_EQ(driver->GetResourceDescriptor(), "TCPIP::127.0.0.9::INSTR");
  EXPECT_EQ(driver->LogicalName(), "");
  EXPECT_TRUE(driver->GetSimulate());
  EXPECT_TRUE(driver->InitialSimulate());
  // A simulated session that names no model gets this one, the first of the supported models.
  // Without simulation the field stays empty, as the store class test below checks.
  EXPECT_EQ(driver->InstrumentModelField(), "tr3300-5500");
  EXPECT_EQ(driver->OptionString(), "Simulate=true");
  EXPECT_FALSE(TakeErrorInfo().present);
}

TEST_F(StoreConfiguration, StoreWithoutSessionOrModuleFails) {
  writeStore(R"({"softwareModules": [{"name": "SomeoneElse"}]})");
  auto driver = NewDriver();
  // A store that loads but holds neither a matching session nor the driver's module is an error,
  // unlike a missing file. The descriptor is already set by then, but the option string has not
  // been applied, so Simulate stays false.
  EXPECT_EQ(driver->LoadConfiguration("Bench9", "Simulate=true"), static_cast<HRESULT>(0x80047000));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Unrecoverable failure.\r\nSoftware module could not be loaded from the IVI Configuration "
            "Store.");
  EXPECT_EQ(driver->GetResourceDescriptor(), "Bench9");
  EXPECT_FALSE(driver->GetSimulate());
}

TEST_F(StoreConfiguration, SoftwareModuleSuppliesInitialSettingsAndPhysicalNames) {
  writeStore(kStore);
  auto driver = NewDriver();
  // No session or logical name matches this descriptor, so only the driver's software module is
  // used. Its initial settings and physical names are taken, while the flags of PQM-Session have
  // no effect.
  ASSERT_EQ(driver->LoadConfiguration("TCPIP::127.0.0.7::INSTR", "RangeCheck=false"), S_OK);
  EXPECT_EQ(driver->GetResourceDescriptor(), "TCPIP::127.0.0.7::INSTR");
  EXPECT_EQ(driver->LogicalName(), "");
  EXPECT_FALSE(driver->GetRangeCheck());
  EXPECT_EQ(driver->InstrumentModelField(), "PQM-2106");

  std::string model;
  // Setting names are compared without regard to case or surrounding blanks: the store spells this
  // one " Model ".
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("MODEL", &model));
  EXPECT_EQ(model, "PQM-2106");
  int32_t count = 0;
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("count", &count));
  EXPECT_EQ(count, -5);
  double level = 0;
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("Level", &level));
  EXPECT_EQ(level, 2.5);
  bool on = false;
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("on", &on));
  EXPECT_TRUE(on);
  zrix::Variant raw;
  // The cast selects the VARIANT overload, which shows the form in which the setting is held. A
  // Boolean is held as VT_I2 with the value VARIANT_TRUE, not as VT_BOOL.
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("on", static_cast<VARIANT*>(&raw)));
  EXPECT_EQ(raw.vt, VT_I2);
  EXPECT_EQ(raw.iVal, VARIANT_TRUE);
  // Conversion depends on the direction: the String "12" can be read as the integer 12, but the
  // Integer -5 is not turned into text, and "PQM-2106" is no number. A refused read returns false
  // and leaves the caller's variable as it was.
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("text", &count));
  EXPECT_EQ(count, 12);
  std::string notText = "untouched";
  EXPECT_FALSE(driver->GetConfigurableInitialSetting("count", &notText));
  EXPECT_EQ(notText, "untouched");
  EXPECT_FALSE(driver->GetConfigurableInitialSetting("model", &level));
  // Structure and APIReference components are found in the same list but give no value to read.
  EXPECT_FALSE(driver->GetConfigurableInitialSetting("nested", &count));
  EXPECT_FALSE(driver->GetConfigurableInitialSetting("api", &count));

  // The lookup joins category and name with "!!" and returns the full entry when the module lists
  // it. The category is case-sensitive here, so "channel" finds nothing and the plain name comes
  // back.
  EXPECT_EQ(driver->GetRepCapPhysicalName("Channel", "CH2"), "Channel!!CH2");
  EXPECT_EQ(driver->GetRepCapPhysicalName("Channel", "CH3"), "CH3");
  EXPECT_EQ(driver->GetRepCapPhysicalName("channel", "CH1"), "CH1");
}

TEST_F(StoreConfiguration, DriverSessionByLogicalNameWithTheOptionStringAfterIt) {
  writeStore(kStore);
  auto driver = NewDriver();
  // Bench1 leads to PQM-Session, whose hardware asset Rack3 supplies the descriptor. The session
  // sets simulate to true first, then the option string sets it to false. Cache and the status
  // query are not in the option string, so they keep the session's values.
  ASSERT_EQ(driver->LoadConfiguration("Bench1", "Simulate=false"), S_OK);
  EXPECT_EQ(driver->LogicalName(), "Bench1");
  EXPECT_EQ(driver->GetResourceDescriptor(), "TCPIP::127.0.0.5::INSTR");
  EXPECT_FALSE(driver->GetSimulate());
  EXPECT_FALSE(driver->InitialSimulate());
  EXPECT_FALSE(driver->GetCache());
  EXPECT_TRUE(driver->GetQueryInstrumentStatus());
  // The session's DriverSetup sets the model; its "model" setting is an
  // Integer and does not.
  EXPECT_EQ(driver->InstrumentModelField(), "PQM-2105");
  EXPECT_EQ(driver->GetDriverSetupOption("model"), "PQM-2105");
  EXPECT_EQ(text(*driver.get(), &CDriver::get_DriverSetup), "Model=PQM-2105");
  int32_t model = 0;
  // The 7 comes from the session's own settings; the module's model is text that could not be read
  // as an integer.
  EXPECT_TRUE(driver->GetConfigurableInitialSetting("model", &model));
  EXPECT_EQ(model, 7);

  // A range maps an index to startingPhysicalIndex + (index - min), here 1 + (3 - 1) = 3, so ch3
  // becomes CH3. The lookup ignores case, and the result has the spelling of the store.
  EXPECT_EQ(driver->GetPhysicalName("ch3"), "CH3");
  EXPECT_EQ(driver->GetPhysicalName("CH1"), "CH1");
  EXPECT_EQ(driver->GetPhysicalName("Ch4"), "CH4");
  // Index 5 lies beyond the range's maximum of 4, and a name without a mapping comes back
  // unchanged.
  EXPECT_EQ(driver->GetPhysicalName("ch5"), "ch5");
  EXPECT_EQ(driver->GetPhysicalName("out"), "CH9");
  // This is no virtual name, so the category and "!!" are cut off and the rest is returned.
  EXPECT_EQ(driver->GetPhysicalName("Channel!!CH2"), "CH2");
  // The reverse lookup also ignores case and answers with the virtual name as the store spells it.
  // Out has no range, so it stands for the single name CH9.
  EXPECT_EQ(driver->GetVirtualName("CH3"), "Ch3");
  EXPECT_EQ(driver->GetVirtualName("ch9"), "Out");
  EXPECT_EQ(driver->GetVirtualName("CH7"), "CH7");
  EXPECT_EQ(driver->GetRepCapPhysicalName("Channel", "CH1"), "Channel!!CH1");

  // An option string with its own DriverSetup replaces the session's.
  ASSERT_EQ(driver->LoadConfiguration("PQM-Session", "DriverSetup=Model=PQM-2114"), S_OK);
  EXPECT_TRUE(driver->GetSimulate());
  EXPECT_EQ(driver->InstrumentModelField(), "PQM-2114");
  EXPECT_EQ(text(*driver.get(), &CDriver::get_DriverSetup), "Model=PQM-2114");
}

TEST_F(StoreConfiguration, VirtualRangesOfOneIndexAndBelowZero) {
  writeStore(R"({"sessions": [{"name": "S", "virtualNames": [
      {"name": "ch", "mapTo": "CH", "ranges": [{"min": 3, "max": 3, "startingPhysicalIndex": 7}]},
      {"name": "neg", "mapTo": "OUT", "ranges": [{"min": -2, "max": 0, "startingPhysicalIndex": 10}]}]}]})");
  auto driver = NewDriver();
  ASSERT_EQ(driver->LoadConfiguration("S", ""), S_OK) << TakeErrorInfo().description;
  // A malformed store would also return S_OK, so the empty fault is what proves that this text was
  // read.
  ASSERT_EQ(driver->StoreFault(), "");
  // With min 3 and start 7, ch3 gives 7 + (3 - 3) = 7, and its neighbours ch2 and ch4 are left
  // alone. With min -2 and start 10, neg-2 gives 10 and neg0 gives 12, the sign being part of the
  // name.
  const struct {
    const char* virtualName;
    const char* physicalName;
  } physical[] = {{"ch3", "CH7"}, {"CH3", "CH7"}, {"ch2", "ch2"}, {"ch4", "ch4"},
                  {"neg-2", "OUT10"}, {"neg0", "OUT12"}, {"neg1", "neg1"}};
  for (const auto& row : physical) {
    EXPECT_EQ(driver->GetPhysicalName(row.virtualName), row.physicalName) << row.virtualName;
  }
  EXPECT_EQ(driver->GetVirtualName("CH7"), "ch3");
  EXPECT_EQ(driver->GetVirtualName("out11"), "neg-1");
  // The reverse lookup searches physical names only. CH3 is a virtual name here, and no range
  // produces a physical CH3, so it comes back unchanged.
  EXPECT_EQ(driver->GetVirtualName("CH3"), "CH3");
}

TEST_F(StoreConfiguration, MalformedStoreIsNoStoreAndItsFaultIsKept) {
  // The string "yes" where a boolean belongs rejects the whole store, not just this field.
  writeStore("{\"sessions\": [{\"name\": \"A\", \"simulate\": \"yes\"}]}");
  auto driver = NewDriver();
  // With the store set aside, "A" is taken as a resource descriptor and the option string still
  // applies. The load succeeds and raises no error; the reason is kept in StoreFault.
  ASSERT_EQ(driver->LoadConfiguration("A", "Cache=false, DriverSetup=Model=PQM-2104"), S_OK);
  EXPECT_FALSE(TakeErrorInfo().present);
  EXPECT_EQ(driver->GetResourceDescriptor(), "A");
  EXPECT_EQ(driver->LogicalName(), "");
  EXPECT_FALSE(driver->GetCache());
  EXPECT_FALSE(driver->GetSimulate());
  EXPECT_EQ(driver->GetDriverSetupOption("model"), "PQM-2104");
  // The fault names the store file, then the place of the faulty value within it, then the reason.
  EXPECT_EQ(driver->StoreFault(), path_ + ": sessions[0].simulate: must be true or false");
  // A store that loads, or none at all, leaves no fault behind.
  writeStore(kStore);
  ASSERT_EQ(driver->LoadConfiguration("Bench1", ""), S_OK);
  EXPECT_EQ(driver->StoreFault(), "");
  std::filesystem::remove(path_);
  ASSERT_EQ(driver->LoadConfiguration("Bench1", ""), S_OK);
  EXPECT_EQ(driver->StoreFault(), "");
}

TEST_F(StoreConfiguration, BrokenStoreIsNamedWhenTheResourceOpensNothing) {
  const std::string fault = ": sessions[0].simulate: must be true or false";
  const HRESULT unknown = static_cast<HRESULT>(0x80047060);
  // openResult and openError say how the scripted open ends; result and description say what
  // Initialize must then report. A successful open never mentions the broken store. After a failed
  // one the store's fault follows the open's text on a new line, or stands alone when the open
  // left no text. Without a store file nothing is added.
  const struct {
    const char* name;
    bool broken;
    std::string resource, options;
    HRESULT openResult;
    std::string openError;
    HRESULT result;
    std::string description;  // "<store>" stands for the store file
  } cases[] = {
      {"simulated by descriptor", true, "TCPIP::127.0.0.1::INSTR", "Simulate=true", S_OK, "", S_OK, ""},
      {"real by descriptor", true, "TCPIP::127.0.0.1::INSTR", "", S_OK, "", S_OK, ""},
      {"logical name", true, "Bench1", "", unknown, "ZrixOhmlane: Unknown resource.", unknown,
       "ZrixOhmlane: Unknown resource.\r\nThe IVI configuration store could not be loaded: <store>" + fault},
      {"failure without a text", true, "Bench1", "", E_FAIL, "", E_FAIL,
       "The IVI configuration store could not be loaded: <store>" + fault},
      {"no store file", false, "Bench1", "", unknown, "ZrixOhmlane: Unknown resource.", unknown,
       "ZrixOhmlane: Unknown resource."},
  };
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));  // the trace's listeners need it
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without a store file, so a broken one from the row before cannot leak into
    // it.
    std::filesystem::remove(path_);
    if (c.broken) {
      writeStore("{\"sessions\": [{\"name\": \"A\", \"simulate\": \"yes\"}]}");
    }
    auto driver = NewDriver();
    framework_test::script().scriptedSession = true;
    framework_test::script().initIoResult = c.openResult;
    framework_test::script().initIoError = c.openError;
    zrix::ComPtr<IIviDriver> ivi;
    ASSERT_EQ(driver->QueryInterface(IID_IIviDriver, ivi.putVoid()), S_OK);
    zrix::Bstr resource(c.resource);
    zrix::Bstr options(c.options);
    // Clears older error information, so that what is read after Initialize was raised by
    // Initialize.
    TakeErrorInfo();
    EXPECT_EQ(ivi->Initialize(resource.get(), VARIANT_FALSE, VARIANT_FALSE, options.get()), c.result);
    std::string expected = c.description;
    if (const size_t at = expected.find("<store>"); at != std::string::npos) {
      // The path is known only at run time, so the table carries a marker; 7 is the length of
      // "<store>".
      expected.replace(at, 7, path_);
    }
    const auto error = TakeErrorInfo();
    EXPECT_EQ(error.present, !expected.empty());
    EXPECT_EQ(error.description, expected);
    // A failed open leaves the driver uninitialized, yet the descriptor it tried is kept.
    EXPECT_EQ(driver->IsInitialized(), SUCCEEDED(c.result));
    EXPECT_EQ(driver->GetResourceDescriptor(), c.resource);
    if (driver->IsInitialized()) {
      EXPECT_EQ(ivi->Close(), S_OK);
    }
  }
  // Balances CoInitializeEx. The interface pointers and drivers of the rows were released at the
  // end of each turn, before COM is shut down on this thread.
  CoUninitialize();
}

// Stands in for the store's class for one test; the real class comes back
// at the end.
class StoreClassReplaced {
 public:
  explicit StoreClassReplaced(DllGetClassObjectFunction classObject) {
    zrix::registerBuiltInClass(CLSID_ZrixConfigStore, classObject);
  }
  StoreClassReplaced(const StoreClassReplaced&) = delete;
  StoreClassReplaced& operator=(const StoreClassReplaced&) = delete;
  // This puts back the real class, not whichever was registered before, so two replacements must
  // not overlap.
  ~StoreClassReplaced() { zrix::registerBuiltInClass(CLSID_ZrixConfigStore, &config_store::GetClassObject); }
};

// An interface with an id that the configuration loader does not ask for. Its destructor is
// protected because objects go away through Release, not by delete on an interface pointer.
struct IUnrelated : IUnknown {
  static constexpr const IID& interfaceId = framework_test::kOtherInterface;
  virtual HRESULT Nothing() = 0;

 protected:
  ~IUnrelated() = default;
};

// A class that is made but offers no store interface.
class NotAStore : public zrix::ComClass<NotAStore, IUnrelated> {
 public:
  HRESULT Nothing() override { return S_OK; }
};

// A class whose objects cannot be made.
class NeverMade : public zrix::ComClass<NeverMade, IUnrelated> {
 public:
  // This failure makes the creation of an instance fail although the class object itself could be
  // had.
  HRESULT FinalConstruct() { return E_OUTOFMEMORY; }
  HRESULT Nothing() override { return S_OK; }
};

// Has the signature of a class object function, so it can be registered in place of the store's.
// QueryInterface takes the caller's reference and Release gives up the one held here; if the
// interface is refused, that Release frees the factory.
template <typename T>
HRESULT classObjectOf(REFCLSID, REFIID riid, void** out) {
  auto* factory = zrix::newObject<zrix::ClassFactory<T>>();
  if (factory == nullptr) {
    return E_OUTOFMEMORY;
  }
  const HRESULT hr = factory->QueryInterface(riid, out);
  factory->Release();
  return hr;
}

HRESULT classNotAvailable(REFCLSID, REFIID, void**) { return CLASS_E_CLASSNOTAVAILABLE; }

TEST_F(StoreConfiguration, StoreClassThatCannotBeCreatedMeansNoStore) {
  // The cases fail at three successive steps: getting the class object, making an instance, and
  // asking that instance for the store interface.
  const std::pair<const char*, DllGetClassObjectFunction> cases[] = {
      {"no class object", &classNotAvailable},
      {"object not made", &classObjectOf<NeverMade>},
      {"no store interface", &classObjectOf<NotAStore>},
  };
  // A store file whose session would make the session simulated, with
  // another descriptor, if the store were read.
  writeStore(kStore);
  for (const auto& [name, classObject] : cases) {
    // Declared before the driver, so the replacement outlasts it, and the real class is back at
    // the end of each turn.
    StoreClassReplaced replaced(classObject);
    auto driver = NewDriver();
    ASSERT_EQ(driver->LoadConfiguration("Bench1", "Cache=false"), S_OK) << name;
    EXPECT_EQ(driver->GetResourceDescriptor(), "Bench1") << name;
    EXPECT_EQ(driver->LogicalName(), "") << name;
    EXPECT_FALSE(driver->GetSimulate()) << name;
    // The store is not read, so this false can come only from the option string, which therefore
    // still applies.
    EXPECT_FALSE(driver->GetCache()) << name;
    EXPECT_FALSE(driver->GetQueryInstrumentStatus()) << name;
    EXPECT_EQ(driver->GetDriverSetupOption("model"), "") << name;
    EXPECT_EQ(driver->InstrumentModelField(), "") << name;
    EXPECT_FALSE(TakeErrorInfo().present) << name;
  }
  // With the class back, the same call reads the session.
  auto driver = NewDriver();
  ASSERT_EQ(driver->LoadConfiguration("Bench1", "Cache=false"), S_OK);
  EXPECT_EQ(driver->GetResourceDescriptor(), "TCPIP::127.0.0.5::INSTR");
  EXPECT_EQ(driver->LogicalName(), "Bench1");
  EXPECT_TRUE(driver->GetSimulate());
}

TEST(VirtualNames, RangesAtTheEndsOfThe32BitRangeEnd) {
  auto driver = NewDriver();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  config_store::DriverSession session;
  session.name = "S";
  // A range lists min, max and starting physical index. The index 2147483647 maps to 2147483647 +
  // 2 = 2147483649, which needs more than 32 bits. The end of the range matters too: a 32-bit
  // counter could never pass this maximum to finish its loop.
  session.virtualNames.push_back({"v", "p", {{kMax - 2, kMax, kMax}}});
  session.virtualNames.push_back({"w", "q", {{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), 0}}});
  ASSERT_EQ(driver->LoadVirtualNames(&session), S_OK);
  EXPECT_EQ(driver->GetPhysicalName("v2147483647"), "p2147483649");
  EXPECT_EQ(driver->GetPhysicalName("v2147483645"), "p2147483647");
  EXPECT_EQ(driver->GetVirtualName("P2147483648"), "v2147483646");
  EXPECT_EQ(driver->GetPhysicalName("w-2147483648"), "q0");

  // A range of two billion names is refused after the bound, quickly.
  config_store::DriverSession huge;
  huge.name = "Huge";
  // From 0 to the 32-bit maximum is 2147483648 names, far over the limit of 65536.
  huge.virtualNames.push_back({"x", "y", {{0, kMax, 0}}});
  TakeErrorInfo();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(driver->LoadVirtualNames(&huge), static_cast<HRESULT>(0x80047000));
  // Ten seconds is a generous bound that stopping at the limit meets easily; it is there to catch
  // a full expansion.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Unrecoverable failure.\r\nThe virtual names of driver session 'Huge' expand to more than "
            "65536 names.");
  // None of the names expanded before the refusal may remain, so x1 has no mapping.
  EXPECT_EQ(driver->GetPhysicalName("x1"), "x1");
  // An empty range (maximum below minimum) names nothing.
  config_store::DriverSession empty;
  empty.virtualNames.push_back({"e", "f", {{5, 4, 0}}});
  EXPECT_EQ(driver->LoadVirtualNames(&empty), S_OK);
  EXPECT_EQ(driver->GetPhysicalName("e5"), "e5");
}

TEST(ConfigurationLoaders, NullArgumentsAreInvalidValues) {
  auto driver = NewDriver();
  // The last two rows cast nullptr to choose between the overloads for a software module and a
  // data component; a bare nullptr would be ambiguous.
  const std::vector<std::pair<std::function<HRESULT()>, std::string>> cases = {
      {[&] { return driver->LoadDriverConfiguration(nullptr); }, "'LoadDriverConfiguration', parameter 'pDriverSession'"},
      {[&] { return driver->LoadDriverInitialSettings(nullptr); }, "'LoadDriverConfiguration', parameter 'spDriverSession'"},
      {[&] { return driver->LoadConfigurableInitialSettings(static_cast<const config_store::SoftwareModule*>(nullptr)); },
       "'LoadConfigurableInitialSettings', parameter 'spSoftwareModule'"},
      {[&] { return driver->LoadConfigurableInitialSettings(static_cast<const config_store::DataComponent*>(nullptr)); },
       "'LoadConfigurableInitialSettings', parameter 'spConfigSettings'"},
  };
  for (const auto& [call, where] : cases) {
    EXPECT_EQ(call(), static_cast<HRESULT>(0x80047010));
    // A null argument appears in the error text as the value '0'.
    EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: Invalid value '0' for method " + where + ".");
  }
}

}  // namespace
