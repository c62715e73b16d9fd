// The option string of Initialize on the test driver: every example and
// edge case with its result, error text and flags, the order in which pairs
// are applied, the option tables, and the DriverSetup keys.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_driver.h"

namespace {

using framework_test::NewDriver;
using framework_test::TakeErrorInfo;

struct Flags {
  bool cache, interchangeCheck, queryInstrumentStatus, rangeCheck, recordCoercions, simulate;
  bool operator==(const Flags&) const = default;
};

Flags flagsOf(CDriver& driver) {
  return {driver.GetCache(),      driver.GetInterchangeCheck(),   driver.GetQueryInstrumentStatus(),
          driver.GetRangeCheck(), driver.GetRecordCoercions(),    driver.GetSimulate()};
}

// Every case starts from Cache and RangeCheck true, the rest false.
constexpr Flags kDefaults{true, false, false, true, false, false};

struct OptionCase {
  std::string options;
  HRESULT result;
  std::string description;  // of the error information; empty: none
  Flags flags;
};

TEST(OptionString, ExamplesAndEdgeCases) {
  const std::vector<OptionCase> cases = {
      {"", S_OK, "", kDefaults},
      {"Simulate=true", S_OK, "", {true, false, false, true, false, true}},
      {" Simulate = true ,Cache=False", S_OK, "", {false, false, false, true, false, true}},
      {"QueryInstrStatus=VI_TRUE, RangeCheck=0, RecordCoercions=1, InterchangeCheck=true", S_OK, "",
       {true, true, true, false, true, false}},
      // RangeCheck (bin 3) is applied before Simulate (bin 15).
      {"Simulate=maybe, RangeCheck=perhaps", static_cast<HRESULT>(0x8004704C),
       "ZrixOhmlane: The 'perhaps' value in the option string is unknown.", kDefaults},
      // Both in bin 15: the later name, Simulate, comes first.
      {"Cache=maybe, Simulate=perhaps", static_cast<HRESULT>(0x8004704C),
       "ZrixOhmlane: The 'perhaps' value in the option string is unknown.", kDefaults},
      // Cache, added later to the same bin, fails before Simulate is applied.
      {"Simulate=true, Cache=maybe", static_cast<HRESULT>(0x8004704C),
       "ZrixOhmlane: The 'maybe' value in the option string is unknown.", kDefaults},
      {"RangeCheck=false, Cache=maybe", static_cast<HRESULT>(0x8004704C),
       "ZrixOhmlane: The 'maybe' value in the option string is unknown.", {true, false, false, false, false, false}},
      // "cache" (bin 13) before "Cache" (bin 15): Cache ends true.
      {"Cache=false, cache=true", S_OK, "", {false, false, false, true, false, false}},
      {"Cache=true, cache=false", S_OK, "", kDefaults},
      {"Simulate=true, Simulate=false", S_OK, "", kDefaults},
      {"DriverSetup=Model=PQM-2105, Simulate=true", S_OK, "", kDefaults},
      {"Cache = , Simulate=true", static_cast<HRESULT>(0x80047010),
       "ZrixOhmlane: Invalid value '0' for method 'ProcessInitOption', parameter 'strValueIn'.",
       {true, false, false, true, false, true}},
      {" = true", static_cast<HRESULT>(0x80047010),
       "ZrixOhmlane: Invalid value '0' for method 'ProcessInitOption', parameter 'strNameIn'.", kDefaults},
      {"no equals sign at all", S_OK, "", kDefaults},
      {"Unknown=whatever, Simulate=1", S_OK, "", {true, false, false, true, false, true}},
      // A failing DriverSetup part applies no option pair.
      {"Simulate=true, DriverSetup=Trace=sometimes", static_cast<HRESULT>(0x8004704C),
       "ZrixOhmlane: The 'sometimes' value in the option string is unknown.", kDefaults},
  };
  for (const OptionCase& c : cases) {
    auto driver = NewDriver();
    TakeErrorInfo();
    EXPECT_EQ(driver->LoadConfiguration("TCPIP::127.0.0.1::INSTR", c.options), c.result) << c.options;
    EXPECT_EQ(TakeErrorInfo().description, c.description) << c.options;
    EXPECT_EQ(flagsOf(*driver.get()), c.flags) << c.options;
  }
}

TEST(OptionString, TablesRememberEveryPairLowerCased) {
  auto driver = NewDriver();
  ASSERT_EQ(driver->ProcessOptionString(" Simulate = true , MyOption = Some Value ,DriverSetup= Model=PQM-2105, "
                                        "Slots = 3 , Simulate=1"),
            S_OK);
  EXPECT_EQ(driver->GetInitOption("SIMULATE"), "true");
  EXPECT_EQ(driver->GetInitOption("myoption"), "Some Value");
  EXPECT_EQ(driver->GetInitOption("model"), "");
  EXPECT_EQ(driver->GetDriverSetupOption("Model"), "PQM-2105");
  EXPECT_EQ(driver->GetDriverSetupOption("slots"), "3");
  EXPECT_EQ(driver->GetDriverSetupOption("simulate"), "1");
  EXPECT_EQ(driver->GetDriverSetupOption("absent"), "");
  EXPECT_EQ(driver->DriverSetup(), " Model=PQM-2105, Slots = 3 , Simulate=1");
  EXPECT_EQ(driver->InstrumentModelField(), "PQM-2105");

  ASSERT_EQ(driver->ProcessOptionString("DriverSetup=NumPhases:3"), S_OK);
  EXPECT_EQ(driver->DriverSetup(), "NumPhases:3");
  EXPECT_EQ(driver->GetDriverSetupOption("numphases"), "3");
  EXPECT_EQ(driver->GetInitOption("myoption"), "");

  ASSERT_EQ(driver->ProcessOptionString("Cache=false"), S_OK);
  EXPECT_EQ(driver->DriverSetup(), "");
  // The DriverSetup table is only replaced by a DriverSetup part.
  EXPECT_EQ(driver->GetDriverSetupOption("numphases"), "3");
}

TEST(DriverSetup, TraceKeys) {
  auto driver = NewDriver();
  CTraceFile& trace = *driver->GetTrace();
  ASSERT_EQ(driver->ProcessDriverSetup("Trace=true, TraceName=calls.xml, TraceTransform=mine.xslt, "
                                       "TraceSizeMax=2048, TraceArray=VI_TRUE, TraceArraySizeMax= 12x, "
                                       "TraceSaveInterval=-3"),
            S_OK);
  EXPECT_TRUE(trace.Trace);
  EXPECT_EQ(trace.TraceName, "calls.xml");
  EXPECT_EQ(trace.TraceTransform, "mine.xslt");
  EXPECT_EQ(trace.TraceSizeMax, 2048);
  EXPECT_TRUE(trace.TraceArray);
  EXPECT_EQ(trace.TraceArraySizeMax, 12);
  EXPECT_EQ(trace.TraceSaveInterval, -3);
  EXPECT_EQ(driver->GetDriverSetupOption("tracename"), "calls.xml");

  ASSERT_EQ(driver->ProcessDriverSetup("TraceSizeMax=abc, TraceSaveInterval=99999999999"), S_OK);
  EXPECT_EQ(trace.TraceSizeMax, 0);
  EXPECT_EQ(trace.TraceSaveInterval, std::numeric_limits<int32_t>::max());

  // Trace=false while the file is closed (an earlier session ended) just
  // switches tracing off; while recording it also closes the file.
  EXPECT_EQ(driver->ProcessDriverSetup("Trace=false"), S_OK);
  EXPECT_FALSE(trace.Trace);
  trace.Trace = true;
  trace.State = TraceState::Recording;
  EXPECT_EQ(driver->ProcessDriverSetup("Trace=0"), S_OK);
  EXPECT_FALSE(trace.Trace);
  EXPECT_EQ(trace.State, TraceState::Closed);

  TakeErrorInfo();
  EXPECT_EQ(driver->ProcessDriverSetup("TraceArray=often"), static_cast<HRESULT>(0x8004704C));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: The 'often' value in the option string is unknown.");
  EXPECT_EQ(driver->GetDriverSetupOption("tracearray"), "often");
}

TEST(DriverSetup, TraceSizeFromTheOptionString) {
  auto driver = NewDriver();
  ASSERT_EQ(driver->ProcessOptionString("DriverSetup=TraceSizeMax=abc"), S_OK);
  EXPECT_EQ(driver->GetTrace()->TraceSizeMax, 0);
  ASSERT_EQ(driver->ProcessOptionString("DriverSetup=TraceSizeMax=4294967296"), S_OK);
  EXPECT_EQ(driver->GetTrace()->TraceSizeMax, std::numeric_limits<int32_t>::max());
}

}  // namespace
