// Channel operations on HTTP cards: the paths and value types written and
// read, the emulator's state after each operation, the frame's mapping of
// transfer failures, and the properties that path nodes do not offer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zelm/zelm_object.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::PqmCards;

class ChannelsOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(driver.Initialize(cards.resource(), false, false, "Cache=False"), 0);
    // Initialize makes requests of its own. Clearing the log here lets the tests compare whole
    // path lists and request counts for the channel operations alone.
    cards.host.server().clearLog();
  }
  void TearDown() override {
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }

  // Each call looks the name up again, so an unknown name or a closed session fails here, before
  // the operation under test is reached.
  LibOhmlaneChannel& channel(const std::string& name) { return *driver.Channels->get_Item(name); }
  // Returns a copy of the emulator's state at the moment of the call, so a test must call it again
  // after a further write. The index is zero-based: CH2 is index 1. An index past the card's
  // channels throws from at().
  emulator::PqmChannel state(const std::string& card, int index) const {
    return cards.host.card(card).channels.at(static_cast<size_t>(index));
  }
  // The channel name goes into the path as it stands, block number included, and is not turned
  // into a device index first.
  std::string path(const std::string& card, const std::string& channelName, const std::string& leaf) const {
    return "/card/" + card + "/ohmlane/channels/" + channelName + "/" + leaf;
  }
  // A fault without a method answers both GET and PUT on its path. Tests that put several faults
  // on one path clear the old ones first.
  void fault(const std::string& faultPath, HttpFault f) {
    f.path = faultPath;
    cards.host.server().addFault(std::move(f));
  }
  HttpFault status(int code) {
    HttpFault f;
    f.status = code;
    return f;
  }

  // Card slot1_1 with 3 channels, slot2_1 with 2.
  PqmCards cards{{{"slot1_1", PqmCard("PQM-2104", 3)}, {"slot2_1", PqmCard("PQM-2104", 2)}}};
  // Declared after cards, so it is destroyed first, while the emulated cards still exist.
  ImpOhmlane driver;
};

TEST_F(ChannelsOverHttp, SettersWriteTheirLeafOnEveryCard) {
  auto& ch = channel("CH2");
  ch.put_Output(12.5);
  ch.put_Enabled(true);
  // Cards accept and store -1 as a mode, whereas the TRP modules refuse it.
  ch.put_SwitchMode(-1);
  ch.put_BusConnection(true);
  ch.put_SenseConnection(true);
  for (const char* card : {"slot1_1", "slot2_1"}) {
    SCOPED_TRACE(card);
    const auto c = state(card, 1);
    EXPECT_EQ(c.resistance, 12.5);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.switchMode, -1);
    EXPECT_TRUE(c.busConnected);
    EXPECT_TRUE(c.senseConnected);
    EXPECT_EQ(state(card, 0).resistance, 0.0) << "CH1 is untouched";
  }
  // The order is part of the check: a setter visits slot1_1 and then slot2_1 before the next
  // setter starts.
  const std::vector<std::string> expected = {
      path("slot1_1", "CH2", "resistance"),      path("slot2_1", "CH2", "resistance"),
      path("slot1_1", "CH2", "enabled"),         path("slot2_1", "CH2", "enabled"),
      path("slot1_1", "CH2", "switch_mode"),     path("slot2_1", "CH2", "switch_mode"),
      path("slot1_1", "CH2", "bus_connected"),   path("slot2_1", "CH2", "bus_connected"),
      path("slot1_1", "CH2", "sense_connected"), path("slot2_1", "CH2", "sense_connected"),
  };
  EXPECT_EQ(cards.paths("PUT"), expected);

  // These writes come after the path check because the log keeps growing. Switching two properties
  // off must leave the sense connection on, since each setter writes only its own leaf.
  ch.put_Enabled(false);
  ch.put_BusConnection(false);
  EXPECT_FALSE(state("slot2_1", 1).enabled);
  EXPECT_FALSE(state("slot2_1", 1).busConnected);
  EXPECT_TRUE(state("slot2_1", 1).senseConnected);
}

TEST_F(ChannelsOverHttp, GettersReadTheirLeafAndAnswerTheLastCard) {
  // The two cards hold different values wherever the test has to tell them apart: an answer of
  // 10.0, false or 1000 would show that the first card's value was returned.
  cards.host.editCard("slot1_1", [](PqmCard& c) {
    c.channels[0] = {10.0, false, 1000, false, false};
  });
  cards.host.editCard("slot2_1", [](PqmCard& c) {
    c.channels[0] = {7.25, true, 1002, true, false};
  });
  auto& ch = channel("CH1");
  double ohms = 0;
  // The sense connection is off on both cards, so its variable starts as true to prove that the
  // getter writes it.
  bool enabled = false, bus = false, sense = true;
  int32_t mode = 0;
  ch.get_Output(&ohms);
  ch.get_Enabled(&enabled);
  ch.get_SwitchMode(&mode);
  ch.get_BusConnection(&bus);
  ch.get_SenseConnection(&sense);
  EXPECT_EQ(ohms, 7.25);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(mode, 1002);
  EXPECT_TRUE(bus);
  EXPECT_FALSE(sense);
  // Five getters times two cards make ten requests: each getter reads both cards although it
  // answers with the last one's value.
  EXPECT_EQ(cards.paths("GET").size(), 10u);
  EXPECT_EQ(cards.paths("GET").front(), path("slot1_1", "CH1", "resistance"));
}

TEST_F(ChannelsOverHttp, ChannelNamesAddressTheirPathOnEveryCard) {
  // CH101 is the first channel of the second card; on the first card the
  // same name addresses that card's first channel.
  channel("CH101").put_Output(3.5);
  EXPECT_EQ(cards.paths("PUT"),
            (std::vector<std::string>{path("slot1_1", "CH101", "resistance"), path("slot2_1", "CH101", "resistance")}));
  EXPECT_EQ(state("slot1_1", 0).resistance, 3.5);
  EXPECT_EQ(state("slot2_1", 0).resistance, 3.5);
}

TEST_F(ChannelsOverHttp, AChannelThatALaterCardLacksFailsAfterTheEarlierCards) {
  // slot2_1 has no third channel: it answers 404.
  EXPECT_EQ(failureOf([&] { channel("CH3").put_Output(9.0); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property Output"));
  // The walk goes card by card without undoing earlier writes, so the value stays on slot1_1 after
  // the operation has failed. A caller cannot take a failure to mean that nothing changed.
  EXPECT_EQ(state("slot1_1", 2).resistance, 9.0);
}

TEST_F(ChannelsOverHttp, TransferFailuresAreMappedWithThePropertyName) {
  const std::string enabled = path("slot1_1", "CH1", "enabled");
  bool flag = false;
  // 404 and 405 both count as a property the card does not offer, on a read as well as on a write,
  // and the message carries the property name instead of the path.
  fault(enabled, status(404));
  EXPECT_EQ(failureOf([&] { channel("CH1").get_Enabled(&flag); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property Enabled"));
  // Faults stay in place until cleared, and the next one uses the same path.
  cards.host.server().clearFaults();
  fault(enabled, status(405));
  EXPECT_EQ(failureOf([&] { channel("CH1").put_Enabled(true); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property Enabled"));
  cards.host.server().clearFaults();
  fault(enabled, status(500));
  const Failure serverError = failureOf([&] { channel("CH1").get_Enabled(&flag); });
  EXPECT_EQ(serverError.code, static_cast<int32_t>(0x80044001u));
  // Only the start of the text and the status in brackets are fixed here; the wording between them
  // is left open. rfind with position 0 is a test for the prefix.
  EXPECT_EQ(serverError.message.rfind("A network error has occurred: ", 0), 0u) << serverError.message;
  EXPECT_NE(serverError.message.find("(500)."), std::string::npos) << serverError.message;
  cards.host.server().clearFaults();
  // The redirect is not followed but reported as an instrument error, which has a different code
  // from the 500 above.
  fault(enabled, status(302));
  EXPECT_EQ(failureOf([&] { channel("CH1").get_Enabled(&flag); }),
            Failure(0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s)."));
}

// A read or write that completes with a status other than 200 below 400
// (204 No Content, a redirect) is an instrument warning: 0x80047001, for
// every property on both directions, and the later card is not touched.
TEST_F(ChannelsOverHttp, ANon200SuccessStatusIsAnInstrumentErrorOnReadsAndWrites) {
  const Failure instrumentError(0x80047001, "Instrument error detected. Use ErrorQuery() to determine the error(s).");
  bool flag = false;
  double ohms = 0;
  int32_t mode = 0;
  // The calls write into the locals above through captured references, so the table must not
  // outlive this test body.
  struct WarningCase {
    const char* leaf;
    const char* method;
    std::function<void(LibOhmlaneChannel&)> call;
  };
  const WarningCase cases[] = {
      {"resistance", "PUT", [](auto& c) { c.put_Output(12.5); }},
      {"resistance", "GET", [&](auto& c) { c.get_Output(&ohms); }},
      {"enabled", "PUT", [](auto& c) { c.put_Enabled(true); }},
      {"enabled", "GET", [&](auto& c) { c.get_Enabled(&flag); }},
      {"switch_mode", "PUT", [](auto& c) { c.put_SwitchMode(1002); }},
      {"switch_mode", "GET", [&](auto& c) { c.get_SwitchMode(&mode); }},
      {"bus_connected", "PUT", [](auto& c) { c.put_BusConnection(true); }},
      {"bus_connected", "GET", [&](auto& c) { c.get_BusConnection(&flag); }},
      {"sense_connected", "PUT", [](auto& c) { c.put_SenseConnection(true); }},
      {"sense_connected", "GET", [&](auto& c) { c.get_SenseConnection(&flag); }},
  };
  for (const int code : {204, 302}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.method) + " " + c.leaf + " " + std::to_string(code));
      // Faults and log are reset for each case, so that neither an earlier fault nor an earlier
      // request can affect the checks on this one.
      cards.host.server().clearFaults();
      cards.host.server().clearLog();
      HttpFault f = status(code);
      // The fault is limited to the direction under test, so a setter case fails on its PUT and a
      // getter case on its GET.
      f.method = c.method;
      f.body = "";
      fault(path("slot1_1", "CH1", c.leaf), f);
      EXPECT_EQ(failureOf([&] { c.call(channel("CH1")); }), instrumentError);
      // Setters stop at the first card here just as getters do: no logged request may name the
      // second card.
      for (const auto& request : cards.host.server().requests())
        EXPECT_EQ(request.path.find("/card/slot2_1/"), std::string::npos) << request.path;
    }
  }
}

TEST_F(ChannelsOverHttp, AValueOfAnotherTypeIsATypeErrorAndIsNotConverted) {
  // The integer 100 would fit a double exactly, yet the reply is refused because its type is not
  // real.
  HttpFault integer;
  integer.body = emulator::zelmBody(zelm::Object(int64_t{100}));
  fault(path("slot2_1", "CH1", "resistance"), integer);
  // The first card answers with a proper value before the second one fails. The -1 must survive,
  // so the output is written only once every card has been read.
  double ohms = -1;
  // The expected text is taken from the library's own exception, so the test fixes how the driver
  // wraps the message and not the library's wording.
  const std::string conversion = zelm::BadConversion(zelm::Object::INTEGER, zelm::Object::REAL).what();
  EXPECT_EQ(failureOf([&] { channel("CH1").get_Output(&ohms); }),
            Failure(0x80044000, "An internal error has occurred: " + conversion + "."));
  EXPECT_EQ(ohms, -1);
}

TEST_F(ChannelsOverHttp, FaultFlagsAreNotOfferedByCardsAndNothingIsSent) {
  bool flag = true;
  EXPECT_EQ(failureOf([&] { channel("CH1").get_OverVoltage(&flag); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property OverVoltage"));
  EXPECT_EQ(failureOf([&] { channel("CH1").get_OverCurrent(&flag); }),
            Failure(0x80047012, "Does not support this class-compliant feature: property OverCurrent"));
  // The refusal is made in the driver, before any request goes out, unlike the 404 case where a
  // card has to answer first.
  EXPECT_EQ(cards.host.server().requestCount(), 0u);
}

}  // namespace
