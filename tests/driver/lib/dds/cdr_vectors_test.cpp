// Hand-written wire vectors of the message types, read in both byte orders
// and written in the host's (little-endian) order.
#include <gtest/gtest.h>

#include "dds/cdr.h"
#include "support/hex_bytes.h"

namespace {

using ohmlane_test::hex;
using ohmlane_test::toHex;

// Both strings hold the body without its header, which is put in front here: 00 01 for
// little-endian, 00 00 for big-endian. Only the little-endian form is compared with what encode
// writes; the big-endian one is only read.
template <class T>
void expectWire(const T& sample, const std::string& le, const std::string& be) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(ddscdr::encode(sample, out));
  // Passing the expected text through hex() and back evens out its spacing, and a mismatch prints
  // as readable octets.
  EXPECT_EQ(toHex(out), toHex(hex("00 01 00 00 " + le)));
  EXPECT_EQ(out.size(), 4 + ddscdr::serializedSize(sample));
  for (const std::string& in : {"00 01 00 00 " + le, "00 00 00 00 " + be}) {
    std::vector<std::uint8_t> bytes = hex(in);
    T back;
    // A failed decode leaves this helper at once, since comparing a half-read value would say
    // little. The calling test goes on with its next vector.
    ASSERT_TRUE(ddscdr::decode(bytes.data(), bytes.size(), back)) << in;
    EXPECT_TRUE(back == sample) << in;
    EXPECT_TRUE(ddscdr::validate<T>(bytes.data(), bytes.size())) << in;
  }
}

// A string's length includes its closing zero, and padding brings the next number to a multiple of
// 4: "n1" is length 3, three octets and one of padding. The empty body still has length 1 and one
// zero octet. The flag ends the sample at 45 octets, with no padding after it.
TEST(CdrVectors, Message) {
  Message m;
  m.targetLogicalNodeID = "n1";
  m.sourceLogicalNodeID = "d";
  m.myReferenceNumber = 7;
  m.yourReferenceNumber = 8;
  m.time = {1, 2};
  m.fragmentNumber = 3;
  m.moreFragments = true;
  expectWire(m,
             "03 00 00 00 6E 31 00 00 02 00 00 00 64 00 00 00 01 00 00 00 00 00 00 00 "
             "07 00 00 00 08 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 01",
             "00 00 00 03 6E 31 00 00 00 00 00 02 64 00 00 00 00 00 00 01 00 00 00 00 "
             "00 00 00 07 00 00 00 08 00 00 00 01 00 00 00 02 00 00 00 03 01");
}

TEST(CdrVectors, QTLConfiguration) {
  QTLConfiguration q;
  q.hosts = "h";
  q.targets = {"t"};
  q.path = {"p/q"};
  // The second value stays unset and is written as its discriminator alone, FF FF FF FF. The first
  // needs no padding before its 8-octet number, because its discriminator happens to end at offset
  // 40, counted after the header.
  q.values.resize(2);
  q.values[0].intValue(5);
  q.sequenceNum = 9;
  // The enumeration travels as a 4-octet number, here 1.
  q.type = QTLConfigurationResponse;
  expectWire(q,
             "02 00 00 00 68 00 00 00 01 00 00 00 02 00 00 00 74 00 00 00 01 00 00 00 "
             "04 00 00 00 70 2F 71 00 02 00 00 00 01 00 00 00 05 00 00 00 00 00 00 00 "
             "FF FF FF FF 09 00 00 00 01 00 00 00",
             "00 00 00 02 68 00 00 00 00 00 00 01 00 00 00 02 74 00 00 00 00 00 00 01 "
             "00 00 00 04 70 2F 71 00 00 00 00 02 00 00 00 01 00 00 00 00 00 00 00 05 "
             "FF FF FF FF 00 00 00 09 00 00 00 01");
}

// The branch number equals the discriminator each setter is expected to leave. Any other number,
// such as the -1 used below, returns the union untouched.
ConfigurationValue configValue(int branch) {
  ConfigurationValue v;
  switch (branch) {
    case 0: v.boolValue(true); break;
    case 1: v.intValue(-2); break;
    case 2: v.floatValue(1.5); break;
    case 3: v.sequenceValue("a,b"); break;
    case 4: v.stringValue("x"); break;
    case 5: v.jsonValue("{}"); break;
    case 6: v.compressedValue(CompressedData{ConfigurationTypeString, {0xAA, 0xBB}}); break;
    case 7: v.getValue(true); break;
    case 8: v.errorValue(Error{404, "no"}); break;
    default: break;
  }
  return v;
}

// Every branch of ConfigurationValue, and the union never set.
TEST(CdrVectors, ConfigurationValueBranches) {
  struct Row {
    int branch;
    const char* le;
    const char* be;
  };
  // Rows 1 and 2 show the alignment rule: the discriminator ends at offset 4, so four zero octets
  // come before an 8-octet number. The flag in row 7 follows directly. In row 8 the code 404
  // appears as 0x194, followed by a string of length 3.
  const Row rows[] = {
      {0, "00 00 00 00 01", "00 00 00 00 01"},
      {1, "01 00 00 00 00 00 00 00 FE FF FF FF FF FF FF FF", "00 00 00 01 00 00 00 00 FF FF FF FF FF FF FF FE"},
      {2, "02 00 00 00 00 00 00 00 00 00 00 00 00 00 F8 3F", "00 00 00 02 00 00 00 00 3F F8 00 00 00 00 00 00"},
      {3, "03 00 00 00 04 00 00 00 61 2C 62 00", "00 00 00 03 00 00 00 04 61 2C 62 00"},
      {4, "04 00 00 00 02 00 00 00 78 00", "00 00 00 04 00 00 00 02 78 00"},
      {5, "05 00 00 00 03 00 00 00 7B 7D 00", "00 00 00 05 00 00 00 03 7B 7D 00"},
      {6, "06 00 00 00 04 00 00 00 02 00 00 00 AA BB", "00 00 00 06 00 00 00 04 00 00 00 02 AA BB"},
      {7, "07 00 00 00 01", "00 00 00 07 01"},
      {8, "08 00 00 00 94 01 00 00 03 00 00 00 6E 6F 00", "00 00 00 08 00 00 01 94 00 00 00 03 6E 6F 00"},
      {-1, "FF FF FF FF", "FF FF FF FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.le);
    ConfigurationValue v = configValue(row.branch);
    // The cast turns -1 into 4294967295, the discriminator of a union that was never set, so the
    // last row needs no special case.
    EXPECT_EQ(v._d(), static_cast<std::uint32_t>(row.branch));
    expectWire(v, row.le, row.be);
  }
}

TEST(CdrVectors, UnknownDiscriminatorsAreKept) {
  for (const char* in : {"00 01 00 00 09 00 00 00", "00 00 00 00 00 00 00 09"}) {
    std::vector<std::uint8_t> bytes = hex(in);
    ConfigurationValue v;
    // The union starts out holding a string, so the test also shows that decoding an unknown
    // discriminator drops the old branch instead of leaving it beside the new label.
    v.stringValue("old");
    ASSERT_TRUE(ddscdr::decode(bytes.data(), bytes.size(), v));
    EXPECT_EQ(v._d(), 9u);
    EXPECT_EQ(v.branch(), 0u);
  }
  ParameterValues p;
  // 1F is 31, which lies past the labels that have a branch. The discriminator is all the data
  // there is, and that is enough for a successful read.
  std::vector<std::uint8_t> bytes = hex("00 01 00 00 1F 00 00 00");
  ASSERT_TRUE(ddscdr::decode(bytes.data(), bytes.size(), p));
  EXPECT_EQ(p._d(), 31u);
  EXPECT_EQ(p.branch(), 0u);
  // A configuration whose type is no enumerator is taken as it came.
  QTLConfiguration q;
  // The cast makes a value outside the named ones. It must survive both writing and reading, so
  // neither side may check the type against its enumerators.
  q.type = static_cast<QTLConfigurationType>(7);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(ddscdr::encode(q, out));
  QTLConfiguration back;
  ASSERT_TRUE(ddscdr::decode(out.data(), out.size(), back));
  EXPECT_EQ(static_cast<std::uint32_t>(back.type), 7u);
}

TEST(CdrVectors, ParameterValuesBranches) {
  struct Row {
    ParameterValues value;
    const char* le;
    const char* be;  // "" when only the little-endian form is listed
  };
  // A setter is called on a union rather than returning one, so this wrapper runs it on a fresh
  // union and returns the result, which lets each row build its value in place.
  auto make = [](auto setter) {
    ParameterValues p;
    setter(p);
    return p;
  };
  // Single 8-octet values get four octets of padding after the label, while in a sequence the
  // count fills that gap. So 2.0 alone and a sequence of one 2.0 are both 16 octets long and
  // differ, apart from the label, only in octets 4 to 7.
  const Row rows[] = {
      {make([](ParameterValues& p) { p.floatValue(1.0f); }), "00 00 00 00 00 00 80 3F", "00 00 00 00 3F 80 00 00"},
      {make([](ParameterValues& p) { p.longValue(-3); }), "01 00 00 00 FD FF FF FF", "00 00 00 01 FF FF FF FD"},
      {make([](ParameterValues& p) { p.shortValue(-1); }), "02 00 00 00 FF FF", "00 00 00 02 FF FF"},
      {make([](ParameterValues& p) { p.unsignedLongValue(5); }), "03 00 00 00 05 00 00 00", "00 00 00 03 00 00 00 05"},
      {make([](ParameterValues& p) { p.unsignedShortValue(0x102); }), "04 00 00 00 02 01", "00 00 00 04 01 02"},
      {make([](ParameterValues& p) { p.octetValue(0x7F); }), "05 00 00 00 7F", "00 00 00 05 7F"},
      {make([](ParameterValues& p) {
         // Three octets where four are allowed: the count on the wire is the actual 3, and nothing
         // is filled up to 4. The label is changed after the setter, so the vector begins with 0D
         // rather than the setter's own label.
         p.fourOctets({1, 2, 3});
         p._d(DataTypeFourOctetsBigEndian);
       }),
       "0D 00 00 00 03 00 00 00 01 02 03", "00 00 00 0D 00 00 00 03 01 02 03"},
      {make([](ParameterValues& p) { p.booleanValue(true); }), "07 00 00 00 01", "00 00 00 07 01"},
      {make([](ParameterValues& p) { p.timeValue({1, 2}); }), "08 00 00 00 01 00 00 00 02 00 00 00",
       "00 00 00 08 00 00 00 01 00 00 00 02"},
      {make([](ParameterValues& p) { p.unsignedLongLongValue(1); }), "09 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00",
       "00 00 00 09 00 00 00 00 00 00 00 00 00 00 00 01"},
      {make([](ParameterValues& p) { p.longLongValue(-1); }), "0A 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF",
       "00 00 00 0A 00 00 00 00 FF FF FF FF FF FF FF FF"},
      {make([](ParameterValues& p) { p.doubleValue(2.0); }), "0B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40",
       "00 00 00 0B 00 00 00 00 40 00 00 00 00 00 00 00"},
      {make([](ParameterValues& p) { p.floatValues({1.0f}); }), "0E 00 00 00 01 00 00 00 00 00 80 3F",
       "00 00 00 0E 00 00 00 01 3F 80 00 00"},
      {make([](ParameterValues& p) { p.longValues({1, -1}); }), "0F 00 00 00 02 00 00 00 01 00 00 00 FF FF FF FF",
       "00 00 00 0F 00 00 00 02 00 00 00 01 FF FF FF FF"},
      {make([](ParameterValues& p) { p.shortValues({1, 2}); }), "10 00 00 00 02 00 00 00 01 00 02 00",
       "00 00 00 10 00 00 00 02 00 01 00 02"},
      {make([](ParameterValues& p) { p.unsignedLongValues({2}); }), "11 00 00 00 01 00 00 00 02 00 00 00",
       "00 00 00 11 00 00 00 01 00 00 00 02"},
      {make([](ParameterValues& p) { p.unsignedShortValues({3}); }), "12 00 00 00 01 00 00 00 03 00",
       "00 00 00 12 00 00 00 01 00 03"},
      {make([](ParameterValues& p) { p.octetValues({9, 8}); }), "13 00 00 00 02 00 00 00 09 08",
       "00 00 00 13 00 00 00 02 09 08"},
      {make([](ParameterValues& p) {
         // Each element has its own count, which must start at a multiple of 4. The single octet 9
         // is therefore followed by three of padding, while the last element, 8 and 7, ends the
         // sample without any.
         p.fourOctetValues({FourOctets{{9}}, FourOctets{{8, 7}}});
         p._d(DataTypeFourOctetsBigEndianSeq);
       }),
       "1B 00 00 00 02 00 00 00 01 00 00 00 09 00 00 00 02 00 00 00 08 07",
       "00 00 00 1B 00 00 00 02 00 00 00 01 09 00 00 00 00 00 00 02 08 07"},
      {make([](ParameterValues& p) { p.booleanValues({1, 0}); }), "15 00 00 00 02 00 00 00 01 00",
       "00 00 00 15 00 00 00 02 01 00"},
      {make([](ParameterValues& p) { p.timeValues({Time{1, 2}}); }), "16 00 00 00 01 00 00 00 01 00 00 00 02 00 00 00",
       "00 00 00 16 00 00 00 01 00 00 00 01 00 00 00 02"},
      {make([](ParameterValues& p) { p.unsignedLongLongValues({1}); }),
       "17 00 00 00 01 00 00 00 01 00 00 00 00 00 00 00", "00 00 00 17 00 00 00 01 00 00 00 00 00 00 00 01"},
      {make([](ParameterValues& p) { p.longLongValues({-1}); }), "18 00 00 00 01 00 00 00 FF FF FF FF FF FF FF FF",
       "00 00 00 18 00 00 00 01 FF FF FF FF FF FF FF FF"},
      {make([](ParameterValues& p) { p.doubleValues({2.0}); }), "19 00 00 00 01 00 00 00 00 00 00 00 00 00 00 40",
       "00 00 00 19 00 00 00 01 40 00 00 00 00 00 00 00"},
      {make([](ParameterValues& p) {
         // The octets are written as a plain counted sequence whatever the label says about their
         // meaning; 1E is the label set on the next line.
         p.octetDataValues({0xAA});
         p._d(DataTypeRawInt32);
       }),
       "1E 00 00 00 01 00 00 00 AA", "00 00 00 1E 00 00 00 01 AA"},
      {ParameterValues(), "FF FF FF FF", "FF FF FF FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.le);
    // A failure inside is reported with the row's little-endian text through the trace, since the
    // helper's own position is the same for every row.
    expectWire(row.value, row.le, row.be);
  }
}

// The fields get different numbers wherever possible, so two fields written in the wrong order
// would show in the octets.
TEST(CdrVectors, MultiSampleParameterDataArray) {
  MultiSampleParameterDataArray a;
  a.parameterID = 5;
  MultiSampleParameterDataQTL s;
  s.parameterID = 6;
  s.payload.floatValue(1.0f);
  s.time = {1, 2};
  s.vrtTrailer = 3;
  s.samplingType = SamplingTypeNonUniform;
  s.quality = ValueQualitySuspect;
  s.valueInstance = 4;
  a.dataArray = {s};
  // The payload of two octets is followed by two of padding, because the count of the next
  // sequence must be aligned. That sequence is empty and is written as a zero count, not left out.
  a.extContextArray = {VrtExtContextData{7, {1, 2}}};
  a.quality = ValueQualityUnspecified;
  a.valueInstance = 8;
  expectWire(a,
             "05 00 00 00 01 00 00 00 06 00 00 00 00 00 00 00 00 00 80 3F 01 00 00 00 02 00 00 00 "
             "03 00 00 00 01 00 00 00 02 00 00 00 04 00 00 00 01 00 00 00 07 00 00 00 02 00 00 00 "
             "01 02 00 00 00 00 00 00 03 00 00 00 08 00 00 00",
             "00 00 00 05 00 00 00 01 00 00 00 06 00 00 00 00 3F 80 00 00 00 00 00 01 00 00 00 02 "
             "00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 04 00 00 00 01 00 00 00 07 00 00 00 02 "
             "01 02 00 00 00 00 00 00 00 00 00 03 00 00 00 08");
}

// The ten topic types the driver does not use, one sample each.
TEST(CdrVectors, TheOtherTopicTypes) {
  // The nested identity and build standard have no mark of their own on the wire; their strings
  // simply follow one another. The negative domain number is sent in two's complement, FE FF FF FF
  // in little-endian order.
  AboutNode about;
  about.realNodeID = {"QTL", "PQM", "S1"};
  about.buildStandard = {"A", "1.2"};
  about.operationalStatus = OpStatusReady;
  about.statusReason = "ok";
  about.logicalNodeID = "n1";
  about.domainID = -2;
  about.ipAddress = "10.0.0.5";
  about.time = {7, 8};
  expectWire(about,
             "04 00 00 00 51 54 4C 00 04 00 00 00 50 51 4D 00 03 00 00 00 53 31 00 00 02 00 00 00 41 00 00 00 "
             "04 00 00 00 31 2E 32 00 05 00 00 00 03 00 00 00 6F 6B 00 00 03 00 00 00 6E 31 00 00 FE FF FF FF "
             "09 00 00 00 31 30 2E 30 2E 30 2E 35 00 00 00 00 07 00 00 00 08 00 00 00",
             "00 00 00 04 51 54 4C 00 00 00 00 04 50 51 4D 00 00 00 00 03 53 31 00 00 00 00 00 02 41 00 00 00 "
             "00 00 00 04 31 2E 32 00 00 00 00 05 00 00 00 03 6F 6B 00 00 00 00 00 03 6E 31 00 00 FF FF FF FE "
             "00 00 00 09 31 30 2E 30 2E 30 2E 35 00 00 00 00 00 00 00 07 00 00 00 08");

  ParameterConfiguration configuration;
  configuration.parameterName = "temp";
  configuration.parameterID = 3;
  configuration.streamingDataUnits = "C";
  configuration.streamingDataValueType = DataTypeDouble;
  // One method entry is a number and two strings inside a counted sequence. The first string is
  // padded because a length follows it; the second ends the sample and is not.
  configuration.streamingDDSMethods = {StreamingDDSMethod{4, "T", "P"}};
  expectWire(configuration,
             "05 00 00 00 74 65 6D 70 00 00 00 00 03 00 00 00 02 00 00 00 43 00 00 00 0B 00 00 00 01 00 00 00 "
             "04 00 00 00 02 00 00 00 54 00 00 00 02 00 00 00 50 00",
             "00 00 00 05 74 65 6D 70 00 00 00 00 00 00 00 03 00 00 00 02 43 00 00 00 00 00 00 0B 00 00 00 01 "
             "00 00 00 04 00 00 00 02 54 00 00 00 00 00 00 02 50 00");

  // The members are given by position, so this line also depends on their declared order: the
  // three parts of the node identity first, then the logical name.
  expectWire(NodeIDMapping{{"M", "P", "S"}, "n2"},
             "02 00 00 00 4D 00 00 00 02 00 00 00 50 00 00 00 02 00 00 00 53 00 00 00 03 00 00 00 6E 32 00",
             "00 00 00 02 4D 00 00 00 00 00 00 02 50 00 00 00 00 00 00 02 53 00 00 00 00 00 00 03 6E 32 00");

  // The empty string in the middle takes eight octets: length 1, the closing zero and three of
  // padding. The last number, 1000, is 0x3E8.
  expectWire(NodeBackboneConfiguration{"n3", 9, "1.2.3.4", "", 1000},
             "03 00 00 00 6E 33 00 00 09 00 00 00 08 00 00 00 31 2E 32 2E 33 2E 34 00 01 00 00 00 00 00 00 00 "
             "E8 03 00 00",
             "00 00 00 03 6E 33 00 00 00 00 00 09 00 00 00 08 31 2E 32 2E 33 2E 34 00 00 00 00 01 00 00 00 00 "
             "00 00 03 E8");

  NodeApplicationConfiguration application;
  application.logicalNodeID = "n4";
  application.buildStandard = {"B", "2"};
  // The count of configuration items follows the two strings of the build standard. Each item is
  // three strings, the last of which ends the sample unpadded.
  application.configurationItems = {NodeConfigurationItem{"cfg", "1", "u"}};
  expectWire(application,
             "03 00 00 00 6E 34 00 00 02 00 00 00 42 00 00 00 02 00 00 00 32 00 00 00 01 00 00 00 04 00 00 00 "
             "63 66 67 00 02 00 00 00 31 00 00 00 02 00 00 00 75 00",
             "00 00 00 03 6E 34 00 00 00 00 00 02 42 00 00 00 00 00 00 02 32 00 00 00 00 00 00 01 00 00 00 04 "
             "63 66 67 00 00 00 00 02 31 00 00 00 00 00 00 02 75 00");

  // Kind and severity are 4-octet enumerations, 1 and 2 here, and 42 appears as 2A. The time at
  // the end is two words.
  expectWire(Event{"n5", EventKindDefault, EventSeverityError, "hot", 42, {1, 2}},
             "03 00 00 00 6E 35 00 00 01 00 00 00 02 00 00 00 04 00 00 00 68 6F 74 00 2A 00 00 00 01 00 00 00 "
             "02 00 00 00",
             "00 00 00 03 6E 35 00 00 00 00 00 01 00 00 00 02 00 00 00 04 68 6F 74 00 00 00 00 2A 00 00 00 01 "
             "00 00 00 02");

  // An 8-octet sequence inside a union, a union of times after it.
  ParameterDataSeries series;
  series.parameterID = 6;
  // The leading parameter number moves the union by 4, so its label and count end at offset 12 and
  // four octets of padding are needed before the 8-octet element. The same sequence in a bare
  // ParameterValues needs none, since alignment counts from the start of the sample and not of the
  // union.
  series.samples.longLongValues({-1});
  // The second union has its own discriminator, 1 here, followed by the count of 2 and the two
  // times.
  series.times.uniformTimes({Time{1, 2}, Time{3, 4}});
  series.qualityFlags = 5;
  series.instanceValue = 6;
  expectWire(series,
             "06 00 00 00 18 00 00 00 01 00 00 00 00 00 00 00 FF FF FF FF FF FF FF FF 01 00 00 00 02 00 00 00 "
             "01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00",
             "00 00 00 06 00 00 00 18 00 00 00 01 00 00 00 00 FF FF FF FF FF FF FF FF 00 00 00 01 00 00 00 02 "
             "00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06");

  // The four octets under the label that came, not the branch's first.
  ParameterData data;
  data.parameterID = 7;
  data.value.fourOctetValue(FourOctets{{1, 2, 3, 4}});
  // Set after the value, since the setter leaves its own label behind. The vector shows it as 1D,
  // followed by the count of 4 and the octets in the same order in both forms: they are not
  // swapped like a number.
  data.value._d(DataTypeEUReal32);
  data.time = {3, 4};
  data.quality = ValueQualityBad;
  data.valueInstance = 2;
  expectWire(data,
             "07 00 00 00 1D 00 00 00 04 00 00 00 01 02 03 04 03 00 00 00 04 00 00 00 01 00 00 00 02 00 00 00",
             "00 00 00 07 00 00 00 1D 00 00 00 04 01 02 03 04 00 00 00 03 00 00 00 04 00 00 00 01 00 00 00 02");

  MultiSampleParameterData samples;
  samples.parameterID = 8;
  // Here the parameter number and the label fill the first 8 octets, so the double follows at
  // once, although the same branch in a bare union needs four octets of padding.
  samples.values.doubleValue(2.5);
  samples.times = {Time{5, 6}};
  samples.samplingType = SamplingTypeNonUniform;
  samples.quality = ValueQualityGood;
  samples.valueInstance = 3;
  expectWire(samples,
             "08 00 00 00 0B 00 00 00 00 00 00 00 00 00 04 40 01 00 00 00 05 00 00 00 06 00 00 00 01 00 00 00 "
             "00 00 00 00 03 00 00 00",
             "00 00 00 08 00 00 00 0B 40 04 00 00 00 00 00 00 00 00 00 01 00 00 00 05 00 00 00 06 00 00 00 01 "
             "00 00 00 00 00 00 00 03");

  MultiSampleParameterDataQTL record;
  record.parameterID = 9;
  // Three shorts take 6 octets from offset 12 to 18, so two of padding precede the time. In
  // big-endian form each short is swapped on its own, and -2 reads FF FE.
  record.payload.shortValues({1, -2, 3});
  record.time = {9, 10};
  record.vrtTrailer = 11;
  record.samplingType = SamplingTypeUniform;
  record.quality = ValueQualityUnspecified;
  record.valueInstance = 12;
  expectWire(record,
             "09 00 00 00 10 00 00 00 03 00 00 00 01 00 FE FF 03 00 00 00 09 00 00 00 0A 00 00 00 0B 00 00 00 "
             "00 00 00 00 03 00 00 00 0C 00 00 00",
             "00 00 00 09 00 00 00 10 00 00 00 03 00 01 FF FE 00 03 00 00 00 00 00 09 00 00 00 0A 00 00 00 0B "
             "00 00 00 00 00 00 00 03 00 00 00 0C");
  // Its key-only form: the parameter number alone.
  EXPECT_EQ(ddscdr::keySize(record, false), 4u);
}

// Malformed headers and data that ends early are refused.
TEST(CdrVectors, MalformedInputIsRefused) {
  // The first two inputs are shorter than the four header octets, and for the empty one the data
  // pointer may be null, so the size has to be checked before anything is read. The last announces
  // 9 octets of string with one present.
  const char* inputs[] = {
      "",
      "00 01 00",
      "01 01 00 00 00 00 00 00",       // not plain CDR
      "00 02 00 00 00 00 00 00",       // parameter list
      "00 01 00 00 06 00 00 00 04",    // compressed value cut short
      "00 01 00 00 04 00 00 00 09 00 00 00 61",  // string longer than the data
  };
  // Both entry points must refuse each input by returning false. A fresh union is used every time,
  // so no input is affected by the one before it.
  for (const char* in : inputs) {
    std::vector<std::uint8_t> bytes = hex(in);
    ConfigurationValue v;
    EXPECT_FALSE(ddscdr::decode(bytes.data(), bytes.size(), v)) << in;
    EXPECT_FALSE(ddscdr::validate<ConfigurationValue>(bytes.data(), bytes.size())) << in;
  }
  // The two option octets may carry a padding count; they are not examined.
  std::vector<std::uint8_t> padded = hex("00 01 00 03 07 00 00 00 01 00 00 00");
  ConfigurationValue v;
  // The header's last octet is 3, matching the three octets that follow the flag. Decoding has to
  // accept these leftovers and still deliver the flag, so data beyond the end of the value is not
  // an error.
  EXPECT_TRUE(ddscdr::decode(padded.data(), padded.size(), v));
  EXPECT_TRUE(v.getValue());
}

}  // namespace
