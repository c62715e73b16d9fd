// The inherent members' edge cases: the two copies of the flags on a real
// session and while simulating, switching Simulate, simulated values
// falling back to their defaults, the [in, out] values of SelfTest and
// ErrorQuery, null pointers, and a real session switched into simulation
// that is closed for real.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "inherent_support.h"

namespace {

using namespace inherent_test;

// Drives the inherent members through sequences in which the session's state decides the answer.
// The fixture opens drivers in simulation or on emulated TRP modules, and the tests then change
// flags, switch simulation, drop values or pass null pointers and read the result back through the
// same interfaces. The codes below tell apart the reasons for a refusal. Error texts belong to the
// thread, so takeError() has to follow the failing call before another member is called.
constexpr HRESULT kNullPointer = static_cast<HRESULT>(0x80047058u);
constexpr HRESULT kNotInitialized = static_cast<HRESULT>(0x8004701Du);
// A real session refuses InterchangeCheck with this code and a simulated one with
// kEnumNotSupported, so the code shows which side answered.
constexpr HRESULT kInvalidValue = static_cast<HRESULT>(0x80047010u);
constexpr HRESULT kEnumNotSupported = static_cast<HRESULT>(0x80047013u);
constexpr HRESULT kSimulationFixed = static_cast<HRESULT>(0x80047062u);
constexpr HRESULT kNotSupported = static_cast<HRESULT>(0x80047011u);

// The helpers return values and therefore check with EXPECT: the ASSERT macros need a void
// function. A failed step is reported and the test goes on.
class Inherent : public ServerTest {
 protected:
  // The extra options are appended as they stand, so they start with their own comma, as in ",
  // Cache=false".
  zrix::ComPtr<IZrixOhmlane> simulated(const std::string& extra = "") {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    EXPECT_EQ(initialize(driver.get(), kSimulatedResource, "Simulate=true" + extra), S_OK) << takeError().description;
    return driver;
  }
  zrix::ComPtr<IZrixOhmlane> real() {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    EXPECT_EQ(initialize(driver.get(), modules.resource(), ""), S_OK) << takeError().description;
    return driver;
  }
  static VARIANT_BOOL flag(IIviDriverOperation* operation, HRESULT (IIviDriverOperation::*get)(VARIANT_BOOL*)) {
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that succeeds without
    // writing its value is noticed.
    VARIANT_BOOL value = 7;
    EXPECT_EQ((operation->*get)(&value), S_OK);
    return value;
  }
  // The collection is released on return; the channel lives on through its own reference.
  static zrix::ComPtr<IZrixOhmlaneChannel> firstChannel(IZrixOhmlane* driver) {
    zrix::ComPtr<IZrixOhmlaneChannels> channels;
    EXPECT_EQ(driver->get_Channels(channels.put()), S_OK);
    zrix::ComPtr<IZrixOhmlaneChannel> channel;
    EXPECT_EQ(channels->get_Item(zrix::Bstr("CH1").get(), channel.put()), S_OK);
    return channel;
  }
  static double output(IZrixOhmlaneChannel* channel) {
    double value = -1;
    EXPECT_EQ(channel->get_Output(&value), S_OK);
    return value;
  }

  // A member of the fixture outlives the local variables of a test body, so the drivers are
  // released while the emulator still exists.
  instrument_test::TrpModules modules{{3, 5}};
};

TEST_F(Inherent, FlagsOnARealSessionAndWhileSimulating) {
  using O = IIviDriverOperation;
  auto realDriver = real();
  auto onReal = as<O>(realDriver.get());
  // RecordCoercions and InterchangeCheck: refused by the instrument layer,
  // and the node is not written.
  EXPECT_EQ(onReal->put_RecordCoercions(VARIANT_TRUE), kInvalidValue);
  EXPECT_EQ(flag(onReal.get(), &O::get_RecordCoercions), VARIANT_FALSE);
  EXPECT_EQ(onReal->put_InterchangeCheck(VARIANT_TRUE), kInvalidValue);
  // Only turning the check on is refused; writing the value it already has succeeds.
  EXPECT_EQ(onReal->put_InterchangeCheck(VARIANT_FALSE), S_OK);
  EXPECT_EQ(flag(onReal.get(), &O::get_InterchangeCheck), VARIANT_FALSE);
  // QueryInstrumentStatus lives in the instrument layer alone.
  EXPECT_EQ(onReal->put_QueryInstrumentStatus(VARIANT_TRUE), S_OK);
  EXPECT_EQ(flag(onReal.get(), &O::get_QueryInstrumentStatus), VARIANT_TRUE);
  // Any nonzero VARIANT_BOOL is true.
  EXPECT_EQ(onReal->put_RangeCheck(VARIANT_FALSE), S_OK);
  EXPECT_EQ(flag(onReal.get(), &O::get_RangeCheck), VARIANT_FALSE);
  // 1 is not VARIANT_TRUE, which is -1, yet the flag reads back as exactly VARIANT_TRUE: the
  // passed number itself is not kept.
  EXPECT_EQ(onReal->put_RangeCheck(1), S_OK);
  EXPECT_EQ(flag(onReal.get(), &O::get_RangeCheck), VARIANT_TRUE);
  EXPECT_EQ(realDriver->Close(), S_OK);

  auto simDriver = simulated();
  auto onSim = as<O>(simDriver.get());
  // The same call that the real session refused is accepted here and reads back.
  EXPECT_EQ(onSim->put_RecordCoercions(VARIANT_TRUE), S_OK);
  EXPECT_EQ(flag(onSim.get(), &O::get_RecordCoercions), VARIANT_TRUE);
  EXPECT_EQ(onSim->put_InterchangeCheck(VARIANT_TRUE), kEnumNotSupported);
  EXPECT_EQ(onSim->put_InterchangeCheck(VARIANT_FALSE), S_OK);
  BSTR warning = nullptr;
  EXPECT_EQ(onSim->GetNextInterchangeWarning(&warning), kNotSupported);
  EXPECT_EQ(warning, nullptr);
  BSTR record = nullptr;
  EXPECT_EQ(onSim->GetNextCoercionRecord(&record), S_OK);
  // An empty string, not a null one, which take() would show as "(null)".
  EXPECT_EQ(take(record), "");
}

TEST_F(Inherent, SimulateTrueAtInitializeCannotBeLeft) {
  auto driver = simulated();
  auto operation = as<IIviDriverOperation>(driver.get());
  EXPECT_EQ(operation->put_Simulate(VARIANT_FALSE), kSimulationFixed);
  EXPECT_EQ(takeError().description, "ZrixOhmlane: The simulation state cannot be changed.");
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_Simulate), VARIANT_TRUE);
  // Writing the state the session is already in is no change, so it succeeds even though leaving
  // simulation is refused.
  EXPECT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK);
}

// A real session switched into simulation answers from the node, leaves it
// again with both copies of the flag in step, and is closed for real: the
// emulator sees its connection go, and the object initialises again.
TEST_F(Inherent, RealSessionSwitchedIntoSimulationIsClosedForReal) {
  auto driver = real();
  auto operation = as<IIviDriverOperation>(driver.get());
  ASSERT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK);
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_Simulate), VARIANT_TRUE);
  auto identity = as<IIviDriverIdentity>(driver.get());
  BSTR firmware = nullptr;
  EXPECT_EQ(identity->get_InstrumentFirmwareRevision(&firmware), S_OK);
  // The revision used in simulation; a session on the modules gives a text that lists a revision
  // per module.
  EXPECT_EQ(take(firmware), "0.0");
  // Back to the instrument, which agrees.
  ASSERT_EQ(operation->put_Simulate(VARIANT_FALSE), S_OK);
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_Simulate), VARIANT_FALSE);
  // Simulation is switched on again so that Close runs while the flag is set, although the
  // connection below it is real.
  ASSERT_EQ(operation->put_Simulate(VARIANT_TRUE), S_OK);

  const uint64_t accepted = modules.server.stats().acceptedConnections;
  EXPECT_GE(accepted, 1u);
  EXPECT_GE(modules.server.stats().openConnections, 1u);
  ASSERT_EQ(driver->Close(), S_OK);
  // The emulator may notice the closed connection a little later than Close returns, so the test
  // polls for up to 200 * 5 ms, about one second.
  for (int i = 0; i < 200 && modules.server.stats().openConnections != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(modules.server.stats().openConnections, 0u);

  ASSERT_EQ(initialize(driver.get(), modules.resource(), ""), S_OK) << takeError().description;
  // The flag set before Close does not carry over: without options the new session is real. The
  // interface pointer stays usable because it is the same object.
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_Simulate), VARIANT_FALSE);
  LONG code = -1;
  BSTR message = nullptr;
  EXPECT_EQ(as<IIviDriverUtility>(driver.get())->ErrorQuery(&code, &message), S_OK);
  // "Success" is the text of a real session, where simulation says "No error."; with the higher
  // connection count below it shows that the instrument was reached again.
  EXPECT_EQ(take(message), "Success");
  EXPECT_GT(modules.server.stats().acceptedConnections, accepted);
  EXPECT_EQ(driver->Close(), S_OK);
}

// While simulating, every way of dropping the simulated values makes a
// channel's Output read back its default.
TEST_F(Inherent, SimulatedValuesFallBackToTheirDefaults) {
  // The names label a failure through SCOPED_TRACE. Turning the cache off counts as a drop just as
  // the resets do.
  const std::pair<const char*, std::function<HRESULT(IZrixOhmlane*)>> drops[] = {
      {"put_Cache false", [](IZrixOhmlane* d) { return as<IIviDriverOperation>(d)->put_Cache(VARIANT_FALSE); }},
      {"InvalidateAllAttributes", [](IZrixOhmlane* d) { return as<IIviDriverOperation>(d)->InvalidateAllAttributes(); }},
      {"Reset", [](IZrixOhmlane* d) { return as<IIviDriverUtility>(d)->Reset(); }},
      {"ResetWithDefaults", [](IZrixOhmlane* d) { return as<IIviDriverUtility>(d)->ResetWithDefaults(); }},
  };
  for (const auto& [name, drop] : drops) {
    SCOPED_TRACE(name);
    auto driver = simulated();
    auto channel = firstChannel(driver.get());
    // The default is read from a fresh driver and not written down here, so the test holds
    // whatever its value is.
    const double fallback = output(channel.get());
    ASSERT_EQ(channel->put_Output(fallback + 1000.0), S_OK);
    // Proves that the new value was held; without it, an Output that ignored the write would pass
    // the check after the drop.
    ASSERT_EQ(output(channel.get()), fallback + 1000.0);
    EXPECT_EQ(drop(driver.get()), S_OK);
    EXPECT_EQ(output(channel.get()), fallback);
    EXPECT_EQ(driver->Close(), S_OK);
  }
}

TEST_F(Inherent, ResetWithDefaultsRestoresTheFlagsOfInitialize) {
  // Both flags are true when no option names them, so false can come back only from the options
  // given here.
  auto driver = simulated(", Cache=false, RangeCheck=false");
  auto operation = as<IIviDriverOperation>(driver.get());
  ASSERT_EQ(operation->put_Cache(VARIANT_TRUE), S_OK);
  ASSERT_EQ(operation->put_RangeCheck(VARIANT_TRUE), S_OK);
  ASSERT_EQ(operation->put_RecordCoercions(VARIANT_TRUE), S_OK);
  ASSERT_EQ(as<IIviDriverUtility>(driver.get())->ResetWithDefaults(), S_OK);
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_Cache), VARIANT_FALSE);
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_RangeCheck), VARIANT_FALSE);
  // No option named this flag, so it returns to its plain default, while Simulate stays as
  // Initialize set it.
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_RecordCoercions), VARIANT_FALSE);
  EXPECT_EQ(flag(operation.get(), &IIviDriverOperation::get_Simulate), VARIANT_TRUE);
}

TEST_F(Inherent, InstrumentModelWhileSimulating) {
  // Without a model in DriverSetup the simulated driver reports tr3300-5500; with one it reports
  // the model named there.
  const std::pair<const char*, const char*> cases[] = {{"", "tr3300-5500"},
                                                       {", DriverSetup=Model=PQM-2105", "PQM-2105"}};
  for (const auto& [extra, model] : cases) {
    auto driver = simulated(extra);
    BSTR text = nullptr;
    EXPECT_EQ(as<IIviDriverIdentity>(driver.get())->get_InstrumentModel(&text), S_OK);
    EXPECT_EQ(take(text), model);
  }
}

// SelfTest and ErrorQuery: the null tests in parameter order, the values
// kept as passed when the member fails, the passed text replaced (and
// freed) when it succeeds.
TEST_F(Inherent, TwoValueMembers) {
  // first and second are the parameter names as the error text spells them, and passed is the
  // message of a simulated session.
  struct Case {
    const char* member;
    HRESULT (IIviDriverUtility::*call)(LONG*, BSTR*);
    const char* first;
    const char* second;
    const char* passed;
  };
  const Case cases[] = {{"SelfTest", &IIviDriverUtility::SelfTest, "TestResult", "TestMessage", "Selftest passed"},
                        {"ErrorQuery", &IIviDriverUtility::ErrorQuery, "ErrorCode", "ErrorMessage", "No error."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto driver = create();
    auto utility = as<IIviDriverUtility>(driver.get());
    LONG code = 77;
    BSTR message = SysAllocString(u"kept");
    // No session yet: the call fails before it touches either value, so 77 and "kept" survive.
    EXPECT_EQ((utility.get()->*c.call)(&code, &message), kNotInitialized);
    EXPECT_EQ(code, 77);
    EXPECT_EQ(zrix::utf8FromBstr(message), "kept");
    ASSERT_EQ(initialize(driver.get(), kSimulatedResource, "Simulate=true"), S_OK);
    const std::string prefix = std::string("ZrixOhmlane: Null pointer passed for method '") + c.member + "', parameter '";
    // Both pointers are null but the text names only the first, which fixes the order of the
    // tests.
    EXPECT_EQ((utility.get()->*c.call)(nullptr, nullptr), kNullPointer);
    EXPECT_EQ(takeError().description, prefix + c.first + "'.");
    // The first pointer is good here, yet code stays 77: nothing is written until both pointers
    // have been tested.
    EXPECT_EQ((utility.get()->*c.call)(&code, nullptr), kNullPointer);
    EXPECT_EQ(takeError().description, prefix + c.second + "'.");
    EXPECT_EQ(code, 77);
    // The member takes over the "kept" string and puts its own in the same variable, which take()
    // then frees.
    EXPECT_EQ((utility.get()->*c.call)(&code, &message), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(take(message), c.passed);
  }
}

TEST_F(Inherent, NullOutPointersNameTheMember) {
  auto driver = create();
  EXPECT_EQ(as<IIviDriver>(driver.get())->get_Identity(nullptr), kNullPointer);
  EXPECT_EQ(takeError().description, "ZrixOhmlane: Null pointer passed for method 'get_Identity', parameter 'val'.");
  EXPECT_EQ(as<IIviDriverIdentity>(driver.get())->get_Description(nullptr), kNullPointer);
  EXPECT_EQ(takeError().description, "ZrixOhmlane: Null pointer passed for method 'get_Description', parameter 'val'.");
  // Members that need a session test it first.
  EXPECT_EQ(as<IIviDriverOperation>(driver.get())->get_Cache(nullptr), kNotInitialized);
  EXPECT_EQ(as<IIviDriverIdentity>(driver.get())->get_GroupCapabilities(nullptr), kNotInitialized);
}

}  // namespace
