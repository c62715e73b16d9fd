// Sessions against hosts that misbehave on purpose: replies that decode to
// far more than their size, many cards with huge directories, listings of
// many cards whose platform directories fail or stay silent. Each ends in a
// driver code or a session, with memory and work bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "zelm/zelm_budget.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"
#include "support/memory_peak.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::PqmCards;

constexpr std::size_t MiB = std::size_t{1} << 20;
const Failure kTooLarge(0x80044006, "Maximum size exceeded.");

// The zelm array of the string "ohmlane/" (when given) followed by empty
// arrays, padded with them to exactly the given size.
std::string directoryOf(std::size_t bytes, bool withModule) {
  std::string body = "[";
  if (withModule) body += std::string("\x27\x07ohmlane/", 10);
  while (body.size() + 3 <= bytes) body += "[]";
  body += "]";
  return body;
}

HttpFault zelmFault(const std::string& path, std::string body) {
  HttpFault f;
  f.path = path;
  f.contentType = "application/zelm";
  f.body = std::move(body);
  return f;
}

TEST(HostilePeer, AReadingOfSixteenMebibytesOfEmptyArraysFailsAsTooLarge) {
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104")}});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, "Cache=False"), 0);
  cards.host.server().addFault(
      zelmFault("/card/slot1_1/ohmlane/channels/CH1/resistance", directoryOf(zelm::replyBodyLimit, false)));
  const std::size_t bound = ohmlane_test::forSanitizers(zelm::decodedReplyLimit + 4 * zelm::replyBodyLimit + 32 * MiB);
  ohmlane_test::PeakMemory peak(bound, [&] { cards.host.stop(); });
  double value = 5.0;
  EXPECT_EQ(failureOf([&] { driver.Channels->get_Item("CH1")->get_Output(&value); }), kTooLarge);
  const std::size_t growth = peak.stop();
  EXPECT_FALSE(peak.exceeded()) << growth / MiB << " MiB";
  EXPECT_EQ(value, 5.0);
  // The session goes on.
  cards.host.server().clearFaults();
  driver.Channels->get_Item("CH1")->get_Output(&value);
  EXPECT_EQ(value, 0.0);
  driver.Close();
}

// Sixteen listed cards whose directories hold their module followed by
// 4 MiB of empty arrays: read in one batch, whose budget they exceed
// together. Initialize fails as too large, and the process holds little
// more than the batch budget (before, this would exhaust any machine).
TEST(HostilePeer, ManyCardsWithHugeDirectoriesFailInitializeWithMemoryBounded) {
  std::vector<std::pair<std::string, PqmCard>> list;
  for (int i = 1; i <= 16; ++i) list.emplace_back("slot" + std::to_string(i) + "_1", PqmCard("PQM-2104"));
  PqmCards cards(list);
  for (const auto& [name, card] : list)
    cards.host.server().addFault(zelmFault("/card/" + name + "/", directoryOf(4 * MiB, true)));
  ImpOhmlane driver;
  // The batch budget, the server's copies of the bodies in flight (three
  // per reply, all sixteen at once) and some slack. Each directory alone
  // fits the budget of one reply: without the batch's budget the process
  // would grow by 800 MiB.
  const std::size_t bound = ohmlane_test::forSanitizers(zelm::decodedBatchLimit + 16 * 3 * 4 * MiB + 32 * MiB);
  ohmlane_test::PeakMemory peak(bound, [&] { cards.host.stop(); });
  EXPECT_EQ(failureOf([&] { driver.Initialize(cards.resource(), false, false, ""); }), kTooLarge);
  const std::size_t growth = peak.stop();
  EXPECT_FALSE(peak.exceeded()) << growth / MiB << " MiB";
  bool open = true;
  driver.get_Initialized(&open);
  EXPECT_FALSE(open);
}

// A host listing many cards whose "platform/" directories answer 404:
// Initialize reads the listing once (discovery's reading serves the
// platform path too), resolves the platform path once for the host, and
// so makes a number of requests linear in the cards: the listing, every
// directory, every platform probe, "/dds/enabled", every channel count.
// (Before, every card read the listing again and probed every card.)
TEST(HostilePeer, InitializeWorkIsLinearInTheListedCards) {
  for (int count : {10, 300}) {
    SCOPED_TRACE(count);
    std::vector<std::pair<std::string, PqmCard>> list;
    for (int i = 1; i <= count; ++i) list.emplace_back("slot" + std::to_string(i) + "_1", PqmCard("PQM-2104", 1));
    PqmCards cards(list);
    HttpFault missing;
    missing.status = 404;
    for (const auto& [name, card] : list) {
      missing.path = "/card/" + name + "/platform/";
      cards.host.server().addFault(missing);
    }
    ImpOhmlane driver;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(cards.paths("GET").size(), static_cast<std::size_t>(3 * count + 2));
    std::size_t listings = 0;
    for (const auto& path : cards.paths("GET")) listings += path == "/card/" ? 1 : 0;
    EXPECT_EQ(listings, 1u);
    int32_t channels = 0;
    driver.Channels->get_Count(&channels);
    EXPECT_EQ(channels, count);
    EXPECT_LT(took, std::chrono::seconds(30));
    driver.Close();
  }
}

// A 16-card Initialize: the listing once, every directory, the platform
// path once (the first card has one), "/dds/enabled", every channel count;
// and the connections that discovery opened serve the session afterwards,
// so that no more are opened than the 16 of the directory batch.
TEST(HostilePeer, SixteenCardsInitializeWithoutNeedlessRequestsOrConnections) {
  std::vector<std::pair<std::string, PqmCard>> list;
  for (int i = 1; i <= 16; ++i) list.emplace_back("slot" + std::to_string(i) + "_1", PqmCard("PQM-2104", 2));
  PqmCards cards(list);
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  const std::vector<std::string> gets = cards.paths("GET");
  EXPECT_EQ(gets.size(), 35u);
  EXPECT_EQ(std::count(gets.begin(), gets.end(), "/card/"), 1);
  EXPECT_EQ(std::count(gets.begin(), gets.end(), "/card/slot1_1/platform/"), 1);
  EXPECT_LE(cards.host.server().counters().acceptedConnections, 16u);
  // Later reads go over the same connections.
  double value = 1.0;
  driver.Channels->get_Item("CH1")->get_Output(&value);
  EXPECT_LE(cards.host.server().counters().acceptedConnections, 16u);
  driver.Close();
}

// Listing entries that are not plain printable names (a line break, a
// space, a tab, an embedded NUL) are skipped by discovery and by the
// platform path alike: Initialize opens the listed cards and asks for no
// path built from those names.
TEST(HostilePeer, CardNamesThatAreNotPlainTextAreSkippedByInitialize) {
  using namespace std::string_literals;
  PqmCards cards({{"slot1_1", PqmCard("PQM-2104", 1)}});
  cards.host.setExtraListing({"slot2_1\r\nX-Injected: 1/", "slot 3_1/", "slot4_1\t/", "slot1\0_1/"s});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  int32_t channels = 0;
  driver.Channels->get_Count(&channels);
  EXPECT_EQ(channels, 1);
  for (const auto& request : cards.host.server().requests()) {
    EXPECT_TRUE(request.path == "/card/" || request.path == "/dds/enabled" || request.path.rfind("/card/slot1_1/", 0) == 0)
        << request.path;
    EXPECT_FALSE(request.hasHeader("x-injected"));
  }
  driver.Close();
}

}  // namespace
