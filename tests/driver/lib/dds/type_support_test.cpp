// The type support as Fast DDS calls it, and the content filters on
// serialised samples.
#include "dds/type_support.h"

#include <fastdds/dds/core/LoanableSequence.hpp>
#include <gtest/gtest.h>

#include "dds/content_filter.h"
#include "support/hex_bytes.h"
#include "wire_builder.h"

namespace {

using eprosima::fastrtps::rtps::SerializedPayload_t;
using ohmlane_test::hex;
using ohmlane_test::WireBuilder;

// The constructor only reserves room and leaves length at 0, so length has to be set by hand or a
// reader would see an empty payload. The bytes must already start with the four-octet
// encapsulation header.
SerializedPayload_t payloadOf(const std::vector<std::uint8_t>& bytes) {
  SerializedPayload_t p(static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), p.data);
  p.length = static_cast<std::uint32_t>(bytes.size());
  return p;
}

TEST(TypeSupport, NamesAndKeys) {
  EXPECT_STREQ(MessageTypeSupportImpl().getName(), "Message");
  EXPECT_STREQ(QTLConfigurationTypeSupportImpl().getName(), "QTLConfiguration");
  EXPECT_STREQ(MultiSampleParameterDataArrayTypeSupportImpl().getName(), "MultiSampleParameterDataArray");
  MessageTypeSupportImpl ts;
  EXPECT_TRUE(ts.m_isGetKeyDefined);
  Message m;
  m.targetLogicalNodeID = "abcde";
  eprosima::fastrtps::rtps::InstanceHandle_t handle;
  // getKey reduces the key field to the 16-octet instance handle that tells instances apart. The
  // first and last octets are pinned, so a change in how the key is formed shows up here.
  ASSERT_TRUE(ts.getKey(&m, &handle));
  EXPECT_EQ(handle.value[0], 0x5d);
  EXPECT_EQ(handle.value[15], 0x59);
  // Compares addresses, not contents: the type support must hand out the one shared accessor
  // object.
  EXPECT_EQ(&ts.fieldAccess(), &ddsfields::FieldAccess<Message>::instance());
}

TEST(TypeSupport, SerializeMatchesSizeProviderAndRefusesOverBound) {
  QTLConfigurationTypeSupportImpl ts;
  QTLConfiguration q;
  q.hosts = "127.0.0.9";
  q.path = {"a/b"};
  q.values.resize(1);
  q.values[0].floatValue(0.25);
  // The provider returns a callable that works through the pointer to q, so it is called at once
  // while q is unchanged. Its result sizes the buffer, and the length check below proves that it
  // counts exactly what serialize writes.
  std::uint32_t size = ts.getSerializedSizeProvider(&q)();
  SerializedPayload_t payload(size);
  ASSERT_TRUE(ts.serialize(&q, &payload));
  EXPECT_EQ(payload.length, size);
  EXPECT_EQ(payload.encapsulation, CDR_LE);
  // createData hands out an untyped pointer that has to go back through deleteData, here at the
  // end of the test.
  void* back = ts.createData();
  ASSERT_TRUE(ts.deserialize(&payload, back));
  EXPECT_TRUE(*static_cast<QTLConfiguration*>(back) == q);
  EXPECT_FALSE(ts.failed(static_cast<QTLConfiguration*>(back)));

  // Over a bound: refused, nothing thrown. Too small a buffer: refused too.
  q.hosts.assign(257, 'h');
  SerializedPayload_t big(ts.getSerializedSizeProvider(&q)());
  // hosts accepts 257 characters on assignment, so its bound is enforced only when the sample is
  // written.
  EXPECT_FALSE(ts.serialize(&q, &big));
  q.hosts = "127.0.0.9";
  // A sequence, unlike the string above, checks its bound on assignment: 65 targets throw before
  // any serialising. hosts was made valid again first, so the next refusal can come only from the
  // buffer size.
  EXPECT_THROW(q.targets.assign(65, "t"), idl::BadParam);
  SerializedPayload_t small(8);
  EXPECT_FALSE(ts.serialize(&q, &small));
  ts.deleteData(back);
}

// A sample that does not deserialise is reset and remembered as failed
// until a good one is read into the same place.
TEST(TypeSupport, FailedSamplesAreMarked) {
  MessageTypeSupportImpl ts;
  auto* sample = static_cast<Message*>(ts.createData());
  // Both strings are well formed and the data ends right after the count of 100, so decoding fails
  // late. After the header, "node" takes 4 + 5 octets, padding goes to 12, "src" ends at 20 and
  // the count at 24.
  SerializedPayload_t bad = payloadOf(WireBuilder().str("node").str("src").u32(100).bytes);
  EXPECT_FALSE(ts.deserialize(&bad, sample));
  EXPECT_TRUE(ts.failed(sample));
  // The node name had already been readable when decoding failed, so this shows that no half-read
  // sample is left behind.
  EXPECT_TRUE(*sample == Message{});
  Message good;
  good.targetLogicalNodeID = "n";
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(ddscdr::encode(good, bytes));
  SerializedPayload_t ok = payloadOf(bytes);
  // Reads into the same address on purpose: the failed mark belongs to the sample's place and must
  // go away once a good sample is stored there.
  EXPECT_TRUE(ts.deserialize(&ok, sample));
  EXPECT_FALSE(ts.failed(sample));
  EXPECT_EQ(sample->targetLogicalNodeID, "n");
  ts.deleteData(sample);
}

// "%" stands for any run of characters, the empty one included, and "_" for exactly one. The
// pattern must cover the whole text: "a_" fails on "abc" because the "c" is left over. Letter case
// counts.
TEST(ContentFilter, SqlLike) {
  struct Row {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Row rows[] = {
      {"127.0.0.5", "127.0.0.5", true}, {"127.0.0.5", "127.0.0.%", true}, {"127.0.0.5", "%", true},
      {"", "%", true},                  {"", "", true},                   {"abc", "a_c", true},
      {"abc", "a_", false},             {"abc", "%c", true},              {"abc", "%b", false},
      {"aXbXc", "a%b%c", true},         {"abc", "ABC", false},            {"ab", "abc", false},
  };
  for (const Row& row : rows) EXPECT_EQ(sqlLike(row.text, row.pattern), row.match) << row.text << " " << row.pattern;
}

#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

TEST(ContentFilter, FactoryMakesTheTwoFiltersOnly) {
  ContentFilterFactory factory;
  eprosima::fastdds::dds::LoanableSequence<const char*> params;
  params.length(1);
  // The parameter replaces %0 in the expression, giving LIKE 'node%'. It is quoted here and bare
  // in the later update; both forms have to work.
  params[0] = "'node%'";
  eprosima::fastdds::dds::IContentFilter* target = nullptr;
  ASSERT_EQ(factory.create_content_filter(kContentFilterClass, "Message", nullptr, "targetLogicalNodeID LIKE %0",
                                          params, target),
            eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
  eprosima::fastdds::dds::LoanableSequence<const char*> none;
  eprosima::fastdds::dds::IContentFilter* response = nullptr;
  ASSERT_EQ(factory.create_content_filter(kContentFilterClass, "QTLConfiguration", nullptr,
                                          "type='QTLConfigurationResponse'", none, response),
            eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
  eprosima::fastdds::dds::IContentFilter* other = nullptr;
  // Any comparison outside the two supported forms must be refused, and the caller's pointer must
  // stay null so that nobody uses a filter that was not made.
  EXPECT_NE(factory.create_content_filter(kContentFilterClass, "QTLConfiguration", nullptr, "sequenceNum > 4", none,
                                          other),
            eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
  EXPECT_EQ(other, nullptr);

  // The sample info and the reader GUID are passed empty, since these filters decide from the
  // serialised payload alone.
  auto evaluate = [](eprosima::fastdds::dds::IContentFilter* f, const std::vector<std::uint8_t>& bytes) {
    SerializedPayload_t p = payloadOf(bytes);
    return f->evaluate(p, {}, {});
  };
  auto wire = [](const auto& sample) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(ddscdr::encode(sample, out));
    return out;
  };
  Message m;
  m.targetLogicalNodeID = "node7";
  EXPECT_TRUE(evaluate(target, wire(m)));
  m.targetLogicalNodeID = "other";
  EXPECT_FALSE(evaluate(target, wire(m)));
  // Malformed after the key: never passed on.
  EXPECT_FALSE(evaluate(target, WireBuilder().str("node7").str("x").u32(3000).bytes));

  // New parameters for the same filter.
  params[0] = "oth%";
  // A null expression together with an existing filter keeps the expression and swaps only the
  // parameters. m still names "other", which 'node%' rejected and "oth%" now accepts.
  ASSERT_EQ(factory.create_content_filter(kContentFilterClass, "Message", nullptr, nullptr, params, target),
            eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
  EXPECT_TRUE(evaluate(target, wire(m)));

  QTLConfiguration q;
  q.values.resize(2);
  // Puts a union holding an error into the sample, so the filter must cope with values of
  // differing shape and not just default ones.
  q.values[0].errorValue(Error{1, "e"});
  q.type = QTLConfigurationResponse;
  EXPECT_TRUE(evaluate(response, wire(q)));
  q.type = QTLConfigurationRequest;
  EXPECT_FALSE(evaluate(response, wire(q)));
  std::vector<std::uint8_t> cut = wire(q);
  cut.resize(cut.size() - 4);
  EXPECT_FALSE(evaluate(response, cut));

  EXPECT_EQ(factory.delete_content_filter(kContentFilterClass, target), eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
  EXPECT_EQ(factory.delete_content_filter(kContentFilterClass, response),
            eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK);
}

}  // namespace
