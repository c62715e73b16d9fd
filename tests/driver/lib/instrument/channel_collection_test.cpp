// The channel collection: numbering in blocks of 100 per node, names, lookup
// by name ignoring ASCII case, lookup by position, and its refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelm/zelm_object.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "instrument/imp_ohmlane.h"
#include "instrument/imp_ohmlane_channel.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Positions are one-based, so the walk runs from 1 to the count inclusive. An empty collection
// gives an empty vector, and a failure of get_Count or get_Name passes through to the calling
// test.
std::vector<std::string> names(LibOhmlaneChannels& channels) {
  int32_t count = 0;
  channels.get_Count(&count);
  std::vector<std::string> result;
  for (int32_t i = 1; i <= count; ++i) result.push_back(channels.get_Name(i));
  return result;
}

class ChannelCollection : public ::testing::Test {
 protected:
  void TearDown() override {
    // Some tests end with the session closed or never opened, so the fixture asks before it
    // closes.
    bool open = false;
    driver.get_Initialized(&open);
    if (open) driver.Close();
  }
  // The emulators are locals of each test body, so they are destroyed before TearDown closes this
  // driver.
  ImpOhmlane driver;
};

TEST_F(ChannelCollection, CardChannelsThenOneChannelPerTrpModuleInBlocksOfHundred) {
  // The card is node 0 and its three channels take CH1 to CH3. The modules in slots 3 and 5 are
  // nodes 1 and 2, so their single channels are 100 + 1 and 200 + 1. The slot number plays no part
  // in the name.
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 3)}});
  TrpModules modules({3, 5});
  driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, "");
  LibOhmlaneChannels& channels = *driver.Channels;
  EXPECT_EQ(names(channels), (std::vector<std::string>{"CH1", "CH2", "CH3", "CH101", "CH201"}));
  // The Count, Name and Item accessors must agree with the get_ methods. Position 4 is the first
  // entry after the card's three channels.
  EXPECT_EQ(channels.Count.get(), 5);
  EXPECT_EQ(channels.get_Name(4), "CH101");
  EXPECT_EQ(channels.Name.get(5), "CH201");

  auto* ch101 = dynamic_cast<ImpOhmlaneChannel*>(channels.get_Item("CH101"));
  ASSERT_NE(ch101, nullptr);
  // deviceChannel counts from zero within the channel's own node: CH101 is 0 on the first module,
  // and CH3 is 2 on the card.
  EXPECT_EQ(ch101->deviceChannel, 0);
  auto* ch3 = dynamic_cast<ImpOhmlaneChannel*>(channels.Item.get("CH3"));
  ASSERT_NE(ch3, nullptr);
  EXPECT_EQ(ch3->deviceChannel, 2);
}

TEST_F(ChannelCollection, ACardWithoutChannelsStillTakesItsBlock) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 0)}, {"slot2_1", PqmCard("PQM-2104", 2)}});
  // The empty card adds no names but still uses up numbers 1 to 100, so the second card starts at
  // CH101 and not at CH1.
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.channels.clear(); });
  driver.Initialize(cards.resource(), false, false, "");
  EXPECT_EQ(names(*driver.Channels), (std::vector<std::string>{"CH101", "CH102"}));
}

TEST_F(ChannelCollection, LookupIgnoresAsciiCaseOnly) {
  TrpModules modules({3, 5});
  driver.Initialize(modules.resource(), false, false, "");
  LibOhmlaneChannels& channels = *driver.Channels;
  LibOhmlaneChannel* ch101 = channels.get_Item("CH101");
  EXPECT_EQ(channels.get_Item("ch101"), ch101);
  EXPECT_EQ(channels.get_Item("Ch101"), ch101);
  // Names are matched whole and not parsed as numbers: a trailing space, a letter O in place of
  // the zero, or a leading zero as in "ch0101" is enough to miss. CH2 lies in the first module's
  // block, but that module has only one channel.
  for (const char* bad : {"CH101 ", "CH1O1", "CH", "", "CH2", "ch0101"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(failureOf([&] { channels.get_Item(bad); }), Failure(0x80047065, "Unknown name in selector."));
  }
}

TEST_F(ChannelCollection, PositionsOutsideTheListAreRefusedWithTheirText) {
  TrpModules modules({3, 5});
  driver.Initialize(modules.resource(), false, false, "");
  // Two modules give two channels, so 1 and 2 are the valid positions. The list tries both
  // neighbours of that range, a negative value and the largest int32_t, and the message must
  // repeat the index as given.
  for (int32_t index : {0, -1, 3, 2147483647}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(failureOf([&] { driver.Channels->get_Name(index); }),
              Failure(0x80047010, "Invalid value (" + std::to_string(index) + ") for method get_Name, parameter index."));
  }
}

TEST_F(ChannelCollection, AClosedSessionRefusesTheCollectionAndANewSessionRebuildsIt) {
  TrpModules modules({3, 5});
  int32_t count = -1;
  // The collection object exists before the first Initialize, but it refuses calls until a session
  // is open.
  EXPECT_EQ(failureOf([&] { driver.Channels->get_Count(&count); }), instrument_test::kNotOpen);
  driver.Initialize(modules.resource(), false, false, "");
  // This pointer is kept on purpose across Close and the next Initialize.
  LibOhmlaneChannel* first = driver.Channels->get_Item("CH1");
  driver.Close();
  EXPECT_EQ(failureOf([&] { driver.Channels->get_Count(&count); }), instrument_test::kNotOpen);
  EXPECT_EQ(failureOf([&] { driver.Channels->get_Item("CH1"); }), instrument_test::kNotOpen);
  EXPECT_EQ(failureOf([&] { driver.Channels->get_Name(1); }), instrument_test::kNotOpen);
  // A channel handed out before the close answers like the session.
  double ohms = 0;
  EXPECT_EQ(failureOf([&] { first->get_Output(&ohms); }), instrument_test::kNotOpen);

  TrpModules single({7});
  driver.Initialize(single.resource(), false, false, "");
  EXPECT_EQ(names(*driver.Channels), (std::vector<std::string>{"CH1"}));
  // The pointer from the first session works again once a session is open, and its write lands on
  // slot 7, the only module of the new session.
  first->put_Output(5.0);
  EXPECT_EQ(single.server.module(7).resistance, 5.0);
}

TEST_F(ChannelCollection, AChannelCountOfAnotherTypeFailsInitializeAndLeavesNoChannel) {
  // 3.0 and "3" both spell the right number, but neither is an integer object, and the driver does
  // not convert them.
  for (const zelm::Object& count : {zelm::Object(3.0), zelm::Object("3")}) {
    PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 3)}});
    HttpFault f;
    f.path = "/card/slot1_1/ohmlane/channels_count";
    f.body = emulator::zelmBody(count);
    cards.host.server().addFault(f);
    const Failure failure = failureOf([&] { driver.Initialize(cards.resource(), false, false, ""); });
    EXPECT_EQ(failure.code, static_cast<int32_t>(0x80044000u)) << failure.message;
    // Starts as true so that the false below must come from get_Initialized.
    bool open = true;
    driver.get_Initialized(&open);
    EXPECT_FALSE(open);
    int32_t n = 0;
    EXPECT_EQ(failureOf([&] { driver.Channels->get_Count(&n); }).code, static_cast<int32_t>(0x8004701Du));
  }
}

TEST_F(ChannelCollection, AnAbsurdChannelCountIsAMalformedReplyNotAnAllocation) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 3)}});
  HttpFault f;
  f.path = "/card/slot1_1/ohmlane/channels_count";
  // This count has the right type, so unlike the counts in the previous test it is refused for its
  // size, with a different code.
  f.body = emulator::zelmBody(zelm::Object(int64_t{2147483647}));
  cards.host.server().addFault(f);
  EXPECT_EQ(failureOf([&] { driver.Initialize(cards.resource(), false, false, ""); }),
            Failure(0x80047059, "Unexpected response from instrument."));
}

}  // namespace
