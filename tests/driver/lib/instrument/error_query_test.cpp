// The error query over the modules' error queues: consecutive queries visit
// the cards in turn, TRP modules are passed over, malformed entries are
// answered as errors of their own, transfer and type failures leave the
// query, and the position survives sessions of other sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelm/zelm_object.h"
#include "driver/lib/instrument/instrument_fixture.h"
#include "emulator/pqm_host.h"
#include "instrument/imp_ohmlane.h"

namespace {

using emulator::HttpFault;
using emulator::PqmCard;
using emulator::PqmError;
using instrument_test::Failure;
using instrument_test::failureOf;
using instrument_test::joinResources;
using instrument_test::PqmCards;
using instrument_test::TrpModules;

// Runs Utility->ErrorQuery against emulated hosts whose cards have entries put into their error
// queues, and checks the answer together with the position that the driver object keeps.
// NodeIndex() gives that position, the index of the node at which the next scan begins; it moves
// past a card that answered and stays put on success, on a failure or on a refused call. query()
// returns what was written, and queueReads() turns the host's request log into the order of the
// cards visited. That log must be cleared after Initialize and before the query being measured.
const int64_t kInvalidValue = 0x80047010;  // "Invalid value (%s) for method %s, parameter %s."

struct Queried {
  int32_t code = 0;
  std::string message;
  bool operator==(const Queried&) const = default;
};

void PrintTo(const Queried& q, std::ostream* out) {
  *out << "{0x" << std::hex << static_cast<uint32_t>(q.code) << std::dec << ", \"" << q.message << "\"}";
}

// The starting values -1 and "untouched" match no expected answer, so a query that returned
// without writing its outputs could not pass for kSuccess. The return value of ErrorQuery is
// ignored here; tests of failures wrap this call in failureOf.
Queried query(ImpOhmlane& driver) {
  Queried q{-1, "untouched"};
  driver.Utility->ErrorQuery(&q.code, &q.message);
  return q;
}

const Queried kSuccess{0, "Success"};

// The error-queue reads of the host since its log was last cleared, as
// "<card> count" and "<card> entry".
std::vector<std::string> queueReads(const PqmCards& cards) {
  std::vector<std::string> reads;
  for (const auto& path : cards.paths("GET")) {
    const std::string card = emulator::cardOfPath(path);
    if (path.ends_with("/common/error_queue/count")) reads.push_back(card + " count");
    if (path.ends_with("/common/error_queue/next_entry")) reads.push_back(card + " entry");
  }
  return reads;
}

using Reads = std::vector<std::string>;

TEST(ErrorQuery, OneCardWithAnEmptyQueueReadsItsCountOnce) {
  PqmCards cards({{"slot1_1", PqmCard()}});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  cards.host.server().clearLog();
  EXPECT_EQ(query(driver), kSuccess);
  EXPECT_EQ(queueReads(cards), (Reads{"slot1_1 count"}));
  EXPECT_EQ(driver.Utility->NodeIndex(), 0);
  // With one node the position never moves, also when that node delivers.
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {"1", "2", "3"}}); });
  // The constant is a positive 64-bit number while the query gives 32 bits: 0x80047010 wraps to
  // -2147192816, so a comparison without the cast would never match.
  EXPECT_EQ(query(driver).code, static_cast<int32_t>(kInvalidValue));
  EXPECT_EQ(driver.Utility->NodeIndex(), 0);
  driver.Close();
}

// Cards A, B and C; only B holds errors (two of them). Each query begins at
// the node after the one that delivered the previous error.
TEST(ErrorQuery, ConsecutiveQueriesVisitTheCardsInTurn) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}, {"slot3_1", PqmCard()}});
  // Both errors wait on one card, so the second is reached only after a round that passes the
  // other two cards.
  cards.host.editCard("slot2_1", [](PqmCard& c) {
    c.errorQueue.push_back({kInvalidValue, {"7", "Configure", "Range"}});
    c.errorQueue.push_back({kInvalidValue, {"8", "Configure", "Mode"}});
  });
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  // The positions below are indexes into this list: 0 for slot1_1, 1 for slot2_1, 2 for slot3_1.
  ASSERT_EQ(driver.getClientManager()->nodes.size(), 3u);
  auto& server = cards.host.server();

  server.clearLog();
  EXPECT_EQ(query(driver), (Queried{static_cast<int32_t>(kInvalidValue),
                                    "Invalid value (7) for method Configure, parameter Range."}));
  // The scan ends at the first card with a count above zero and takes a single entry: slot3_1 is
  // not asked, and the second error stays queued. The answer came from index 1, so the position
  // becomes 2.
  EXPECT_EQ(queueReads(cards), (Reads{"slot1_1 count", "slot2_1 count", "slot2_1 entry"}));
  EXPECT_EQ(driver.Utility->NodeIndex(), 2);

  server.clearLog();
  EXPECT_EQ(query(driver), (Queried{static_cast<int32_t>(kInvalidValue),
                                    "Invalid value (8) for method Configure, parameter Mode."}));
  // Starting at 2 the scan wraps round, 2, 0, 1, and delivers from index 1 again, which puts the
  // position back at 2.
  EXPECT_EQ(queueReads(cards), (Reads{"slot3_1 count", "slot1_1 count", "slot2_1 count", "slot2_1 entry"}));
  EXPECT_EQ(driver.Utility->NodeIndex(), 2);

  server.clearLog();
  EXPECT_EQ(query(driver), kSuccess);
  EXPECT_EQ(queueReads(cards), (Reads{"slot3_1 count", "slot1_1 count", "slot2_1 count"}));
  EXPECT_EQ(driver.Utility->NodeIndex(), 2) << "a query without errors ends where it began";
  driver.Close();
}

TEST(ErrorQuery, TrpModulesArePassedOverWithoutATransfer) {
  TrpModules modules({3, 5});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(modules.resource(), false, false, ""), 0);
  modules.server.clearCommands();
  EXPECT_EQ(query(driver), kSuccess);
  EXPECT_EQ(query(driver), kSuccess);
  EXPECT_TRUE(modules.moduleCommands().empty());
  EXPECT_EQ(driver.Utility->NodeIndex(), 0);
  driver.Close();
}

// Two cards and a TRP module: the module is passed over on the way round.
TEST(ErrorQuery, AMixedSessionScansOnlyItsCards) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  TrpModules modules({3});
  cards.host.editCard("slot2_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {"x", "y", "z"}}); });
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(joinResources({cards.resource(), modules.resource()}), false, false, ""), 0);
  const auto& nodes = driver.getClientManager()->nodes;
  ASSERT_EQ(nodes.size(), 3u);
  // The module has to be the last node: the first query then leaves the position at 2, on the
  // module, and the second query has to begin there.
  ASSERT_EQ(nodes[2], modules.node(3));
  modules.server.clearCommands();

  cards.host.server().clearLog();
  EXPECT_EQ(query(driver).message, "Invalid value (x) for method y, parameter z.");
  EXPECT_EQ(driver.Utility->NodeIndex(), 2);
  cards.host.server().clearLog();
  EXPECT_EQ(query(driver), kSuccess);
  EXPECT_EQ(queueReads(cards), (Reads{"slot1_1 count", "slot2_1 count"}));
  EXPECT_EQ(driver.Utility->NodeIndex(), 2);
  EXPECT_TRUE(modules.moduleCommands().empty());
  driver.Close();
}

// Entries that do not have the expected form.
TEST(ErrorQuery, MalformedEntriesAreAnsweredWithoutFailing) {
  // An undefined object stands for a missing member: the member is then not created at all, which
  // differs from one holding a value of the wrong type.
  auto entry = [](zelm::Object code, zelm::Object args) {
    zelm::Object v;
    if (code.type() != zelm::Object::UNDEFINED) v.member("error_code") = code;
    if (args.type() != zelm::Object::UNDEFINED) v.member("args") = args;
    return v;
  };
  auto strings = [](std::vector<std::string> texts) {
    zelm::Object v;
    v.resize(0);
    for (auto& t : texts) v.element(v.size()) = zelm::Object(t);
    return v;
  };
  // One integer among the strings makes the whole argument list unusable: the expected answer has
  // no "a" in it either.
  zelm::Object mixedArgs = strings({"a", "b"});
  mixedArgs.element(1) = zelm::Object(int64_t{2});
  // The answer when the entry is not an object, or when its error_code is missing or not an
  // integer. Even the real 1.0 is not converted.
  const Queried unexpected{static_cast<int32_t>(0x80047059u), "Unexpected response from instrument."};
  // With a readable code but unusable arguments, the code is kept and its template is filled with
  // empty texts.
  const Queried noArguments{static_cast<int32_t>(kInvalidValue), "Invalid value () for method , parameter ."};
  struct Case {
    const char* what;
    zelm::Object raw;
    Queried expected;
  };
  // The template takes three arguments: further ones are ignored, and a missing one becomes an
  // empty text, as in "parameter .".
  const Case cases[] = {
      {"three arguments", entry(kInvalidValue, strings({"1", "Set", "Level"})),
       {static_cast<int32_t>(kInvalidValue), "Invalid value (1) for method Set, parameter Level."}},
      {"seven arguments", entry(kInvalidValue, strings({"1", "Set", "Level", "4", "5", "6", "7"})),
       {static_cast<int32_t>(kInvalidValue), "Invalid value (1) for method Set, parameter Level."}},
      {"two arguments", entry(kInvalidValue, strings({"1", "Set"})),
       {static_cast<int32_t>(kInvalidValue), "Invalid value (1) for method Set, parameter ."}},
      {"no error_code", entry(zelm::Object(), strings({"1"})), unexpected},
      {"error_code a real", entry(zelm::Object(1.0), strings({})), unexpected},
      {"error_code a string", entry(zelm::Object("0x80047010"), strings({})), unexpected},
      {"entry a string", zelm::Object("E42"), unexpected},
      {"entry an array", strings({"1"}), unexpected},
      {"args missing", entry(kInvalidValue, zelm::Object()), noArguments},
      {"args a string", entry(kInvalidValue, zelm::Object("1,Set,Level")), noArguments},
      {"an argument not a string", entry(kInvalidValue, mixedArgs), noArguments},
  };
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t before = driver.Utility->NodeIndex();
    // The entry goes to the card at which the scan will begin. As each answer moves the position
    // on, the cases alternate between the cards: 0, 1, 0 and so on.
    const std::string card = before == 0 ? "slot1_1" : "slot2_1";
    // Entries are delivered in the order they came in, so each query has to consume its own; one
    // left behind would answer a later case on the same card.
    cards.host.editCard(card, [&](PqmCard& pqm) { pqm.errorQueue.push_back(PqmError::malformed(c.raw)); });
    EXPECT_EQ(query(driver), c.expected);
    EXPECT_NE(driver.Utility->NodeIndex(), before) << "the position moves past the card that answered";
  }
  driver.Close();
}

TEST(ErrorQuery, TransferAndTypeFailuresLeaveTheQueryAtTheFailingCard) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  // Step to the second card first.
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {}}); });
  ASSERT_EQ(query(driver).code, static_cast<int32_t>(kInvalidValue));
  // From here the scan begins at slot2_1, the card given the faults, so a position of 1 after a
  // failure means that it did not move.
  ASSERT_EQ(driver.Utility->NodeIndex(), 1);

  const std::string count = "/card/slot2_1/common/error_queue/count";
  const std::string next = "/card/slot2_1/common/error_queue/next_entry";
  struct Case {
    const char* what;
    std::string path;
    HttpFault fault;
    uint32_t code;
    std::string messageBegins;
  };
  HttpFault notFound;
  notFound.status = 404;
  // A count of 1.0 has a usable value but the type real, and is refused for its type.
  HttpFault realCount;
  realCount.body = emulator::zelmBody(zelm::Object(1.0));
  HttpFault textCount;
  textCount.body = emulator::zelmBody(zelm::Object("1"));
  HttpFault serverError;
  serverError.status = 500;
  // The statuses 404 and 500 give the network code, replies of the wrong type the internal one.
  // Only the start of the message is compared, up to the colon and blank.
  const Case cases[] = {
      {"count 404", count, notFound, 0x80044001, "A network error has occurred: "},
      {"entry 404", next, notFound, 0x80044001, "A network error has occurred: "},
      {"count 500", count, serverError, 0x80044001, "A network error has occurred: "},
      {"count a real", count, realCount, 0x80044000, "An internal error has occurred: "},
      {"count a string", count, textCount, 0x80044000, "An internal error has occurred: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the queue instead of appending, so each round starts with exactly one entry,
    // whatever the round before consumed.
    cards.host.editCard("slot2_1", [](PqmCard& pqm) { pqm.errorQueue.assign(1, PqmError(kInvalidValue)); });
    HttpFault fault = c.fault;
    fault.path = c.path;
    cards.host.server().clearFaults();
    cards.host.server().addFault(fault);
    const Failure failure = failureOf([&] { query(driver); });
    EXPECT_EQ(failure.code, static_cast<int32_t>(c.code)) << failure.message;
    EXPECT_EQ(failure.message.rfind(c.messageBegins, 0), 0u) << failure.message;
    EXPECT_EQ(driver.Utility->NodeIndex(), 1) << "the failing card is examined first next time";
  }
  // Without the fault the next query (the lock free again) reads that card.
  cards.host.server().clearFaults();
  cards.host.server().clearLog();
  EXPECT_EQ(query(driver).code, static_cast<int32_t>(kInvalidValue));
  EXPECT_EQ(queueReads(cards), (Reads{"slot2_1 count", "slot2_1 entry"}));
  driver.Close();
}

TEST(ErrorQuery, AClosedSessionIsRefusedAndKeepsThePosition) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}, {"slot3_1", PqmCard()}});
  // One delivered error moves the position off 0; a position reset by Close could otherwise not be
  // told from one that was kept.
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {}}); });
  ImpOhmlane driver;
  EXPECT_EQ(failureOf([&] { query(driver); }),
            instrument_test::kNotOpen);
  ASSERT_EQ(driver.Initialize(cards.resource(), false, false, ""), 0);
  ASSERT_EQ(query(driver).code, static_cast<int32_t>(kInvalidValue));
  ASSERT_EQ(driver.Utility->NodeIndex(), 1);
  driver.Close();
  EXPECT_EQ(failureOf([&] { query(driver); }),
            instrument_test::kNotOpen);
  EXPECT_EQ(driver.Utility->NodeIndex(), 1);
}

// The position outlives the session; a later session with fewer nodes than
// it still scans its own nodes, from the first.
TEST(ErrorQuery, ASmallerLaterSessionStartsAtItsFirstNode) {
  PqmCards three({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}, {"slot3_1", PqmCard()}});
  three.host.editCard("slot2_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {}}); });
  PqmCards one({{"slot1_1", PqmCard()}});
  one.host.editCard("slot1_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {"9", "m", "p"}}); });
  ImpOhmlane driver;
  ASSERT_EQ(driver.Initialize(three.resource(), false, false, ""), 0);
  ASSERT_EQ(query(driver).code, static_cast<int32_t>(kInvalidValue));
  // Position 2 lies outside the next session, whose only index is 0.
  ASSERT_EQ(driver.Utility->NodeIndex(), 2);
  driver.Close();

  ASSERT_EQ(driver.Initialize(one.resource(), false, false, ""), 0);
  EXPECT_EQ(query(driver).message, "Invalid value (9) for method m, parameter p.");
  EXPECT_EQ(driver.Utility->NodeIndex(), 0);
  EXPECT_EQ(query(driver), kSuccess);
  driver.Close();
}

// A warning status while the session is built is answered with the next
// queued error, and the scan moves on from the card that delivered it.
TEST(ErrorQuery, TheErrorReportedByInitializeMovesThePosition) {
  PqmCards cards({{"slot1_1", PqmCard()}, {"slot2_1", PqmCard()}});
  cards.host.editCard("slot1_1", [](PqmCard& c) { c.errorQueue.push_back({kInvalidValue, {"5", "Init", "Reset"}}); });
  HttpFault redirect;
  // The warning comes from slot2_1 while the error waits on slot1_1: the scan begins at index 0
  // and does not look first at the card that gave the status.
  redirect.path = "/card/slot2_1/ohmlane/channels_count";
  redirect.status = 302;
  redirect.times = 1;
  cards.host.server().addFault(redirect);
  ImpOhmlane driver;
  EXPECT_EQ(failureOf([&] { driver.Initialize(cards.resource(), false, false, ""); }),
            Failure(static_cast<uint32_t>(kInvalidValue), "Invalid value (5) for method Init, parameter Reset."));
  // Initialize failed, yet its scan counts: index 0 delivered the error, so the next scan would
  // begin at 1.
  EXPECT_EQ(driver.Utility->NodeIndex(), 1);
}

}  // namespace
