// The instrument members while simulating: per model, what each member
// answers (a value or a code), stored values per node, and the entry's own
// failures.
#include <gtest/gtest.h>

#include <functional>

#include "server_fixture.h"

namespace {

using namespace server_test;

// The codes are spelled as unsigned hex because 0x8004701D does not fit a signed 32-bit integer.
// The cast keeps the bits, so each code is negative as an HRESULT and counts as a failure.
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701Du);
constexpr HRESULT kNullPointer = static_cast<HRESULT>(0x80047058u);
// The same code as E_ZRIXOHMLANE_MODEL_NOT_SUPPORTED in the type library: 0x80044216 reads as
// -2147204586 when signed.
constexpr HRESULT kModelNotSupported = static_cast<HRESULT>(0x80044216u);
constexpr HRESULT kUnknownSelector = static_cast<HRESULT>(0x80047067u);
constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010u);

class Simulated : public ServerTest {
 protected:
  // A driver initialised in simulation on `model` ("" for the default).
  zrix::ComPtr<IZrixOhmlane> open(const std::string& model) {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    std::string options = "Simulate=true";
    // DriverSetup takes a whole pair as its value, so PQM-2104 gives "Simulate=true,
    // DriverSetup=Model=PQM-2104". For an empty model the key is left out and the driver uses its
    // default model.
    if (!model.empty()) options += ", DriverSetup=Model=" + model;
    const HRESULT hr = driver->Initialize(zrix::Bstr("TCPIP::127.0.0.1::INSTR").get(), VARIANT_FALSE, VARIANT_FALSE,
                                          zrix::Bstr(options).get());
    // EXPECT and not ASSERT, since a GoogleTest ASSERT needs a function that returns void.
    // takeError runs only when the check fails, so a success does not consume error information.
    EXPECT_EQ(hr, S_OK) << takeError().description;
    return driver;
  }
  // Looks the channel up through the collection, as a client does. The returned pointer has its
  // own reference and outlives the collection pointer released here.
  static zrix::ComPtr<IZrixOhmlaneChannel> channel(IZrixOhmlane* driver, const char* name) {
    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    EXPECT_EQ(driver->get_Channels(channels.put()), S_OK);
    zrix::ComPtr<IZrixOhmlaneChannel> item;
    EXPECT_EQ(channels->get_Item(zrix::Bstr(name).get(), item.put()), S_OK) << name;
    return item;
  }
  // The caller has to name I, which no argument reveals; I::interfaceId then supplies the IID that
  // matches the pointer type.
  template <typename I>
  static zrix::ComPtr<I> part(IZrixOhmlane* driver) {
    zrix::ComPtr<I> out;
    EXPECT_EQ(driver->QueryInterface(I::interfaceId, reinterpret_cast<void**>(out.put())), S_OK);
    return out;
  }
};

// One member read on one model: its code and, on success, its value.
struct Read {
  // Joins this entry to the rows of kTable by comparing text, so both spellings must be equal.
  const char* member;
  std::function<HRESULT(IZrixOhmlane*, double*)> call;
};

// Wraps a typed getter as the call of a Read. The getter is copied into the closure, which
// therefore stays valid after this function returns. The 16-bit and 32-bit integers used here
// convert to double without rounding, so the table can compare exactly.
template <typename T, typename Get>
std::function<HRESULT(IZrixOhmlane*, double*)> driverValue(Get get) {
  return [get](IZrixOhmlane* driver, double* value) {
    // Zeroed because the conversion below also runs after a failed call, and after Initiate, which
    // stores nothing.
    T out{};
    const HRESULT hr = get(driver, &out);
    *value = static_cast<double>(out);
    return hr;
  };
}

const Read kReads[] = {
    {"BackplaneFailsafe", driverValue<VARIANT_BOOL>([](IZrixOhmlane* d, VARIANT_BOOL* v) { return d->get_BackplaneFailsafe(v); })},
    {"OverTemperature", driverValue<LONG>([](IZrixOhmlane* d, LONG* v) { return d->get_OverTemperature(v); })},
    {"BoardTemperature", driverValue<double>([](IZrixOhmlane* d, double* v) {
       // The code of the sub-object getter is not passed on; the table checks the code of the last
       // call.
       zrix::ComPtr<IZrixOhmlaneTemperature> t;
       d->get_Temperature(t.put());
       return t->get_BoardTemperature(v);
     })},
    {"Units", driverValue<int32_t>([](IZrixOhmlane* d, int32_t* v) {
       zrix::ComPtr<IZrixOhmlaneTemperature> t;
       d->get_Temperature(t.put());
       // Read as a 32-bit integer so that driverValue can convert it; this relies on the
       // enumeration being four bytes wide.
       return t->get_Units(reinterpret_cast<ZrixOhmlaneTemperatureUnitsEnum*>(v));
     })},
    {"BackplaneOutput", driverValue<int32_t>([](IZrixOhmlane* d, int32_t* v) {
       zrix::ComPtr<IZrixOhmlaneTrigger> t;
       d->get_Trigger(t.put());
       return t->get_BackplaneOutput(reinterpret_cast<ZrixOhmlaneBackplaneTriggerEnum*>(v));
     })},
    {"Initiate", driverValue<int>([](IZrixOhmlane* d, int*) {
       zrix::ComPtr<IZrixOhmlaneSelfTest> t;
       d->get_SelfTest(t.put());
       return t->Initiate();
     })},
    {"Channel Output", driverValue<double>([](IZrixOhmlane* d, double* v) {
       zrix::ComPtr<IZrixOhmlaneChannels> cs;
       d->get_Channels(cs.put());
       zrix::ComPtr<IZrixOhmlaneChannel> c;
       // CH1 has to exist on each model with a channel row, the default one included, because the
       // channel is used without looking at this result.
       cs->get_Item(zrix::Bstr("CH1").get(), c.put());
       return c->get_Output(v);
     })},
    {"Channel OverVoltage", driverValue<VARIANT_BOOL>([](IZrixOhmlane* d, VARIANT_BOOL* v) {
       zrix::ComPtr<IZrixOhmlaneChannels> cs;
       d->get_Channels(cs.put());
       zrix::ComPtr<IZrixOhmlaneChannel> c;
       cs->get_Item(zrix::Bstr("CH1").get(), c.put());
       return c->get_OverVoltage(v);
     })},
    {"Channel BusConnection", driverValue<VARIANT_BOOL>([](IZrixOhmlane* d, VARIANT_BOOL* v) {
       zrix::ComPtr<IZrixOhmlaneChannels> cs;
       d->get_Channels(cs.put());
       zrix::ComPtr<IZrixOhmlaneChannel> c;
       cs->get_Item(zrix::Bstr("CH1").get(), c.put());
       return c->get_BusConnection(v);
     })},
    {"Channel SwitchMode", driverValue<int32_t>([](IZrixOhmlane* d, int32_t* v) {
       zrix::ComPtr<IZrixOhmlaneChannels> cs;
       d->get_Channels(cs.put());
       zrix::ComPtr<IZrixOhmlaneChannel> c;
       cs->get_Item(zrix::Bstr("CH1").get(), c.put());
       return c->get_SwitchMode(reinterpret_cast<ZrixOhmlaneSwitchModeEnum*>(v));
     })},
};

struct Expected {
  const char* model;
  const char* member;
  HRESULT result;
  // Compared only when result is S_OK; in rows with a failure code the 0 is a filler.
  double value;
};

// A model need not list each member. The mask 102 is 64 + 32 + 4 + 2, so bits 1, 2, 5 and 6 are
// set. The outputs of PQM-2104 to PQM-2107 grow tenfold per model, from 16383 to 16383000, and
// PQM-2114 to PQM-2116 repeat the first three. SwitchMode 1000 is ZrixOhmlaneSwitchModeNone, whose
// value is not 0.
const Expected kTable[] = {
    {"", "BackplaneFailsafe", S_OK, 0},          {"", "OverTemperature", S_OK, 102},
    {"", "BoardTemperature", kModelNotSupported, 0}, {"", "Units", S_OK, 0},
    {"", "BackplaneOutput", S_OK, 0},            {"", "Initiate", kModelNotSupported, 0},
    {"", "Channel Output", S_OK, 2092688.0},     {"", "Channel OverVoltage", S_OK, 0},
    {"", "Channel BusConnection", kModelNotSupported, 0}, {"", "Channel SwitchMode", S_OK, 1000},
    {"PQM-2104", "OverTemperature", S_OK, 0},    {"PQM-2104", "BoardTemperature", S_OK, 0.0},
    {"PQM-2104", "Initiate", S_OK, 0},           {"PQM-2104", "Channel Output", S_OK, 16383.0},
    {"PQM-2104", "Channel OverVoltage", kModelNotSupported, 0},
    {"PQM-2104", "Channel BusConnection", S_OK, 0},
    {"PQM-2105", "Channel Output", S_OK, 163830.0}, {"PQM-2106", "Channel Output", S_OK, 1638300.0},
    {"PQM-2107", "Channel Output", S_OK, 16383000.0}, {"PQM-2114", "Channel Output", S_OK, 16383.0},
    {"PQM-2115", "Channel Output", S_OK, 163830.0}, {"PQM-2116", "Channel Output", S_OK, 1638300.0},
};

TEST_F(Simulated, ModelByMemberTable) {
  for (const Expected& row : kTable) {
    zrix::ComPtr<IZrixOhmlane> driver = open(row.model);
    for (const Read& read : kReads) {
      // A row whose member matches no entry of kReads checks nothing, so a new row needs the name
      // exactly as written there.
      if (std::string(read.member) != row.member) continue;
      double value = -1;
      EXPECT_EQ(read.call(driver.get(), &value), row.result) << row.model << " " << row.member;
      if (row.result == S_OK) {
        EXPECT_EQ(value, row.value) << row.model << " " << row.member;
      } else {
        // takeError empties the error information, so it has to follow the failing call directly.
        // The text ends with the method, for example "get_OverVoltage." for "Channel OverVoltage".
        // Names without a branch fall through to get_BusConnection, so a further failing member
        // needs a branch of its own.
        EXPECT_EQ(takeError().description,
                  std::string("ZrixOhmlane: Instrument model does not support this feature: ") +
                      (std::string(row.member).find("BoardTemperature") != std::string::npos ? "get_BoardTemperature"
                       : std::string(row.member) == "Initiate"                                ? "Initiate"
                       : std::string(row.member) == "Channel OverVoltage"                     ? "get_OverVoltage"
                                                                                              : "get_BusConnection") +
                      ".")
            << row.model << " " << row.member;
      }
    }
    driver->Close();
  }
}

// Initialize in simulation contacts nothing and identifies the vendor and
// the DriverSetup model (or the default one).
TEST_F(Simulated, IdentityOfASimulatedSession) {
  for (const auto& [model, expected] :
       std::initializer_list<std::pair<const char*, const char*>>{{"", "tr3300-5500"}, {"PQM-2105", "PQM-2105"}}) {
    zrix::ComPtr<IZrixOhmlane> driver = open(model);
    zrix::ComPtr<IIviDriverIdentity> identity;
    ASSERT_EQ(driver->get_Identity(identity.put()), S_OK);
    // One BSTR serves both getters; the first string is freed before the second call overwrites
    // the pointer, or it would leak.
    BSTR text = nullptr;
    ASSERT_EQ(identity->get_InstrumentModel(&text), S_OK);
    EXPECT_EQ(zrix::utf8FromBstr(text), expected);
    SysFreeString(text);
    ASSERT_EQ(identity->get_InstrumentManufacturer(&text), S_OK);
    EXPECT_EQ(zrix::utf8FromBstr(text), "QTL Instruments Corporation");
    SysFreeString(text);
  }
}

TEST_F(Simulated, ChannelsByModelAndByName) {
  zrix::ComPtr<IZrixOhmlane> tr = open("");
  auto channels = part<IZrixOhmlaneChannels>(tr.get());
  LONG count = 0;
  EXPECT_EQ(channels->get_Count(&count), S_OK);
  EXPECT_EQ(count, 1);
  zrix::ComPtr<IZrixOhmlaneChannel> only;
  // A session with a single channel finds it by the empty name; with the four channels below, the
  // same name is an unknown selector.
  EXPECT_EQ(channels->get_Item(zrix::Bstr("").get(), only.put()), S_OK);

  zrix::ComPtr<IZrixOhmlane> pqm = open("PQM-2104");
  channels = part<IZrixOhmlaneChannels>(pqm.get());
  EXPECT_EQ(channels->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);
  zrix::ComPtr<IZrixOhmlaneChannel> item;
  EXPECT_EQ(channels->get_Item(zrix::Bstr("").get(), item.put()), kUnknownSelector);
  EXPECT_EQ(takeError().description, "ZrixOhmlane: Unknown physical repeated capability selector.");
  EXPECT_EQ(channels->get_Item(zrix::Bstr("  ch2 ").get(), item.put()), S_OK);
  // Compares addresses: lookups under two spellings must lead to the same channel object.
  EXPECT_EQ(item.get(), channel(pqm.get(), "CH2").get());
  BSTR name = nullptr;
  EXPECT_EQ(channels->get_Name(1, &name), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(name), "CH1");
  SysFreeString(name);
  // Indexes run from 1 to 4 on this model, so 0 and 5 are the nearest values outside.
  for (LONG index : {0, 5}) {
    EXPECT_EQ(channels->get_Name(index, &name), kInvalidValue);
    // Kept in a variable because a second takeError would find nothing.
    const std::string text = takeError().description;
    EXPECT_NE(text.find("Index"), std::string::npos) << text;
    EXPECT_NE(text.find("get_Name"), std::string::npos) << text;
  }
}

TEST_F(Simulated, StoredValuesPerChannelAndUnchecked) {
  zrix::ComPtr<IZrixOhmlane> driver = open("PQM-2104");
  auto second = channel(driver.get(), "CH2");
  auto first = channel(driver.get(), "CH1");
  // CH1 must still answer its initial 16383 afterwards, which shows that values are stored per
  // channel.
  EXPECT_EQ(second->put_Output(5.0), S_OK);
  double value = 0;
  EXPECT_EQ(second->get_Output(&value), S_OK);
  EXPECT_EQ(value, 5.0);
  EXPECT_EQ(first->get_Output(&value), S_OK);
  EXPECT_EQ(value, 16383.0);
  ZrixOhmlaneSwitchModeEnum mode{};
  EXPECT_EQ(first->get_SwitchMode(&mode), S_OK);
  EXPECT_EQ(mode, ZrixOhmlaneSwitchModeNone);
  // The enumerators run from 1000 to 1002; 7 is still accepted and read back, since simulation
  // does not check the range.
  EXPECT_EQ(first->put_SwitchMode(static_cast<ZrixOhmlaneSwitchModeEnum>(7)), S_OK);
  EXPECT_EQ(first->get_SwitchMode(&mode), S_OK);
  EXPECT_EQ(mode, 7);
  // Starts as VARIANT_TRUE so that the VARIANT_FALSE expected next must come from the getter.
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(first->get_BusConnection(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  // 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, so a getter that normalised flags
  // would fail here.
  EXPECT_EQ(first->put_BusConnection(1), S_OK);
  EXPECT_EQ(first->get_BusConnection(&flag), S_OK);
  EXPECT_EQ(flag, 1);  // stored as passed

  auto trigger = part<IZrixOhmlaneTrigger>(driver.get());
  EXPECT_EQ(trigger->put_OutputSource(ZrixOhmlaneOutputSourceAny), S_OK);
  ZrixOhmlaneOutputSourceEnum source{};
  EXPECT_EQ(trigger->get_OutputSource(&source), S_OK);
  EXPECT_EQ(source, ZrixOhmlaneOutputSourceAny);
  // A Reset while simulating forgets what was stored.
  zrix::ComPtr<IIviDriverUtility> utility;
  ASSERT_EQ(driver->get_Utility(utility.put()), S_OK);
  // Checked only if Reset reports success. CH2 held 5.0 until now, and the channel object taken
  // before the Reset must answer the initial value again.
  if (utility->Reset() == S_OK) {
    EXPECT_EQ(second->get_Output(&value), S_OK);
    EXPECT_EQ(value, 16383.0);
  }
}

TEST_F(Simulated, ImplementationAnswers) {
  zrix::ComPtr<IZrixOhmlane> driver = open("PQM-2105");
  auto platform = part<IZrixOhmlanePlatform>(driver.get());
  BSTR text = nullptr;
  EXPECT_EQ(platform->get_SerialNumber(&text), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(text), "simulated");
  SysFreeString(text);
  EXPECT_EQ(platform->get_InstrumentHardwareRevision(&text), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(text), "simulated");
  SysFreeString(text);
  // The directory does not exist, so S_OK shows that simulation answers without needing the file.
  EXPECT_EQ(platform->OpenLogFile(zrix::Bstr("/nonexistent/x").get(), zrix::Bstr("w").get()), S_OK);
  EXPECT_EQ(platform->CloseLogFile(), S_OK);

  auto selfTest = part<IZrixOhmlaneSelfTest>(driver.get());
  // 9 is none of the status values 0 to 5, so the 0 below must have been written by the call.
  LONG status = 9;
  BSTR message = SysAllocString(u"replaced");  // freed by the member (LeakSanitizer)
  EXPECT_EQ(selfTest->GetStatus(&status, &message), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(zrix::utf8FromBstr(message), "Selftest passed");
  SysFreeString(message);
  EXPECT_EQ(selfTest->get_Report(&text), S_OK);
  EXPECT_EQ(zrix::utf8FromBstr(text), "simulated");
  SysFreeString(text);

  for (const auto& [list, expected] : std::initializer_list<std::pair<const char*, LONG>>{{"K1,K2,K3", 3}, {"", 0}}) {
    // Two elements match neither expected count, so an array left in place would be noticed.
    SAFEARRAY* counts = SafeArrayCreateVector(VT_I4, 0, 2);  // replaced, and freed
    ASSERT_EQ(driver->GetOdometers(zrix::Bstr(list).get(), &counts), S_OK);
    // Three counts give the upper bound 2 and an empty array gives -1, hence the + 1 below. If the
    // bound were not written, -5 would give -4 and fail.
    LONG upper = -5;
    SafeArrayGetUBound(counts, 1, &upper);
    EXPECT_EQ(upper + 1, expected) << list;
    for (LONG i = 0; i <= upper; ++i) {
      int32_t value = -1;
      SafeArrayGetElement(counts, &i, &value);
      EXPECT_EQ(value, 0);
    }
    SafeArrayDestroy(counts);
  }
}

TEST_F(Simulated, EntryFailures) {
  zrix::ComPtr<IZrixOhmlane> fresh = create();
  // Before Initialize: the sub-object getters work, the members do not.
  zrix::ComPtr<IZrixOhmlaneChannels> channels;
  ASSERT_EQ(fresh->get_Channels(channels.put()), S_OK);
  // 77 has to survive, because a call refused for want of a session leaves its output alone.
  LONG count = 77;
  EXPECT_EQ(channels->get_Count(&count), kNotInitialized);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(takeError().description, "ZrixOhmlane: A connection to the instrument has not been established.");
  // The session is checked before the pointer: without a session, null gives this code and not
  // kNullPointer.
  EXPECT_EQ(channels->get_Count(nullptr), kNotInitialized);

  zrix::ComPtr<IZrixOhmlane> driver = open("");
  EXPECT_EQ(driver->get_OverTemperature(nullptr), kNullPointer);
  EXPECT_EQ(takeError().description,
            "ZrixOhmlane: Null pointer passed for method 'get_OverTemperature', parameter 'val'.");
  auto selfTest = part<IZrixOhmlaneSelfTest>(driver.get());
  LONG status = 0;
  EXPECT_EQ(selfTest->GetStatus(&status, nullptr), kNullPointer);
  EXPECT_NE(takeError().description.find("'Message'"), std::string::npos);

  // A call that succeeds leaves no error information behind.
  EXPECT_EQ(driver->get_OverTemperature(nullptr), kNullPointer);
  LONG mask = 0;
  // The failure just above left error information behind, so there is something for this success
  // to clear.
  EXPECT_EQ(driver->get_OverTemperature(&mask), S_OK);
  EXPECT_FALSE(takeError().present);
}

TEST_F(Simulated, ChannelHeldAcrossCloseStaysDetached) {
  zrix::ComPtr<IZrixOhmlane> driver = open("PQM-2104");
  auto held = channel(driver.get(), "CH1");
  ASSERT_EQ(driver->Close(), S_OK);
  double value = 1;
  // An old failure must not be read as this call's.
  SetErrorInfo(0, nullptr);
  // This call fails between the clearing and the held channel's call, so the check below sees what
  // the channel's own call leaves.
  ASSERT_EQ(driver->get_OverTemperature(nullptr), kNotInitialized);
  EXPECT_EQ(held->get_Output(&value), kNotInitialized);
  // The collection gives the same code with a text before Initialize; a detached channel gives the
  // code alone.
  EXPECT_FALSE(takeError().present);
  EXPECT_EQ(value, 1);
  // The new session has the same model and a CH1 of its own, but the held object belongs to the
  // closed session and is not attached again.
  ASSERT_EQ(driver->Initialize(zrix::Bstr("x").get(), VARIANT_FALSE, VARIANT_FALSE,
                               zrix::Bstr("Simulate=true, DriverSetup=Model=PQM-2104").get()),
            S_OK);
  EXPECT_EQ(held->get_Output(&value), kNotInitialized);
  // The driver may go first; the held channel still answers.
  driver = nullptr;
  EXPECT_EQ(held->get_Output(&value), kNotInitialized);
}

}  // namespace
