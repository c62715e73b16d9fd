// The board temperature: the unit arithmetic to the last bit, the reads of
// the common group (once per path-based entry), the agreement of all
// modules, the unit as a setting of the driver object that outlives the
// session, and the sessions that cannot offer the temperature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "zelm/zelm_object.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"
#include "instrument/imp_ohmlane_board_temperature.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Expected both when a card answers 404 or 405 and when the session has a TRP entry, so callers
// see one error for either cause.
const Failure kNotOffered(0x80047012, "Does not support this class-compliant feature: property BoardTemperature");
const Failure kNotConsistent(0x80044050, "Virtual instrument not consistent across slots.");
using instrument_test::kNotOpen;

// Exact doubles: a multiply and an add each rounded on its own. -17.5 and
// 70.7 in Fahrenheit come out one or more units in the last place off when
// the two are fused.
TEST(BoardTemperatureUnits, ConvertsCelsiusWithSeparatelyRoundedOperations) {
  struct Case {
    double celsius;
    int32_t units;
    double expected;
  };
  const Case cases[] = {
      {25.0, 0, 25.0},
      {25.0, 1, 77.0},
      {25.0, 2, 298.15},
      {-40.0, 2, 233.14999999999998},
      {-40.0, 1, -40.0},
      {-17.5, 1, 0.5},
      {70.7, 1, 159.26},
      {36.6, 1, 97.88000000000001},
      {-273.15, 2, 0.0},
      {25.0, 7, 25.0},
      {25.0, -1, 25.0},
      {-17.5, 3, -17.5},
  };
  // Unit 0 is Celsius, 1 Fahrenheit and 2 Kelvin; any other number returns the Celsius value
  // unchanged. For -17.5 in unit 1 the product is -31.5, and adding 32 gives 0.5. EXPECT_EQ is
  // needed here because EXPECT_DOUBLE_EQ tolerates a few units in the last place and would hide a
  // fused operation.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.celsius << " C in unit " << c.units);
    const double result = ImpOhmlaneBoardTemperature::convert(c.celsius, c.units);
    EXPECT_EQ(result, c.expected);
  }
}

class TemperatureOverHttp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0); }
  // Some tests close the session themselves, so Close is called only while one is open.
  void TearDown() override {
    if (driver.Initialized.get()) driver.Close();
  }

  void setTemperatures(double first, double second) {
    cards.host.editCard("slot1_1", [&](PqmCard& c) { c.temperature = first; });
    cards.host.editCard("slot2_1", [&](PqmCard& c) { c.temperature = second; });
  }
  // Starts from -1.0 so that a call which reports success without storing a value is noticed.
  // Tests that expect an error run this inside failureOf.
  double read() {
    double value = -1.0;
    EXPECT_EQ(driver.Temperature->get_BoardTemperature(&value), 0);
    return value;
  }
  // The fault is bound to one card's temperature path, so the other card keeps answering normally.
  void answer(const std::string& card, HttpFault f) {
    f.path = "/card/" + card + "/common/temperature";
    cards.host.server().addFault(std::move(f));
  }
  // Replaces the card's reply by the given object, which lets a test choose the value's type as
  // well as its size, such as an integer 25 in place of the real 25.0.
  static HttpFault bodyOf(const zelm::Object& v) {
    HttpFault f;
    f.body = emulator::zelmBody(v);
    return f;
  }
  static HttpFault status(int code) {
    HttpFault f;
    f.status = code;
    return f;
  }
  std::vector<std::string> temperatureReads() const {
    std::vector<std::string> result;
    for (const auto& path : cards.paths("GET"))
      if (path.find("/common/temperature") != std::string::npos) result.push_back(path);
    return result;
  }

  // Declared before the driver, so it is destroyed after it: the emulated host is still there
  // while the driver goes away.
  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104")}, {"slot2_1", PqmCard("PQM-2105")}}};
  ImpOhmlane driver;
};

TEST_F(TemperatureOverHttp, AgreeingModulesGiveTheirValueInEachUnit) {
  setTemperatures(25.0, 25.0);
  EXPECT_EQ(driver.Temperature->Units.get(), 0) << "Celsius from construction";
  EXPECT_EQ(read(), 25.0);
  driver.Temperature->Units.set(1);
  EXPECT_EQ(read(), 77.0);
  driver.Temperature->Units.set(2);
  EXPECT_EQ(read(), 298.15);

  // The modules are read anew on every call (the value is volatile).
  setTemperatures(-40.0, -40.0);
  // Unit 2 is still set from above, so -40.0 comes back as -40 + 273.15. The property on the next
  // line has to give the same double as the method.
  EXPECT_EQ(read(), 233.14999999999998);
  EXPECT_EQ(driver.Temperature->BoardTemperature.get(), 233.14999999999998);
}

TEST_F(TemperatureOverHttp, EveryPathEntryReadsTheWholeGroupAgain) {
  // Drops the requests made by Initialize, so only those of the one read are counted.
  cards.host.server().clearLog();
  read();
  const std::string a = "/card/slot1_1/common/temperature", b = "/card/slot2_1/common/temperature";
  // The cards of one group read are asked side by side, in any order.
  std::vector<std::string> reads = temperatureReads();
  std::sort(reads.begin(), reads.end());
  // Two path-based entries each read the group of two cards, which makes four requests, two per
  // card. Sharing one group read between the entries would leave only two.
  EXPECT_EQ(reads, (std::vector<std::string>{a, a, b, b}));
}

TEST_F(TemperatureOverHttp, ModulesThatDisagreeAreNotConsistent) {
  setTemperatures(25.0, 25.5);
  EXPECT_EQ(failureOf([&] { read(); }), kNotConsistent);
  // A real and an integer of the same size are different values.
  setTemperatures(25.0, 25.0);
  // slot1_1 still sends the real 25.0, so the two replies differ only in type.
  answer("slot2_1", bodyOf(zelm::Object(int64_t{25})));
  EXPECT_EQ(failureOf([&] { read(); }), kNotConsistent);
}

TEST_F(TemperatureOverHttp, AgreeingValuesThatAreNotRealsAreAConversionError) {
  // Both cards send the same integer, so the comparison between modules passes and the failure
  // comes from the later step that needs a real.
  answer("slot1_1", bodyOf(zelm::Object(int64_t{25})));
  answer("slot2_1", bodyOf(zelm::Object(int64_t{25})));
  const Failure failure = failureOf([&] { read(); });
  EXPECT_EQ(failure.code, static_cast<int32_t>(0x80044000u)) << failure.message;
  // rfind with start 0 finds the text only at the very beginning, so this tests the prefix and
  // leaves the detail after it open.
  EXPECT_EQ(failure.message.rfind("An internal error has occurred: ", 0), 0u) << failure.message;
}

TEST_F(TemperatureOverHttp, TransferFailuresAreMappedByTheFrame) {
  // The fault sits on the second card here and on the first one below: one failing card is enough,
  // wherever it stands. 404 and 405 mean that the feature is not offered, while 500 gives a
  // different code.
  answer("slot2_1", status(404));
  EXPECT_EQ(failureOf([&] { read(); }), kNotOffered);
  cards.host.server().clearFaults();
  answer("slot1_1", status(405));
  EXPECT_EQ(failureOf([&] { read(); }), kNotOffered);
  cards.host.server().clearFaults();
  answer("slot1_1", status(500));
  EXPECT_EQ(failureOf([&] { read(); }).code, static_cast<int32_t>(0x80044001u));
  cards.host.server().clearFaults();
  // With the faults gone the same session reads again, so a failed transfer does not spoil it.
  // 25.0 is the emulated cards' own value, as this test sets none.
  EXPECT_EQ(read(), 25.0);
}

TEST_F(TemperatureOverHttp, AnyUnitIsAcceptedAndOneOutsideTheEnumerationReadsCelsius) {
  setTemperatures(31.5, 31.5);
  EXPECT_EQ(driver.Temperature->put_Units(7), 0);
  int32_t units = 0;
  driver.Temperature->get_Units(&units);
  EXPECT_EQ(units, 7);
  EXPECT_EQ(read(), 31.5);
  // Written as a subtraction because 2147483648 does not fit an int; the result is the smallest
  // int32_t. It is stored as given, and the read below stays in Celsius.
  driver.Temperature->put_Units(-2147483647 - 1);
  EXPECT_EQ(driver.Temperature->Units.get(), -2147483647 - 1);
  EXPECT_EQ(read(), 31.5);
}

TEST_F(TemperatureOverHttp, TheUnitOutlivesCloseAndInitializeAndTheClosedSessionIsRefused) {
  setTemperatures(25.0, 25.0);
  driver.Temperature->put_Units(2);
  driver.Close();

  double value = 0.0;
  int32_t units = -1;
  EXPECT_EQ(failureOf([&] { driver.Temperature->get_BoardTemperature(&value); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { driver.Temperature->get_Units(&units); }), kNotOpen);
  EXPECT_EQ(failureOf([&] { driver.Temperature->put_Units(1); }), kNotOpen);
  // The refused getter must leave the caller's variable alone, so the -1 from above is still
  // there.
  EXPECT_EQ(units, -1);

  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  EXPECT_EQ(driver.Temperature->Units.get(), 2) << "a refused put_Units changes nothing";
  EXPECT_EQ(read(), 298.15);
  driver.Close();
  // The third argument asks for the reset, which must not touch the unit held in the driver
  // object.
  ASSERT_EQ(driver.Initialize(cards.resource(), false, true, ""), 0);
  EXPECT_EQ(driver.Temperature->Units.get(), 2) << "a reset at open leaves the unit";
}

TEST_F(TemperatureOverHttp, CallLinesNameTheOperationAndPutUnitsItsValue) {
  // SetUp has already opened a session without a log file, so it is closed and opened again with
  // one.
  driver.Close();
  session_test::TempDir dir;
  const std::string log = dir.file("calls.log");
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, "DriverSetup=LogFile=" + log), 0);
  read();
  driver.Temperature->put_Units(-5);
  // Reading the property has to leave a get_Units line in the log, just as a direct call would.
  driver.Temperature->Units.get();
  driver.Close();
  // Read only after Close, when the driver has finished with the file.
  const std::string lines = session_test::readFile(log);
  // From here on this name hides the fixture's read(). An operation without arguments still has
  // the four blanks that separate the name from its arguments.
  const size_t read = lines.find("  ImpOhmlaneBoardTemperature::get_BoardTemperature    \n");
  const size_t put = lines.find("  ImpOhmlaneBoardTemperature::put_Units    val = -5\n");
  const size_t get = lines.find("  ImpOhmlaneBoardTemperature::get_Units    \n");
  ASSERT_NE(read, std::string::npos) << lines;
  ASSERT_NE(put, std::string::npos) << lines;
  ASSERT_NE(get, std::string::npos) << lines;
  EXPECT_LT(read, put);
  EXPECT_LT(put, get);
}

TEST(TemperatureWithTrp, ATrpOnlySessionDoesNotOfferIt) {
  TrpModules modules({3});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, ""), 0);
  // Initialize sends commands of its own; they are cleared so that the emptiness check below
  // covers the temperature call alone.
  modules.server.clearCommands();
  double value = 0.0;
  EXPECT_EQ(failureOf([&] { driver.Temperature->get_BoardTemperature(&value); }), kNotOffered);
  EXPECT_TRUE(modules.moduleCommands().empty()) << "no command is sent for it";
  // The unit is kept in the driver object: it works on any session.
  driver.Temperature->put_Units(1);
  EXPECT_EQ(driver.Temperature->Units.get(), 1);
  driver.Close();
}

TEST(TemperatureWithTrp, AMixedSessionFailsAtItsTrpEntryAfterReadingTheCards) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104")}});
  TrpModules modules({3});
  ImpOhmlane driver;
  // The TRP module is named first in the resource string, yet the card is still expected to be
  // read, so the order here does not decide the order of the walk.
  ASSERT_EQ(driver.Initialize(joinResources({modules.resource(), cards.resource()}), false, false, ""), 0);
  cards.host.server().clearLog();
  double value = 0.0;
  EXPECT_EQ(failureOf([&] { driver.Temperature->get_BoardTemperature(&value); }), kNotOffered);
  // The card's entry comes first and reads its group before the TRP entry.
  EXPECT_EQ(cards.paths("GET"), (std::vector<std::string>{"/card/slot1_1/common/temperature"}));
  // The card's reading succeeded, but the call failed as a whole, so no partial result may reach
  // the caller.
  EXPECT_EQ(value, 0.0);
  driver.Close();
}

}  // namespace
