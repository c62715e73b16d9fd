// Module status and relay odometers on HTTP cards and on mixed sessions:
// the "dcf" mapping of relay names to odometer paths, mapping entries that
// are no valid index, the frame's mapping of transfer failures, and the
// status properties that cards do not offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "zelm/zelm_object.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "emulator/trp_module.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::TrpModuleState;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Equal to what failureOf returns when nothing is thrown. Its text sets it apart from a default
// Failure, which also has code 0 but an empty message.
const Failure kOk(0, "no failure");
const Failure kUnknownName(0x80047065u, "Unknown name in selector.");

// A card whose "dcf" text is given and whose odometer i counts 100 + i.
PqmCard cardWith(const std::string& dcf, std::size_t odometers = 8) {
  PqmCard card("PQM-2104", 2);
  card.dcf = dcf;
  // The default of eight odometers gives the valid indexes 0 to 7.
  card.odometers.resize(odometers);
  // Every count reveals its index, so a result of 107 can only have come from odometer 7.
  for (std::size_t i = 0; i < odometers; ++i) card.odometers[i] = static_cast<int64_t>(100 + i);
  return card;
}

// Runs GetOdometers against one card and checks both the result and the exact HTTP reads behind
// it. The host is declared before the driver, so it outlives the driver when the fixture is
// destroyed.
class OdometersOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(cards.resource(), false, false, "Cache=False"), 0);
    // Drops the requests made while opening, so that reads() shows just those of the call under
    // test.
    cards.host.server().clearLog();
  }
  // Runs even when SetUp has failed. Close throws on a session that is not open, hence the
  // question first.
  void TearDown() override {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }

  // Replaces the whole card under the open session. The driver has to fetch the document anew on
  // each call to notice the change.
  void useDcf(const std::string& dcf) {
    cards.host.editCard("slot1_1", [&](PqmCard& card) { card = cardWith(dcf); });
    cards.host.server().clearLog();
  }
  // The counts mean something only when the failure is kOk. Tests that expect an error look at the
  // first member alone.
  std::pair<Failure, std::vector<int32_t>> odometers(const std::string& list) {
    std::vector<int32_t> counts;
    const Failure failure = failureOf([&] { driver.GetOdometers(list, counts); });
    return {failure, counts};
  }
  // The module paths read since the last clear, below the card's entry path.
  std::vector<std::string> reads() const {
    std::vector<std::string> result;
    const std::string entry = "/card/slot1_1/ohmlane/";
    // Cuts by length without comparing, so every GET path must lie below the entry:
    // /card/slot1_1/ohmlane/odometers/7 becomes odometers/7.
    for (const std::string& path : cards.paths("GET")) result.push_back(path.substr(entry.size()));
    return result;
  }

  PqmCards cards{{{"slot1_1", cardWith(R"({"Model": "PQM", "Mapping": {"K1": 0, "K2": 7}})")}}};
  ImpOhmlane driver;
};

// K1 maps to index 0 and K2 to index 7, which gives 100 and 107. The mapping document is read once
// for the call, then one path for each name.
TEST_F(OdometersOverHttp, TheMappingNamesTheOdometerPathOfEveryRelay) {
  EXPECT_EQ(odometers("K1,K2"), std::make_pair(kOk, std::vector<int32_t>{100, 107}));
  EXPECT_EQ(reads(), (std::vector<std::string>{"dcf", "odometers/0", "odometers/7"}));
  cards.host.server().clearLog();
  // Blanks around a name and empty list items are dropped. The counts follow the order of the
  // list, not that of the mapping.
  EXPECT_EQ(odometers(" K2 ,, K1,"), std::make_pair(kOk, std::vector<int32_t>{107, 100}));
  cards.host.server().clearLog();
  EXPECT_EQ(odometers(""), std::make_pair(kOk, std::vector<int32_t>{}));
  EXPECT_EQ(reads(), (std::vector<std::string>{"dcf"})) << "the document is read even for an empty list";
}

// K9 stands first and is unknown, yet odometer 0 is still read for K1 before the call fails.
TEST_F(OdometersOverHttp, EveryRequestedNameIsReadBeforeAnUnknownOneFails) {
  EXPECT_EQ(odometers("K9,K1").first, kUnknownName);
  EXPECT_EQ(reads(), (std::vector<std::string>{"dcf", "odometers/0"}));
}

TEST_F(OdometersOverHttp, MappingEntriesThatAreNoValidIndexAreUnknownNamesAndNeverRead) {
  struct Case {
    const char* dcf;
    const char* list;
    // A default Failure marks the case in which the card itself refuses the read. There the code
    // alone is compared, not the message.
    Failure failure;
    std::vector<std::string> reads;
    std::vector<int32_t> counts;
  };
  // 4294967301 is 2^32 + 5 and would turn into the valid index 5 if cut to 32 bits, so it must be
  // refused before that. 2.0 is refused for being a real number. Where K1 stands both outside and
  // inside Bank, the later nested entry wins and gives 103. 2147483647 is a valid index, so it is
  // requested and fails at the card.
  const Case cases[] = {
      {R"({"Mapping": {"K1": "5"}})", "K1", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": -1}})", "K1", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": -2147483648}})", "K1", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": 4294967301}})", "K1", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": 2.0}})", "K1", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": null, "K2": true}})", "K1,K2", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": "x", "K2": 3}})", "K1,K2", kUnknownName, {"dcf", "odometers/3"}, {}},
      // A nested object's relays count too; its own name is no relay.
      {R"({"Mapping": {"Bank": {"K5": 2}, "K1": 0}})", "K5,K1", kOk, {"dcf", "odometers/2", "odometers/0"},
       {102, 100}},
      {R"({"Mapping": {"Bank": {"K5": 2}}})", "Bank", kUnknownName, {"dcf"}, {}},
      {R"({"Mapping": {"K1": 0, "Bank": {"K1": 3}}})", "K1", kOk, {"dcf", "odometers/3"}, {103}},
      // Odometer indexes are the module's: one it does not serve fails the read.
      {R"({"Mapping": {"K1": 2147483647}})", "K1", Failure(), {"dcf", "odometers/2147483647"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dcf);
    useDcf(c.dcf);
    const auto [failure, counts] = odometers(c.list);
    if (c.failure == Failure()) {
      EXPECT_EQ(failure.code, static_cast<int32_t>(0x80044001u)) << failure.message;
    } else {
      EXPECT_EQ(failure, c.failure);
    }
    // What a failed call leaves in the vector is not checked.
    if (c.failure == kOk) {
      EXPECT_EQ(counts, c.counts);
    }
    EXPECT_EQ(reads(), c.reads);
  }
}

// The texts cover broken JSON, an empty document, a missing mapping and a mapping or root of the
// wrong type. The last one lacks its closing brace, so nothing of it is used although K1 can be
// seen in it.
TEST_F(OdometersOverHttp, ADocumentWithoutAMappingObjectKnowsNoName) {
  const char* documents[] = {
      "not JSON at all", "", R"({"Model": "PQM"})", R"({"Mapping": [0, 1]})", R"({"Mapping": 5})",
      R"([{"Mapping": {"K1": 0}}])", R"("K1")", R"({"Mapping": {"K1": 0})",
  };
  for (const char* dcf : documents) {
    SCOPED_TRACE(dcf);
    useDcf(dcf);
    EXPECT_EQ(odometers("K1").first, kUnknownName);
    EXPECT_EQ(reads(), (std::vector<std::string>{"dcf"}));
    // This list holds no name to look up, so even an unusable document is no error. The call comes
    // after the check of the reads because it fetches the document again.
    EXPECT_EQ(odometers(" , ").first, kOk);
  }
}

// A text that does not parse just knows no names, but a value of another type in place of the text
// is an internal error. The same goes for an odometer that is not an integer: 7.5 is not rounded.
TEST_F(OdometersOverHttp, ValuesOfTheWrongTypeAreInternalErrors) {
  cards.host.editCard("slot1_1", [](PqmCard& card) { card.dcfValue = zelm::Object(int64_t{5}); });
  EXPECT_EQ(odometers("K1").first,
            Failure(0x80044000u, "An internal error has occurred: cannot use 'integer' type as a 'string'."));
  // Without the override the card serves its text again, so the next call gets past the document
  // and reaches the faulty odometer.
  cards.host.editCard("slot1_1", [](PqmCard& card) { card.dcfValue.reset(); });

  HttpFault realOdometer;
  realOdometer.path = "/card/slot1_1/ohmlane/odometers/7";
  realOdometer.body = emulator::zelmBody(zelm::Object(7.5));
  cards.host.server().addFault(realOdometer);
  EXPECT_EQ(odometers("K1,K2").first,
            Failure(0x80044000u, "An internal error has occurred: cannot use 'real' type as a 'integer'."));
}

// It makes no difference to the code whether the document or an odometer fails: 404, 405 and 500
// all give 0x80044001. The redirect 302 has a code of its own.
TEST_F(OdometersOverHttp, TransferFailuresAreMappedByTheGenericFrame) {
  struct Case {
    const char* path;
    int status;
    int32_t code;
  };
  const Case cases[] = {
      {"/card/slot1_1/ohmlane/dcf", 404, static_cast<int32_t>(0x80044001u)},
      {"/card/slot1_1/ohmlane/dcf", 405, static_cast<int32_t>(0x80044001u)},
      {"/card/slot1_1/ohmlane/odometers/7", 500, static_cast<int32_t>(0x80044001u)},
      {"/card/slot1_1/ohmlane/odometers/0", 302, static_cast<int32_t>(0x80047001u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A fault left on the document by an earlier case would end the call before it reached the
    // odometers.
    cards.host.server().clearFaults();
    HttpFault f;
    f.path = c.path;
    f.status = c.status;
    cards.host.server().addFault(f);
    EXPECT_EQ(odometers("K1,K2").first.code, c.code);
  }
}

TEST_F(OdometersOverHttp, CardsDoNotOfferTheStatusProperties) {
  bool flag = true;
  int32_t mask = -1;
  EXPECT_EQ(failureOf([&] { driver.get_BackplaneFailsafe(&flag); }),
            Failure(0x80047012u, "Does not support this class-compliant feature: property BackplaneFailsafe"));
  EXPECT_EQ(failureOf([&] { driver.get_OverTemperature(&mask); }),
            Failure(0x80047012u, "Does not support this class-compliant feature: property OverTemperature"));
  // The refusal comes from the driver itself, without a request to the card.
  EXPECT_TRUE(cards.paths("GET").empty());
}

// A card host first and a TRP host after it: the card nodes come first.
class MixedStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    modules.server.updateModule(3, [](TrpModuleState& m) {
      // The names stand in reverse order, so 51 for K1 and 52 for K2 can only come from a lookup
      // by name and not by position.
      m.relayNames = {"K2", "K1"};
      m.relayCounts = {52, 51};
      m.overTemperatureMask = 0x2;
    });
    ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false,
                                "Cache=False, DriverSetup=tr3300timeout=2000"),
              0);
    // The tests rely on exactly one card entry followed by one module entry, and one of them swaps
    // the two.
    ASSERT_EQ(driver.sessionState->nodeEntries.size(), 2u);
    modules.server.clearCommands();
    cards.host.server().clearLog();
  }
  void TearDown() override {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }
  std::vector<uint32_t> sent() const {
    std::vector<uint32_t> result;
    for (auto& record : modules.moduleCommands()) result.push_back(record.command);
    return result;
  }

  PqmCards cards{{{"slot1_1", cardWith(R"({"Mapping": {"K1": 1, "K2": 2}})")}}};
  TrpModules modules{{3}};
  ImpOhmlane driver;
};

// The list is answered in full for each node before the next: 101 and 102 from the card's indexes
// 1 and 2, then 51 and 52 from the module.
TEST_F(MixedStatus, OdometersOfCardsAndModulesFollowInNodeOrder) {
  std::vector<int32_t> counts;
  EXPECT_EQ(driver.GetOdometers("K1,K2", counts), 0);
  EXPECT_EQ(counts, (std::vector<int32_t>{101, 102, 51, 52}));
  EXPECT_EQ(sent(), (std::vector<uint32_t>{0x40022, 0x40023}));

  // The card fails first; the module is not asked.
  modules.server.clearCommands();
  counts.clear();
  EXPECT_EQ(failureOf([&] { driver.GetOdometers("K3", counts); }), kUnknownName);
  EXPECT_TRUE(sent().empty());
}

TEST_F(MixedStatus, AStatusReadFailsAtTheFirstCardWhereverItStands) {
  int32_t mask = -1;
  const Failure notOffered(0x80047012u, "Does not support this class-compliant feature: property OverTemperature");
  EXPECT_EQ(failureOf([&] { driver.get_OverTemperature(&mask); }), notOffered);
  EXPECT_TRUE(sent().empty());

  // With the module's entry first, the module is asked before the card fails.
  auto& entries = driver.sessionState->nodeEntries;
  // Turns card, module into module, card. The driver walks the entries as they stand, so the
  // change takes effect on the next call.
  std::rotate(entries.begin(), entries.begin() + 1, entries.end());
  EXPECT_EQ(failureOf([&] { driver.get_OverTemperature(&mask); }), notOffered);
  // The module's answer does not save the call, because the card after it still refuses the
  // property.
  EXPECT_EQ(sent(), (std::vector<uint32_t>{0x40021}));
  bool flag = false;
  EXPECT_EQ(failureOf([&] { driver.get_BackplaneFailsafe(&flag); }),
            Failure(0x80047012u, "Does not support this class-compliant feature: property BackplaneFailsafe"));
  // The log was not cleared in between, so the first command is still listed and the second
  // property adds 0x40020.
  EXPECT_EQ(sent(), (std::vector<uint32_t>{0x40021, 0x40020}));
  EXPECT_TRUE(cards.paths("GET").empty());
}

}  // namespace
