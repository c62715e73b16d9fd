// The 44 IVI inherent members of the driver object, each called in four
// states of a fresh driver: before Initialize, simulating, on emulated TRP
// modules, and after Close. Every call gives its code, its value (a put_
// member's value is the flag read back) and its error text.
#include <gtest/gtest.h>

#include "inherent_support.h"

namespace {

using namespace inherent_test;

using Call = std::function<Answer(IZrixOhmlane*)>;

// Holds one row for a member, with the call to make and the answer expected in four states, and
// runs the whole table against fresh drivers. The small factories below turn a member pointer into
// a Call that invokes it, reads the thread's error text and writes the out value as text, so that
// members of different shapes compare alike. driverIn() brings a new driver into the state, the
// row's call runs on it, and code, value and error are compared. A state's number is also its
// index into the names and the expected answers, and kStates is their count, so the order must
// stay the same in all three.
enum State { kBefore, kSimulated, kReal, kAfterClose, kStates };
const char* const kStateNames[] = {"before Initialize", "simulated", "real", "after Close"};

const std::string kNotInitializedText = "ZrixOhmlane: A connection to the instrument has not been established.";
// The answer of members that need a session, before Initialize and after Close. It copies the text
// above, which therefore has to be defined first.
const Answer kNotInit{static_cast<HRESULT>(0x8004701D), "", kNotInitializedText};
// The error text is empty, so a row expecting success also requires that the call left no error
// information behind.
Answer ok(std::string value = {}) { return {S_OK, std::move(value), ""}; }
// Takes an unsigned code so that a row can write 0x80047011 as it is, with the cast to HRESULT
// kept in one place.
Answer fails(uint32_t hr, std::string error) { return {static_cast<HRESULT>(hr), "", std::move(error)}; }

// On failure the out value still holds the marker a factory put there, such as -7; clearing it
// lets one kNotInit serve members of all shapes.
Answer settle(Answer a) {
  if (FAILED(a.hr)) a.value.clear();
  return a;
}

template <typename I>
Call method(HRESULT (I::*m)()) {
  // The interface pointer is a temporary that lives to the end of the whole expression, so it is
  // still held while the member runs and while answer() reads the error text.
  return [m](IZrixOhmlane* d) { return answer((as<I>(d).get()->*m)()); };
}

template <typename I>
Call text(HRESULT (I::*m)(BSTR*)) {
  return [m](IZrixOhmlane* d) {
    BSTR value = nullptr;
    const HRESULT hr = (as<I>(d).get()->*m)(&value);
    // The error text is read straight after the call, before the string is handled; take() then
    // frees it and shows a null one as "(null)", distinct from an empty one.
    Answer a = answer(hr);
    a.value = take(value);
    return settle(a);
  };
}

template <typename I>
Call number(HRESULT (I::*m)(LONG*)) {
  return [m](IZrixOhmlane* d) {
    // A marker the rows never expect, so a member that succeeds without writing its value fails
    // the comparison.
    LONG value = -7;
    const HRESULT hr = (as<I>(d).get()->*m)(&value);
    Answer a = answer(hr, std::to_string(value));
    return settle(a);
  };
}

Call flag(HRESULT (IIviDriverOperation::*m)(VARIANT_BOOL*)) {
  return [m](IZrixOhmlane* d) {
    // flagText() turns 7 into "bad", so a flag that was not written cannot pass for true or false.
    VARIANT_BOOL value = 7;
    const HRESULT hr = (as<IIviDriverOperation>(d).get()->*m)(&value);
    Answer a = answer(hr, flagText(value));
    return settle(a);
  };
}

// put_X(VARIANT_TRUE), then get_X.
Call putTrue(HRESULT (IIviDriverOperation::*put)(VARIANT_BOOL), HRESULT (IIviDriverOperation::*get)(VARIANT_BOOL*)) {
  return [put, get](IZrixOhmlane* d) {
    auto operation = as<IIviDriverOperation>(d);
    // Code and error text are those of the put alone, captured before the getter runs. For a
    // refused put settle() drops the value, so such a row compares only code and text.
    Answer a = answer((operation.get()->*put)(VARIANT_TRUE));
    VARIANT_BOOL value = 7;
    (operation.get()->*get)(&value);
    // Takes away what the getter may have left as error information, so that it cannot reach a
    // later answer.
    takeError();
    a.value = flagText(value);
    return settle(a);
  };
}

template <typename I>
Call ownPart(HRESULT (IIviDriver::*m)(I**)) {
  return [m](IZrixOhmlane* d) {
    zrix::ComPtr<I> part;
    const HRESULT hr = (as<IIviDriver>(d).get()->*m)(part.put());
    Answer a = answer(hr);
    if (part) {
      // Both sides are asked for the same interface, because pointers to different interfaces of
      // one object may differ. If no part came back the value stays empty and the row fails.
      a.value = as<IIviDriver>(part.get()).get() == as<IIviDriver>(d).get() ? "same object" : "other object";
    }
    return settle(a);
  };
}

Call twoValues(HRESULT (IIviDriverUtility::*m)(LONG*, BSTR*)) {
  return [m](IZrixOhmlane* d) {
    LONG code = -5;
    // The message goes in and out, so it starts as a real string that the member may replace;
    // take() frees whichever one is left. A simulated SelfTest gives "0|Selftest passed".
    BSTR message = SysAllocString(u"passed in");
    const HRESULT hr = (as<IIviDriverUtility>(d).get()->*m)(&code, &message);
    Answer a = answer(hr, std::to_string(code) + "|" + take(message));
    return settle(a);
  };
}

using O = IIviDriverOperation;
using DI = IIviDriverIdentity;
using CI = IIviComponentIdentity;
using U = IIviDriverUtility;

const std::string kModels = "tr3300-5500, PQM-2104, PQM-2105, PQM-2106, PQM-2107, PQM-2114, PQM-2115, PQM-2116";
const std::string kDescription =
    "Software driver to interface with QTL Instruments Ohmlane instruments [Compiled for 64-bit.]";
const std::string kVendor = "QTL Instruments Corporation";
const std::string kAlreadyText = "ZrixOhmlane: The driver is already initialized.";

// expected is indexed by State: before Initialize, simulated, real, after Close.
struct Row {
  const char* member;
  Call call;
  Answer expected[kStates];
};

class InherentTable : public ServerTest {
 protected:
  // One set of emulated modules serves the whole table; the real sessions connect to it one after
  // another.
  instrument_test::TrpModules modules{{3, 5}};

  // Returns an open session for kSimulated and kReal and a closed one otherwise. kAfterClose goes
  // through a simulated session, so only kReal uses the emulated modules.
  zrix::ComPtr<IZrixOhmlane> driverIn(State state) {
    zrix::ComPtr<IZrixOhmlane> driver = create();
    if (state == kBefore) return driver;
    const bool real = state == kReal;
    EXPECT_EQ(initialize(driver.get(), real ? modules.resource() : kSimulatedResource, real ? "" : "Simulate=true"),
              S_OK)
        << takeError().description;
    if (state == kAfterClose) {
      EXPECT_EQ(driver->Close(), S_OK);
    }
    // Clears what the preparation left behind, so that the answer of the row shows its own call
    // only.
    takeError();
    return driver;
  }

  std::vector<Row> rows() {
    // The resource of the emulated modules is asked for at run time, which is why the table is
    // built by a function and is not a constant.
    const std::string resource = modules.resource();
    // Asks for simulation in every state, even on the real session, where it is refused because
    // the driver is already initialized. Before Initialize and after Close it succeeds and leaves
    // a session open.
    const Call initializeCall = [](IZrixOhmlane* d) {
      return answer(initialize(d, kSimulatedResource, "Simulate=true"));
    };
    const Answer already = fails(0x80047061, kAlreadyText);
    // The wording used when a simulated session refuses a method: the bare name in quotes.
    auto method9 = [](const std::string& name) {
      return fails(0x80047011, "ZrixOhmlane: Does not support this class-compliant feature: method '" + name + "'.");
    };
    // The instrument layer's refusal, with its own wording.
    auto lockAnswer = [](const std::string& name) {
      return fails(0x80047011,
                   "ZrixOhmlane: Does not support this class-compliant feature: method ImpZrixInherentCapabilityUtility::" +
                       name + ".");
    };
    // The middle two answers differ where simulation and instrument do: ClearInterchangeWarnings
    // fails only in simulation, put_RecordCoercions only on the modules, and SelfTest succeeds on
    // both with differently spelt messages.
    return {
        // IIviDriver
        {"Initialize", initializeCall, {ok(), already, already, ok()}},
        {"Close", method<IIviDriver>(&IIviDriver::Close), {kNotInit, ok(), ok(), kNotInit}},
        {"get_DriverOperation", ownPart<O>(&IIviDriver::get_DriverOperation),
         {ok("same object"), ok("same object"), ok("same object"), ok("same object")}},
        {"get_Identity", ownPart<DI>(&IIviDriver::get_Identity),
         {ok("same object"), ok("same object"), ok("same object"), ok("same object")}},
        {"get_Utility", ownPart<U>(&IIviDriver::get_Utility),
         {ok("same object"), ok("same object"), ok("same object"), ok("same object")}},
        {"get_Initialized",
         [](IZrixOhmlane* d) {
           // Starts as neither flag value, as in flag(). settle() is not needed because the member
           // succeeds in all four states.
           VARIANT_BOOL value = 7;
           const HRESULT hr = as<IIviDriver>(d)->get_Initialized(&value);
           return answer(hr, flagText(value));
         },
         {ok("false"), ok("true"), ok("true"), ok("false")}},
        // IIviDriverOperation: methods and texts
        {"InvalidateAllAttributes", method<O>(&O::InvalidateAllAttributes), {kNotInit, ok(), ok(), kNotInit}},
        {"ClearInterchangeWarnings", method<O>(&O::ClearInterchangeWarnings),
         {kNotInit, method9("ClearInterchangeWarnings"), ok(), kNotInit}},
        {"GetNextInterchangeWarning", text<O>(&O::GetNextInterchangeWarning),
         {kNotInit, method9("GetNextInterchangeWarning"), ok(""), kNotInit}},
        {"ResetInterchangeCheck", method<O>(&O::ResetInterchangeCheck), {kNotInit, ok(), ok(), kNotInit}},
        {"GetNextCoercionRecord", text<O>(&O::GetNextCoercionRecord), {kNotInit, ok(""), ok(""), kNotInit}},
        {"get_LogicalName", text<O>(&O::get_LogicalName), {kNotInit, ok(""), ok(""), kNotInit}},
        {"get_IoResourceDescriptor", text<O>(&O::get_IoResourceDescriptor),
         {kNotInit, ok(kSimulatedResource), ok(resource), kNotInit}},
        {"get_DriverSetup", text<O>(&O::get_DriverSetup), {kNotInit, ok(""), ok(""), kNotInit}},
        // IIviDriverOperation: the six flags (IVI defaults)
        {"get_Cache", flag(&O::get_Cache), {kNotInit, ok("true"), ok("true"), kNotInit}},
        {"put_Cache", putTrue(&O::put_Cache, &O::get_Cache), {kNotInit, ok("true"), ok("true"), kNotInit}},
        {"get_InterchangeCheck", flag(&O::get_InterchangeCheck), {kNotInit, ok("false"), ok("false"), kNotInit}},
        {"put_InterchangeCheck", putTrue(&O::put_InterchangeCheck, &O::get_InterchangeCheck),
         {kNotInit,
          fails(0x80047013,
                "ZrixOhmlane: Does not support this class-compliant feature: Enumeration value 'VARIANT_TRUE' passed "
                "as the value for parameter 'val' in method 'put_InterchangeCheck'."),
          fails(0x80047010, "ZrixOhmlane: Invalid value (true) for method InterchangeCheck, parameter val."), kNotInit}},
        {"get_QueryInstrumentStatus", flag(&O::get_QueryInstrumentStatus),
         {kNotInit, ok("false"), ok("false"), kNotInit}},
        {"put_QueryInstrumentStatus", putTrue(&O::put_QueryInstrumentStatus, &O::get_QueryInstrumentStatus),
         {kNotInit, ok("true"), ok("true"), kNotInit}},
        {"get_RangeCheck", flag(&O::get_RangeCheck), {kNotInit, ok("true"), ok("true"), kNotInit}},
        {"put_RangeCheck", putTrue(&O::put_RangeCheck, &O::get_RangeCheck),
         {kNotInit, ok("true"), ok("true"), kNotInit}},
        {"get_RecordCoercions", flag(&O::get_RecordCoercions), {kNotInit, ok("false"), ok("false"), kNotInit}},
        {"put_RecordCoercions", putTrue(&O::put_RecordCoercions, &O::get_RecordCoercions),
         {kNotInit, ok("true"),
          fails(0x80047010, "ZrixOhmlane: Invalid value (true) for method RecordCoercions, parameter val."), kNotInit}},
        {"get_Simulate", flag(&O::get_Simulate), {kNotInit, ok("true"), ok("false"), kNotInit}},
        {"put_Simulate", putTrue(&O::put_Simulate, &O::get_Simulate), {kNotInit, ok("true"), ok("true"), kNotInit}},
        // IIviComponentIdentity
        {"get_Description", text<CI>(&CI::get_Description),
         {ok(kDescription), ok(kDescription), ok(kDescription), ok(kDescription)}},
        {"get_Revision", text<CI>(&CI::get_Revision), {ok("4.3.0.0"), ok("4.3.0.0"), ok("4.3.0.0"), ok("4.3.0.0")}},
        {"get_Vendor", text<CI>(&CI::get_Vendor), {ok(kVendor), ok(kVendor), ok(kVendor), ok(kVendor)}},
        // IIviDriverIdentity
        {"get_InstrumentManufacturer", text<DI>(&DI::get_InstrumentManufacturer),
         {kNotInit, ok(kVendor), ok(kVendor), kNotInit}},
        {"get_InstrumentModel", text<DI>(&DI::get_InstrumentModel),
         {kNotInit, ok("tr3300-5500"), ok("tr3300-5500"), kNotInit}},
        {"get_InstrumentFirmwareRevision", text<DI>(&DI::get_InstrumentFirmwareRevision),
         {kNotInit, ok("0.0"), ok(R"({"3": "3.4.2", "5": "3.4.2"})"), kNotInit}},
        {"get_Identifier", text<DI>(&DI::get_Identifier),
         {ok("ZrixOhmlane"), ok("ZrixOhmlane"), ok("ZrixOhmlane"), ok("ZrixOhmlane")}},
        {"get_SupportedInstrumentModels", text<DI>(&DI::get_SupportedInstrumentModels),
         {ok(kModels), ok(kModels), ok(kModels), ok(kModels)}},
        {"get_SpecificationMajorVersion", number<DI>(&DI::get_SpecificationMajorVersion),
         {ok("0"), ok("0"), ok("0"), ok("0")}},
        {"get_SpecificationMinorVersion", number<DI>(&DI::get_SpecificationMinorVersion),
         {ok("0"), ok("0"), ok("0"), ok("0")}},
        {"get_GroupCapabilities", text<DI>(&DI::get_GroupCapabilities), {kNotInit, ok(""), ok(""), kNotInit}},
        // IIviDriverUtility
        {"Reset", method<U>(&U::Reset), {kNotInit, ok(), ok(), kNotInit}},
        {"ResetWithDefaults", method<U>(&U::ResetWithDefaults), {kNotInit, ok(), ok(), kNotInit}},
        {"Disable", method<U>(&U::Disable), {kNotInit, ok(), ok(), kNotInit}},
        {"SelfTest", twoValues(&U::SelfTest), {kNotInit, ok("0|Selftest passed"), ok("0|Self-test passed"), kNotInit}},
        {"ErrorQuery", twoValues(&U::ErrorQuery), {kNotInit, ok("0|No error."), ok("0|Success"), kNotInit}},
        {"LockObject", method<U>(&U::LockObject), {kNotInit, method9("LockObject"), lockAnswer("LockObject"), kNotInit}},
        {"UnlockObject", method<U>(&U::UnlockObject),
         {kNotInit, method9("UnlockObject"), lockAnswer("UnlockObject"), kNotInit}},
    };
  }
};

TEST_F(InherentTable, EveryMemberInEveryState) {
  const std::vector<Row> table = rows();
  // Catches a row lost or added by mistake: 6 of IIviDriver, 20 of the operation interface, 3 and
  // 8 of the two identity interfaces and 7 of the utility make 44.
  ASSERT_EQ(table.size(), 44u);
  for (const Row& row : table) {
    for (int state = 0; state < kStates; ++state) {
      SCOPED_TRACE(std::string(row.member) + ", " + kStateNames[state]);
      // A new driver for each pair of row and state, 44 * 4 = 176 in all, because members such as
      // Close or put_Simulate change the object they are called on.
      zrix::ComPtr<IZrixOhmlane> driver = driverIn(static_cast<State>(state));
      const Answer got = row.call(driver.get());
      const Answer& want = row.expected[state];
      // Compared as text so that a mismatch prints codes like 0x80047011 and not negative decimal
      // numbers.
      EXPECT_EQ(hex(got.hr), hex(want.hr));
      EXPECT_EQ(got.value, want.value);
      EXPECT_EQ(got.error, want.error);
      // The state alone does not tell whether a session is open now: the Initialize row opens one
      // before Initialize, and the Close row ends one. So the driver is asked, and closed only if
      // needed.
      VARIANT_BOOL open = VARIANT_FALSE;
      driver->get_Initialized(&open);
      if (open == VARIANT_TRUE) {
        EXPECT_EQ(driver->Close(), S_OK);
      }
    }
  }
}

}  // namespace
