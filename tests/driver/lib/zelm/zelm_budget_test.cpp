// What decoded replies may take: the decoder's budget per body and per
// batch, empty containers that cost nothing until their first element, and
// a hostile reply of 16 MiB of empty arrays that fails as an oversized
// transfer with the process's memory under a fixed bound.
#include <gtest/gtest.h>

#include <string>

#include "zelm/zelm_budget.h"
#include "zelm/zelm_client.h"
#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "emulator/pqm_host.h"
#include "support/loopback.h"
#include "support/memory_peak.h"

namespace {

using zelm::Decoder;
using zelm::DecodeBudget;
using zelm::Object;

constexpr std::size_t MiB = std::size_t{1} << 20;

// "[" followed by n empty arrays and "]": 2 body bytes per element.
std::string emptyArrays(std::size_t n) {
  std::string body(2 * n + 2, ']');
  body[0] = '[';
  for (std::size_t i = 0; i < n; ++i) body[1 + 2 * i] = '[';
  return body;
}

// Feeds the body in pieces of the given size; the last write's result.
int32_t feed(Decoder& decoder, const std::string& body, std::size_t piece) {
  int32_t result = 0;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const std::size_t n = std::min(piece, body.size() - at);
    result = decoder.write(body.data() + at, static_cast<int32_t>(n));
    if (result < 0) return result;
  }
  return result;
}

TEST(DecodeBudgetTest, EmptyArraysCostOnlyTheirElementWhateverTheSplit) {
  const std::size_t n = 1000;
  const std::string body = emptyArrays(n);
  const std::size_t needed = zelm::cost::array + n * zelm::cost::element;
  for (std::size_t piece : {body.size(), std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(piece);
    Object value;
    Decoder enough;
    enough.start(value, needed);
    EXPECT_GT(feed(enough, body, piece), 0);
    EXPECT_TRUE(enough.finished());
    EXPECT_FALSE(enough.overBudget());
    ASSERT_EQ(value.size(), n);
    Object empty;
    empty.setType(Object::ARRAY);
    EXPECT_EQ(value.at(n - 1), empty);
  }
  // Some bytes short: the body fails part way, as over budget.
  Object value;
  Decoder tight;
  tight.start(value, needed - 3 * zelm::cost::element);
  EXPECT_EQ(tight.write(body.data(), static_cast<int32_t>(body.size())), -1);
  EXPECT_TRUE(tight.overBudget());
  EXPECT_FALSE(tight.finished());
  EXPECT_EQ(tight.write("]", 1), -1);  // failed until the next start
}

TEST(DecodeBudgetTest, EveryKindOfItemIsCharged) {
  // Each body is a few bytes: its value must not fit in a budget of 8
  // bytes, and must fit in its own cost.
  Object member;
  member.member("key") = Object(true);
  Object longText(std::string(300, 'x'));
  Object run;
  for (int i = 0; i < 300; ++i) run.element(static_cast<unsigned>(i)) = Object(i);
  Object nested;
  nested.element(0).element(0).element(0) = Object(1.5);
  for (const Object* value : {&member, &longText, &run, &nested}) {
    std::string body;
    zelm::Encoder encoder;
    encoder.start(*value);
    char buffer[4096];
    for (int32_t n; (n = encoder.read(buffer, sizeof buffer)) > 0;) body.append(buffer, static_cast<std::size_t>(n));
    Object small;
    Decoder decoder;
    decoder.start(small, 8);
    EXPECT_EQ(decoder.write(body.data(), static_cast<int32_t>(body.size())), -1) << *value;
    EXPECT_TRUE(decoder.overBudget()) << *value;
    Object whole;
    EXPECT_TRUE(zelm::decode(body, whole)) << *value;
    EXPECT_EQ(whole, *value);
  }
}

TEST(DecodeBudgetTest, TheDecodersOfABatchShareItsBudgetAndGiveBackWhatTheyLeave) {
  const std::string body = emptyArrays(10000);
  DecodeBudget batch(300000);
  Object first;
  Object second;
  Decoder a;
  Decoder b;
  a.start(first, zelm::decodedReplyLimit, &batch);
  ASSERT_GT(a.write(body.data(), static_cast<int32_t>(body.size())), 0);
  // What a decoder drew and did not use goes back when it is reset; what
  // its value holds stays charged.
  a.reset();
  const std::size_t used = 300000 - batch.remaining();
  EXPECT_GE(used, 10000 * zelm::cost::element);
  EXPECT_LE(used, 10000 * zelm::cost::element + zelm::cost::array);
  // The second body would fit its own limit, not what the batch has left.
  b.start(second, zelm::decodedReplyLimit, &batch);
  EXPECT_EQ(b.write(body.data(), static_cast<int32_t>(body.size())), -1);
  EXPECT_TRUE(b.overBudget());
  EXPECT_EQ(batch.remaining(), 0u);
  b.reset();
  EXPECT_FALSE(b.overBudget());
}

TEST(DecodeBudgetTest, EmptyContainersCopyCompareAndGrowLikeAnyOther) {
  Object decoded;
  ASSERT_TRUE(zelm::decode(emptyArrays(3), decoded));
  Object made;
  for (unsigned i = 0; i < 3; ++i) made.element(i).setType(Object::ARRAY);
  EXPECT_EQ(decoded, made);
  Object copy = decoded;
  EXPECT_EQ(copy, made);
  copy.element(1).element(0) = Object(7);
  EXPECT_EQ(copy.at(1).size(), 1u);
  EXPECT_EQ(decoded.at(1).size(), 0u);
  EXPECT_NE(copy, decoded);
  Object resized;
  resized.setType(Object::ARRAY);
  EXPECT_EQ(resized.resize(0), 0u);
  EXPECT_EQ(resized.size(), 0u);
  EXPECT_EQ(resized.resize(2), 2u);
  EXPECT_EQ(resized.at(1), Object());
}

// A 16 MiB reply of empty arrays (8 million of them): the transfer fails as
// oversized, and the process never holds much more than the reply budget
// (before, it grew to gigabytes). Should the bound be broken, the server is
// stopped so that the test fails instead of exhausting the machine.
TEST(DecodeBudgetTest, ABodyOfSixteenMebibytesOfEmptyArraysFailsWithMemoryBounded) {
  emulator::PqmHost host;
  host.addCard("slot1_1", emulator::PqmCard("PQM-2104"));
  host.start(ohmlane_test::claimLoopbackHost(), 0);
  emulator::HttpFault hostile;
  hostile.path = "/card/slot1_1/ohmlane/channels/CH1/resistance";
  hostile.body = emptyArrays(zelm::replyBodyLimit / 2 - 1);
  ASSERT_EQ(hostile.body->size(), zelm::replyBodyLimit);
  host.server().addFault(hostile);
  hostile.body.reset();
  zelm::Client client;
  std::deque<Object> values;
  // The reply budget, the server's copies of the body and some slack.
  const std::size_t bound = ohmlane_test::forSanitizers(zelm::decodedReplyLimit + 4 * zelm::replyBodyLimit + 32 * MiB);
  ohmlane_test::PeakMemory peak(bound, [&] { host.stop(); });
  try {
    client.getPathValues(host.hostPort() + "/card/slot1_1/ohmlane/channels/CH1/resistance", values);
    ADD_FAILURE() << "no failure";
  } catch (const zelm::OversizeTransfer& e) {
    EXPECT_EQ(e.codes(), (std::set<int32_t>{23}));
    EXPECT_STREQ(e.what(), "error during transfer (23)");
  } catch (const zelm::BadTransfer& e) {
    ADD_FAILURE() << "not an oversized transfer: " << e.what();
  }
  const std::size_t growth = peak.stop();
  EXPECT_FALSE(peak.exceeded()) << growth / MiB << " MiB";
  EXPECT_LT(growth, bound) << growth / MiB << " MiB";
  values.clear();
  // The client is still usable.
  client.getPathValues(host.hostPort() + "/card/slot1_1/ohmlane/channels_count", values);
  EXPECT_EQ(values.front(), Object(int64_t{4}));
}

}  // namespace
