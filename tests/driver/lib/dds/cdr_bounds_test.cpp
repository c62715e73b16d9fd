// Bounds both ways, counts the data cannot hold, size pass against the
// bytes written, and the key-only form with its key hash.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "dds/cdr.h"
#include "support/hex_bytes.h"
#include "support/memory_peak.h"
#include "wire_builder.h"

namespace {

using ohmlane_test::hex;
using ohmlane_test::toHex;
using ohmlane_test::WireBuilder;

// Only encode's verdict comes back; the octets go with the local buffer. The caller builds the
// sample first, so a value type that refuses a length throws before encode is reached.
template <class T>
bool writes(const T& sample) {
  std::vector<std::uint8_t> out;
  return ddscdr::encode(sample, out);
}

// Decoding and validating must give the same verdict on the same octets, accepted or refused; a
// difference fails the calling test without stopping it. T appears only in the body, so callers
// have to name it.
template <class T>
bool reads(const std::vector<std::uint8_t>& bytes) {
  T back;
  bool ok = ddscdr::decode(bytes.data(), bytes.size(), back);
  EXPECT_EQ(ok, ddscdr::validate<T>(bytes.data(), bytes.size()));
  return ok;
}

// Only the three strings vary here, and messageWire lays out the same three lengths as octets. A
// change to the fields of one has to be carried into the other, or the reading half of a row tests
// something else.
Message message(std::size_t target, std::size_t source, std::size_t body) {
  Message m;
  m.targetLogicalNodeID.assign(target, 't');
  m.sourceLogicalNodeID.assign(source, 's');
  m.messageBody.assign(body, 'b');
  return m;
}

std::vector<std::uint8_t> messageWire(std::size_t target, std::size_t source, std::size_t body) {
  WireBuilder w;
  w.str(std::string(target, 't')).str(std::string(source, 's')).str(std::string(body, 'b'));
  // The five words are the two reference numbers, the two halves of the time and the fragment
  // number; the single octet after them is moreFragments. Without them the data would end early
  // and be refused whatever the string lengths.
  for (int i = 0; i < 5; ++i) w.u32(0);
  w.octets(1);
  return w.bytes;
}

// A single path of the given length is enough to test the element bound. Too many targets throw
// inside the assign call, so such a sample is not returned at all.
QTLConfiguration config(std::size_t hosts, std::size_t targets, std::size_t target, std::size_t path) {
  QTLConfiguration q;
  q.hosts.assign(hosts, 'h');
  q.targets.assign(targets, std::string(target, 't'));
  q.path = {std::string(path, 'p')};
  return q;
}

// Mirrors config() field by field. The 1 on the last builder line is the number of paths; the
// three zeros after the path are the count of values, the sequence number and the type.
std::vector<std::uint8_t> configWire(std::size_t hosts, std::size_t targets, std::size_t target, std::size_t path) {
  WireBuilder w;
  w.str(std::string(hosts, 'h')).u32(static_cast<std::uint32_t>(targets));
  for (std::size_t i = 0; i < targets; ++i) w.str(std::string(target, 't'));
  w.u32(1).str(std::string(path, 'p')).u32(0).u32(0).u32(0);
  return w.bytes;
}

MultiSampleParameterDataArray array(std::size_t data, std::size_t ext, std::size_t inf, std::size_t payload) {
  MultiSampleParameterDataArray a;
  a.dataArray.resize(data);
  a.extContextArray.resize(ext);
  a.ifContextArray.resize(inf);
  // The payload goes to the first extension context alone, and with none present it is ignored.
  // Indexing without this guard would touch an empty sequence in the rows that ask for no
  // extension contexts.
  if (!a.extContextArray.empty()) a.extContextArray[0].payload.resize(payload);
  return a;
}

std::vector<std::uint8_t> arrayWire(std::uint32_t data, std::uint32_t ext, std::uint32_t inf, std::uint32_t payload) {
  WireBuilder w;
  w.u32(0).u32(data);
  // Each record is eight words, 32 octets: parameter number, a discriminator that selects no
  // branch and so has no body, two words of time, trailer, sampling type, quality and instance. At
  // the bound of 272 that makes 8704 octets.
  for (std::uint32_t i = 0; i < data; ++i) w.u32(0).u32(kNoBranch).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
  w.u32(ext);
  // As in array(), only the first element carries the payload; the others have a count of zero.
  // The number written before each payload is the context's own leading field, not part of the
  // sequence.
  for (std::uint32_t i = 0; i < ext; ++i) w.u32(0).zeros(i == 0 ? payload : 0, 1);
  w.u32(inf);
  for (std::uint32_t i = 0; i < inf; ++i) w.u32(0).zeros(0, 1);
  w.u32(0).u32(0);
  return w.bytes;
}

// A ParameterValues branch of n elements, and its wire form.
ParameterValues values(std::uint32_t label, std::size_t n) {
  // The length is applied while the branch value is being constructed, so n above the bound throws
  // out of this function and no union comes back.
  ParameterValues p;
  switch (label) {
    case DataTypeFourOctets: p.fourOctets(TypedFourOctet(n)); break;
    case DataTypeFloatSeq: p.floatValues(std::vector<float>(n)); break;
    case DataTypeShortSeq: p.shortValues(std::vector<std::int16_t>(n)); break;
    case DataTypeOctetSeq: p.octetValues(std::vector<std::uint8_t>(n)); break;
    // Each element is filled with its four octets, so only the outer length is under test; the
    // inner bound has a test of its own.
    case DataTypeFourOctetsSeq: p.fourOctetValues(std::vector<FourOctets>(n, FourOctets{{1, 2, 3, 4}})); break;
    case DataTypeTimeSeq: p.timeValues(std::vector<Time>(n)); break;
    case DataTypeDoubleSeq: p.doubleValues(std::vector<double>(n)); break;
    case DataTypeBooleanSeq: p.booleanValues(std::vector<std::uint8_t>(n)); break;
    // The setter selects the branch and its usual label, then _d() moves to another label of that
    // same branch. The other way round the setter would overwrite the label asked for.
    case DataTypeRawInt32: p.octetDataValues(std::vector<std::uint8_t>(n)); p._d(label); break;
    default: ADD_FAILURE() << label;
  }
  return p;
}

// The element size matters to the plain branches only. A sequence of four-octet elements nests a
// count in each element, so n of them take 8n octets after the outer count, not 4n. For the rest,
// label and count end at offset 8, so elements of up to 8 octets start aligned without padding.
std::vector<std::uint8_t> valuesWire(std::uint32_t label, std::uint32_t n, std::size_t element) {
  WireBuilder w;
  w.u32(label);
  if (label == DataTypeFourOctetsSeq) {
    w.u32(n);
    for (std::uint32_t i = 0; i < n; ++i) w.zeros(4, 1);
  } else {
    w.zeros(n, element);
  }
  return w.bytes;
}

TEST(CdrBounds, BothWays) {
  // Both functions take the length to try and answer whether it was accepted; bound is the largest
  // length that must pass. The item name also decides further down which kind of refusal is
  // expected, so its spelling has to match the set of strings.
  struct Row {
    const char* item;
    std::function<bool(std::size_t)> write;
    std::function<bool(std::size_t)> read;
    std::size_t bound;
  };
  // Lengths that are not under test are kept at 0 or 1, so a refusal can only come from the field
  // the row names.
  std::vector<Row> rows = {
      {"Message.targetLogicalNodeID", [](std::size_t n) { return writes(message(n, 1, 1)); },
       [](std::size_t n) { return reads<Message>(messageWire(n, 1, 1)); }, 16},
      {"Message.sourceLogicalNodeID", [](std::size_t n) { return writes(message(1, n, 1)); },
       [](std::size_t n) { return reads<Message>(messageWire(1, n, 1)); }, 16},
      {"Message.messageBody", [](std::size_t n) { return writes(message(1, 1, n)); },
       [](std::size_t n) { return reads<Message>(messageWire(1, 1, n)); }, 2048},
      {"QTLConfiguration.hosts", [](std::size_t n) { return writes(config(n, 1, 1, 1)); },
       [](std::size_t n) { return reads<QTLConfiguration>(configWire(n, 1, 1, 1)); }, 256},
      {"QTLConfiguration.targets", [](std::size_t n) { return writes(config(1, n, 1, 1)); },
       [](std::size_t n) { return reads<QTLConfiguration>(configWire(1, n, 1, 1)); }, 64},
      {"QTLConfiguration.targets[]", [](std::size_t n) { return writes(config(1, 1, n, 1)); },
       [](std::size_t n) { return reads<QTLConfiguration>(configWire(1, 1, n, 1)); }, 64},
      {"QTLConfiguration.path[]", [](std::size_t n) { return writes(config(1, 1, 1, n)); },
       [](std::size_t n) { return reads<QTLConfiguration>(configWire(1, 1, 1, n)); }, 128},
      {"dataArray", [](std::size_t n) { return writes(array(n, 1, 0, 0)); },
       [](std::size_t n) { return reads<MultiSampleParameterDataArray>(arrayWire(n, 1, 0, 0)); }, 272},
      {"extContextArray", [](std::size_t n) { return writes(array(0, n, 0, 0)); },
       [](std::size_t n) { return reads<MultiSampleParameterDataArray>(arrayWire(0, n, 0, 0)); }, 272},
      {"ifContextArray", [](std::size_t n) { return writes(array(0, 0, n, 0)); },
       [](std::size_t n) { return reads<MultiSampleParameterDataArray>(arrayWire(0, 0, n, 0)); }, 272},
      {"VrtExtContextData.payload", [](std::size_t n) { return writes(array(0, 1, 0, n)); },
       [](std::size_t n) { return reads<MultiSampleParameterDataArray>(arrayWire(0, 1, 0, n)); }, 128},
  };
  struct SeqRow {
    std::uint32_t label;
    std::size_t element;
    std::size_t bound;
  };
  // Six of the sequence bounds come to the same 40000 octets of element data: 10000 floats of 4,
  // 20000 shorts of 2, 5000 doubles of 8, and likewise for octets, times and four-octet elements.
  // The boolean and raw rows stop at 10000 single octets, and the plain four-octet value at 4.
  for (SeqRow s : {SeqRow{DataTypeFourOctets, 1, 4}, SeqRow{DataTypeFloatSeq, 4, 10000},
                   SeqRow{DataTypeShortSeq, 2, 20000}, SeqRow{DataTypeOctetSeq, 1, 40000},
                   SeqRow{DataTypeFourOctetsSeq, 4, 10000}, SeqRow{DataTypeTimeSeq, 8, 5000},
                   SeqRow{DataTypeDoubleSeq, 8, 5000}, SeqRow{DataTypeBooleanSeq, 1, 10000},
                   SeqRow{DataTypeRawInt32, 1, 10000}}) {
    // The row is captured by copy because the functions run after this loop has ended, when a
    // reference to s would dangle.
    rows.push_back({"ParameterValues", [s](std::size_t n) { return writes(values(s.label, n)); },
                    [s](std::size_t n) {
                      return reads<ParameterValues>(valuesWire(s.label, static_cast<std::uint32_t>(n), s.element));
                    },
                    s.bound});
  }
  // Strings are refused by the writer; sequences already by the value
  // type, before any element is made.
  const std::set<std::string> strings = {"Message.targetLogicalNodeID", "Message.sourceLogicalNodeID",
                                         "Message.messageBody", "QTLConfiguration.hosts",
                                         "QTLConfiguration.targets[]", "QTLConfiguration.path[]"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.item);
    EXPECT_TRUE(row.write(row.bound));
    // A string may be held overlong in memory and is turned down by encode with false. A sequence
    // cannot be, so building the sample throws and encode does not run.
    if (strings.count(row.item) != 0) {
      EXPECT_FALSE(row.write(row.bound + 1));
    } else {
      try {
        // The result is ignored on purpose: returning at all, with either verdict, means the
        // length was let through.
        row.write(row.bound + 1);
        ADD_FAILURE() << "no refusal";
      } catch (const idl::BadParam& e) {
        // The exact text is compared, so the exception must carry both numbers. For dataArray it
        // reads "sequence length 273 exceeds its bound of 272".
        EXPECT_EQ(std::string(e.what()), "sequence length " + std::to_string(row.bound + 1) +
                                             " exceeds its bound of " + std::to_string(row.bound));
      }
    }
    EXPECT_TRUE(row.read(row.bound));
    // Received data has to be refused by a false return. An exception escaping from decode would
    // fail the test, although the value types themselves throw for the same length.
    EXPECT_FALSE(row.read(row.bound + 1));
  }
}

// The outer sequence sits at its own bound of 10000 and still encodes, which leaves the inner
// bound as the only one that can be broken. After the throw the element must still hold its four
// octets.
TEST(CdrBounds, FourOctetElementOfFiveIsRefused) {
  ParameterValues p = values(DataTypeFourOctetsSeq, 10000);
  ASSERT_TRUE(writes(p));
  EXPECT_THROW(p.fourOctetValues()[9999].Octets.push_back(5), idl::BadParam);
  EXPECT_EQ(p.fourOctetValues()[9999].Octets.size(), 4u);
  // Received: an element of five octets refuses the sample.
  WireBuilder w;
  // The first element is valid and the outer count of 2 is far below its bound, so the refusal has
  // to come from checking the second element's own count.
  w.u32(DataTypeFourOctetsSeq).u32(2).zeros(4, 1).zeros(5, 1);
  EXPECT_FALSE(reads<ParameterValues>(w.bytes));
}

TEST(CdrBounds, ThousandLongPathsRoundTrip) {
  QTLConfiguration q;
  // The number of paths has no bound, only the length of each. A 128-character path takes 4 + 129
  // octets and 3 of padding, so the sample runs to about 136000 octets. Leaving values empty also
  // shows that the two sequences need not be equally long.
  q.path.assign(1000, std::string(128, 'p'));
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(ddscdr::encode(q, out));
  QTLConfiguration back;
  ASSERT_TRUE(ddscdr::decode(out.data(), out.size(), back));
  EXPECT_TRUE(back == q);
}

// Unbounded counts are checked against the data that follows before
// anything is allocated: a few octets announcing 2^32-1 elements are
// refused at once.
TEST(CdrBounds, HugeCountsAreRefusedWithoutAllocating) {
  // The announced count sits at a different depth in each input. In the third, 64 octets follow,
  // enough for at most 16 discriminators of 4 octets, against 268435456 values announced. In the
  // fourth, the outer count of one value is true and the count inside that value is not.
  std::vector<std::vector<std::uint8_t>> inputs = {
      WireBuilder().str("h").u32(0).u32(0xFFFFFFFF).bytes,                 // path
      WireBuilder().str("h").u32(0).u32(0).u32(0xFFFFFFFF).bytes,          // values
      WireBuilder().str("h").u32(0).u32(0).u32(0x10000000).octets(64).bytes,
      WireBuilder().str("h").u32(0).u32(0).u32(1).u32(6).u32(4).u32(0xFFFFFFF0).bytes,  // compressed data
  };
  // The base limit is 32 MiB. Even at one octet per element, the smallest of these counts would
  // need 256 MiB, so an allocation made from the count goes clearly past it.
  const std::size_t limit = ohmlane_test::forSanitizers(32u << 20);
  // Measuring has to begin before the first decode and end after the last, so that the peak covers
  // the whole loop.
  ohmlane_test::PeakMemory peak(limit, [] {});
  auto start = std::chrono::steady_clock::now();
  for (const auto& in : inputs) EXPECT_FALSE(reads<QTLConfiguration>(in)) << toHex(in);
  // The clock catches what the memory limit cannot: a reader that walks through billions of
  // elements without storing them. One second covers the four inputs together.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_LT(peak.stop(), limit);
}

// Random samples: the size pass equals the octets written, and they read
// back equal.
std::string randomText(std::mt19937& rng, std::size_t max) {
  // The added 1 makes max itself a possible length, so a call with 16 yields 0 to 16 characters
  // and can land exactly on a bound.
  std::string s(rng() % (max + 1), 'a');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  return s;
}

// Eleven equally likely cases: 0 to 8 each set one branch, 9 leaves the union unset, and 10 gives
// it a discriminator without a branch.
ConfigurationValue randomConfigValue(std::mt19937& rng) {
  ConfigurationValue v;
  switch (rng() % 11) {
    case 0: v.boolValue(rng() % 2 == 0); break;
    // Shifting a 32-bit draw by 20 puts digits into both halves of the 64-bit number, so halves
    // swapped on the wire would show.
    case 1: v.intValue(static_cast<std::int64_t>(rng()) << 20); break;
    case 2: v.floatValue(rng() / 7.0); break;
    case 3: v.sequenceValue(randomText(rng, 40)); break;
    case 4: v.stringValue(randomText(rng, 40)); break;
    case 5: v.jsonValue(randomText(rng, 40)); break;
    case 6: v.compressedValue(CompressedData{ConfigurationTypeJson, std::vector<std::uint8_t>(rng() % 50, 7)}); break;
    case 7: v.getValue(true); break;
    case 8: v.errorValue(Error{static_cast<std::int32_t>(rng()), randomText(rng, 30)}); break;
    case 9: break;
    // This gives 9 to 108, just past the last discriminator that has a branch. The union is still
    // unset, so nothing but the label is written.
    default: v._d(9 + rng() % 100); break;
  }
  return v;
}

ParameterValues randomParameterValues(std::mt19937& rng) {
  ParameterValues p;
  // Labels run from 0 to 32, which includes ones without a branch. Drawing the label and asking
  // for its branch, instead of drawing a branch, also reaches the labels that share one.
  std::uint32_t label = rng() % 33;
  std::size_t n = rng() % 9;
  switch (ParameterValues::idl_branch(label)) {
    case 1: p.floatValue(1.25f); break;
    case 2: p.longValue(-5); break;
    case 3: p.shortValue(7); break;
    case 4: p.unsignedLongValue(8); break;
    case 5: p.unsignedShortValue(9); break;
    case 6: p.octetValue(1); break;
    case 7: p.fourOctets(TypedFourOctet(n % 5, 3)); break;
    case 8: p.booleanValue(true); break;
    case 9: p.timeValue({1, 2}); break;
    case 10: p.unsignedLongLongValue(3); break;
    case 11: p.longLongValue(-3); break;
    case 12: p.doubleValue(0.5); break;
    case 13: p.floatValues(std::vector<float>(n, 2.5f)); break;
    case 14: p.longValues(std::vector<std::int32_t>(n, -2)); break;
    case 15: p.shortValues(std::vector<std::int16_t>(n, 4)); break;
    case 16: p.unsignedLongValues(std::vector<std::uint32_t>(n, 4)); break;
    case 17: p.unsignedShortValues(std::vector<std::uint16_t>(n, 4)); break;
    case 18: p.octetValues(std::vector<std::uint8_t>(n, 4)); break;
    // The inner length comes from n as well: n = 8 gives eight elements of three octets, which
    // need padding between them, and n = 5 gives five empty ones.
    case 19: p.fourOctetValues(std::vector<FourOctets>(n, FourOctets{TypedFourOctet(n % 5, 1)})); break;
    case 20: p.booleanValues(std::vector<std::uint8_t>(n, 1)); break;
    case 21: p.timeValues(std::vector<Time>(n, Time{5, 6})); break;
    case 22: p.unsignedLongLongValues(std::vector<std::uint64_t>(n, 4)); break;
    case 23: p.longLongValues(std::vector<std::int64_t>(n, 4)); break;
    case 24: p.doubleValues(std::vector<double>(n, 4)); break;
    case 25: p.octetDataValues(std::vector<std::uint8_t>(n, 4)); break;
    default: break;
  }
  // Each setter leaves its own label behind, so the drawn one is put back last. For a label
  // without a branch this is the only step, and the union carries the bare number.
  p._d(label);
  return p;
}

template <class T>
void expectSizeMatches(const T& sample) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(ddscdr::encode(sample, out));
  // The size pass leaves out the four header octets, hence the 4 added here.
  EXPECT_EQ(out.size(), 4 + ddscdr::serializedSize(sample));
  T back;
  ASSERT_TRUE(ddscdr::decode(out.data(), out.size(), back));
  EXPECT_TRUE(back == sample);
  // The first encode used the default order; here both are named. decode is not told which one was
  // used and must take it from the header.
  for (auto order : {eprosima::fastcdr::Cdr::BIG_ENDIANNESS, eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS}) {
    ASSERT_TRUE(ddscdr::encode(sample, out, order));
    T other;
    ASSERT_TRUE(ddscdr::decode(out.data(), out.size(), other));
    EXPECT_TRUE(other == sample);
  }
}

TEST(CdrBounds, SizePassEqualsBytesWrittenForRandomSamples) {
  // The fixed seed gives the same samples on every run, so a failure can be repeated. One more
  // draw anywhere in the helpers shifts all samples after it.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    Message m;
    m.targetLogicalNodeID = randomText(rng, 16);
    m.sourceLogicalNodeID = randomText(rng, 16);
    m.messageBody = randomText(rng, 100);
    m.myReferenceNumber = rng();
    m.time = {static_cast<std::uint32_t>(rng()), 3};
    m.moreFragments = rng() % 2 == 0;
    expectSizeMatches(m);

    QTLConfiguration q;
    q.hosts = randomText(rng, 30);
    for (std::size_t i = rng() % 5; i > 0; --i) q.targets.push_back(randomText(rng, 64));
    // Up to 16 paths, each pushed together with a value. Their mixed lengths move the values to
    // varying offsets, which exercises the padding ahead of 8-octet numbers.
    for (std::size_t i = rng() % 17; i > 0; --i) {
      q.path.push_back(randomText(rng, 128));
      q.values.push_back(randomConfigValue(rng));
    }
    q.sequenceNum = rng();
    expectSizeMatches(q);

    MultiSampleParameterDataArray a;
    a.parameterID = rng();
    for (std::size_t i = rng() % 12; i > 0; --i) {
      MultiSampleParameterDataQTL s;
      s.parameterID = rng();
      s.payload = randomParameterValues(rng);
      a.dataArray.push_back(s);
    }
    for (std::size_t i = rng() % 3; i > 0; --i) {
      // These lengths stay under the bound: 0 to 127 octets against 128.
      a.extContextArray.push_back(VrtExtContextData{1, std::vector<std::uint8_t>(rng() % 128, 2)});
      a.ifContextArray.push_back(VrtIfContextData{2, std::vector<std::uint8_t>(rng() % 5, 3)});
    }
    expectSizeMatches(a);
  }
}

TEST(CdrKeys, KeyOnlyFormAndHash) {
  Message m;
  m.targetLogicalNodeID = "abcde";
  m.messageBody = "ignored";
  // The key is the target name alone: 4 octets of length, 5 letters and the closing zero make 10,
  // and the header adds 4 when asked for. The message body does not count.
  EXPECT_EQ(ddscdr::keySize(m, false), 10u);
  EXPECT_EQ(ddscdr::keySize(m, true), 14u);
  std::array<std::uint8_t, 16> hash{};
  // This key would fit into 16 octets, yet the hash expected is not the key padded with zeros: a
  // 16-character name needs 21 octets, and the form of the hash does not depend on the name at
  // hand.
  ASSERT_TRUE(ddscdr::keyHash(m, hash));
  EXPECT_EQ(toHex(std::vector<std::uint8_t>(hash.begin(), hash.end())),
            toHex(hex("5d8a0ed1c78dfb419bfda06ae2d73459")));

  QTLConfiguration q;
  q.hosts = "h";
  EXPECT_EQ(ddscdr::keySize(q, false), 6u);
  ASSERT_TRUE(ddscdr::keyHash(q, hash));
  EXPECT_EQ(toHex(std::vector<std::uint8_t>(hash.begin(), hash.end())),
            toHex(hex("003f7f381ceab85dc6d1d5dc68f58e9c")));

  MultiSampleParameterDataArray a;
  a.parameterID = 0x01020304;
  EXPECT_EQ(ddscdr::keySize(a, false), 4u);
  EXPECT_EQ(ddscdr::keySize(a, true), 8u);
  // A 4-octet key fits, so the hash is the key itself, most significant octet first whatever the
  // host's order, followed by twelve zeros.
  ASSERT_TRUE(ddscdr::keyHash(a, hash));
  EXPECT_EQ(toHex(std::vector<std::uint8_t>(hash.begin(), hash.end())),
            "01 02 03 04 00 00 00 00 00 00 00 00 00 00 00 00");

  // A key over its bound has no key form.
  m.targetLogicalNodeID.assign(17, 'x');
  EXPECT_FALSE(ddscdr::keyHash(m, hash));

  // Reading the key-only form fills the key alone.
  std::vector<std::uint8_t> key = hex("06 00 00 00 61 62 63 64 65 00");
  // The buffer only refers to the vector's octets, so key must outlive it. There is no header in
  // them, which is why the byte order is given to the Cdr object by hand.
  eprosima::fastcdr::FastBuffer buffer(reinterpret_cast<char*>(key.data()), key.size());
  eprosima::fastcdr::Cdr cdr(buffer, eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS);
  Message back;
  ASSERT_TRUE(ddscdr::deserializeKey(cdr, reinterpret_cast<const char*>(key.data()) + key.size(), back));
  EXPECT_EQ(back.targetLogicalNodeID, "abcde");
}

}  // namespace
