/*
 * Checks that a field named by a string, dotted for nested ones, gives the expected result whether
 * it is read from a sample in memory or from its encoded octets. Two sample builders supply known
 * values, and serialized encodes a sample and reads one field back out of the stream. The later
 * tests cover keys, comparison, addresses and assignment through the same per-type accessor, then
 * the exact error texts. Those last cases also use hand-built, truncated streams, which encoding a
 * whole sample could not produce.
 */
#include "dds/field_access.h"

#include <gtest/gtest.h>

#include "support/hex_bytes.h"
#include "wire_builder.h"

namespace {

using ddsfields::FieldAccess;
using ddsfields::FieldValue;
using ohmlane_test::WireBuilder;

// The numeric fields all differ, so an accessor that picks the wrong one returns a visibly wrong
// value.
Message sampleMessage() {
  Message m;
  m.targetLogicalNodeID = "node7";
  m.sourceLogicalNodeID = "drv";
  m.messageBody = "COMMAND_QTL_RESET";
  m.myReferenceNumber = 11;
  m.yourReferenceNumber = 12;
  m.time = {100, 200};
  m.fragmentNumber = 3;
  m.moreFragments = true;
  return m;
}

// Strings, sequences and unions of varying length come before sequenceNum and type, so reading
// those two from the wire depends on skipping everything ahead of them correctly.
QTLConfiguration sampleConfig() {
  QTLConfiguration q;
  q.hosts = "127.0.0.5";
  q.targets = {"a"};
  q.path = {"x/y", "z"};
  q.values.resize(3);
  // Each element holds a different union branch, so skipping values has to handle a string, a
  // structure with octets and a structure with a number and text.
  q.values[0].stringValue("s");
  q.values[1].compressedValue(CompressedData{ConfigurationTypeJson, {1, 2, 3}});
  q.values[2].errorValue(Error{404, "missing"});
  q.sequenceNum = 4242;
  q.type = QTLConfigurationResponse;
  return q;
}

// Encodes the sample, then reads one field from the octets. If consumed is given, it receives how
// far the read advanced, not counting the encapsulation header.
template <class T>
FieldValue serialized(const T& sample, const char* field, std::size_t* consumed = nullptr) {
  std::vector<std::uint8_t> bytes;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(ddscdr::encode(sample, bytes));
  eprosima::fastcdr::FastBuffer buffer(reinterpret_cast<char*>(bytes.data()), bytes.size());
  eprosima::fastcdr::Cdr cdr(buffer, eprosima::fastcdr::Cdr::DEFAULT_ENDIAN, eprosima::fastcdr::Cdr::DDS_CDR);
  // Must come before any field is read: it takes the four header octets and sets the byte order
  // for the rest.
  cdr.read_encapsulation();
  FieldValue v =
      FieldAccess<T>::instance().serializedValue(cdr, reinterpret_cast<const char*>(bytes.data()) + bytes.size(), field);
  // The stream length includes the header. For a Time, 12 octets minus 4 leaves the 8 of its two
  // numbers.
  if (consumed != nullptr) *consumed = cdr.getSerializedDataLength() - 4;
  return v;
}

TEST(FieldAccess, ValuesInMemoryAndSerialised) {
  Message m = sampleMessage();
  QTLConfiguration q = sampleConfig();
  // Memory and wire have separate columns because an enumeration differs between them: type reads
  // as its enumerator's name in memory but as the number 1 on the wire.
  struct Row {
    const char* field;
    FieldValue memory;
    FieldValue wire;
  };
  const Row messageRows[] = {
      {"targetLogicalNodeID", std::string("node7"), std::string("node7")},
      {"sourceLogicalNodeID", std::string("drv"), std::string("drv")},
      {"messageBody", std::string("COMMAND_QTL_RESET"), std::string("COMMAND_QTL_RESET")},
      {"myReferenceNumber", 11u, 11u},
      {"yourReferenceNumber", 12u, 12u},
      {"time.seconds", 100u, 100u},
      {"time.nanoseconds", 200u, 200u},
      {"fragmentNumber", 3u, 3u},
      {"moreFragments", true, true},
  };
  for (const Row& row : messageRows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(FieldAccess<Message>::instance().value(m, row.field), row.memory);
    EXPECT_EQ(serialized(m, row.field), row.wire);
  }
  const Row configRows[] = {
      {"hosts", std::string("127.0.0.5"), std::string("127.0.0.5")},
      {"sequenceNum", 4242u, 4242u},
      {"type", std::string("QTLConfigurationResponse"), 1u},
  };
  for (const Row& row : configRows) {
    SCOPED_TRACE(row.field);
    EXPECT_EQ(FieldAccess<QTLConfiguration>::instance().value(q, row.field), row.memory);
    EXPECT_EQ(serialized(q, row.field), row.wire);
  }

  MultiSampleParameterDataArray a;
  a.parameterID = 9;
  // Large arrays of structures, each data element with its own three doubles, make the serialised
  // reads below work on a sample far bigger than the ones above.
  a.dataArray.resize(272);
  for (auto& s : a.dataArray) s.payload.doubleValues(std::vector<double>(3, 1.0));
  a.extContextArray.resize(272);
  a.ifContextArray.resize(272);
  a.quality = ValueQualityBad;
  a.valueInstance = 77;
  EXPECT_EQ(serialized(a, "valueInstance"), FieldValue(77u));
  EXPECT_EQ(serialized(a, "quality"), FieldValue(1u));
  EXPECT_EQ(FieldAccess<MultiSampleParameterDataArray>::instance().value(a, "quality"),
            FieldValue(std::string("ValueQualityBad")));

  // "" passes over a whole structure and answers 0.
  std::size_t consumed = 0;
  EXPECT_EQ(serialized(Time{1, 2}, "", &consumed), FieldValue(0u));
  EXPECT_EQ(consumed, 8u);
}

// An enumeration value with no enumerator must still give text, its decimal number, instead of an
// error or an empty string.
TEST(FieldAccess, EnumeratorOutsideTheTableGivesItsNumber) {
  QTLConfiguration q;
  q.type = static_cast<QTLConfigurationType>(1000000);
  EXPECT_EQ(FieldAccess<QTLConfiguration>::instance().value(q, "type"), FieldValue(std::string("1000000")));
  MultiSampleParameterDataQTL s;
  // All bits set must print as 4294967295 and not -1, so the number is taken as unsigned.
  s.samplingType = static_cast<TypedSamplingType>(0xFFFFFFFF);
  s.quality = static_cast<ValueQuality>(4);
  EXPECT_EQ(FieldAccess<MultiSampleParameterDataQTL>::instance().value(s, "samplingType"),
            FieldValue(std::string("4294967295")));
  EXPECT_EQ(FieldAccess<MultiSampleParameterDataQTL>::instance().value(s, "quality"), FieldValue(std::string("4")));
}

TEST(FieldAccess, KeysNamesComparisons) {
  const auto& message = FieldAccess<Message>::instance();
  EXPECT_TRUE(message.isKey("targetLogicalNodeID"));
  EXPECT_FALSE(message.isKey("sourceLogicalNodeID"));
  EXPECT_EQ(message.keyCount(), 1u);
  EXPECT_EQ(FieldAccess<Time>::instance().keyCount(), 0u);
  // Names are expected in exactly this order, so a reordering fails as well as a missing name.
  EXPECT_EQ(FieldAccess<QTLConfiguration>::instance().fieldNames(),
            (std::vector<std::string>{"hosts", "targets", "path", "values", "sequenceNum", "type"}));
  // Eight, although the first test reads nine Message fields: time counts once here, while its
  // seconds and nanoseconds are read separately there.
  EXPECT_EQ(message.fieldNames().size(), 8u);
  Message a = sampleMessage(), b = sampleMessage();
  // a keeps 11, so comparing a with b gives 1, and equality fails for this field alone while
  // time.seconds still matches.
  b.myReferenceNumber = 10;
  EXPECT_EQ(message.compare(a, b, "myReferenceNumber"), 1);
  EXPECT_FALSE(message.equal(a, b, "myReferenceNumber"));
  EXPECT_TRUE(message.equal(a, b, "time.seconds"));
  QTLConfiguration q1, q2;
  q2.type = QTLConfigurationResponse;
  EXPECT_EQ(FieldAccess<QTLConfiguration>::instance().compare(q1, q2, "type"), -1);
  // instance must hand back the same object on each call, so references to it can be kept and
  // compared.
  EXPECT_EQ(&FieldAccess<Message>::instance(), &message);
}

// Addresses must point into the sample itself, not to a copy. Unlike value, address and assign
// also accept a whole structure such as time.
TEST(FieldAccess, AddressAndAssignment) {
  const auto& access = FieldAccess<Message>::instance();
  Message m = sampleMessage();
  EXPECT_EQ(access.address(m, "messageBody"), static_cast<void*>(&m.messageBody));
  EXPECT_EQ(access.address(m, "time"), static_cast<void*>(&m.time));
  EXPECT_EQ(access.address(m, "time.nanoseconds"), static_cast<void*>(&m.time.nanoseconds));
  Message other;
  // The destination and its field come first, then the source and its field. The two names may
  // differ as long as the types agree.
  access.assign(other, "targetLogicalNodeID", m, "sourceLogicalNodeID");
  EXPECT_EQ(other.targetLogicalNodeID, "drv");
  access.assign(other, "time", m, "time");
  EXPECT_EQ(other.time, m.time);
  // A nested source can feed a top-level destination: time.seconds is 100, and that is what
  // myReferenceNumber becomes.
  access.assign(other, "myReferenceNumber", m, "time.seconds");
  EXPECT_EQ(other.myReferenceNumber, 100u);
  QTLConfiguration q = sampleConfig(), copy;
  FieldAccess<QTLConfiguration>::instance().assign(copy, "values", q, "values");
  EXPECT_TRUE(copy.values == q.values);
  // A number cannot be assigned to a string field; the mismatch is reported by an exception and
  // not converted.
  EXPECT_THROW(access.assign(other, "messageBody", m, "myReferenceNumber"), std::runtime_error);
  EXPECT_THROW(access.address(m, "body"), std::runtime_error);
}

// Turns the outcome into text, so a call that succeeds can sit in the same table as those that
// fail. Only std::runtime_error and types derived from it are caught; anything else escapes and
// fails the test.
template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(FieldAccess, ErrorTexts) {
  Message m = sampleMessage();
  QTLConfiguration q = sampleConfig();
  MultiSampleParameterDataQTL s;
  // Reads a field from octets given directly, so the stream can end anywhere. The tag is passed
  // only for its type, and bytes is taken by value because the buffer needs writable storage that
  // outlives the read.
  auto wire = [](std::vector<std::uint8_t> bytes, auto tag, const char* field) {
    using T = decltype(tag);
    return errorOf([&] {
      eprosima::fastcdr::FastBuffer buffer(reinterpret_cast<char*>(bytes.data()), bytes.size());
      eprosima::fastcdr::Cdr cdr(buffer, eprosima::fastcdr::Cdr::DEFAULT_ENDIAN, eprosima::fastcdr::Cdr::DDS_CDR);
      cdr.read_encapsulation();
      FieldAccess<T>::instance().serializedValue(cdr, reinterpret_cast<const char*>(bytes.data()) + bytes.size(),
                                                 field);
    });
  };
  struct Row {
    std::string actual;
    const char* expected;
  };
  // Dotted names report the innermost structure: time.minutes fails as minutes in Time. For short
  // streams the text depends on where the data ends. Three strings and one number leave nothing
  // for yourReferenceNumber, so reaching fragmentNumber fails while skipping that field; two more
  // numbers move the failure into time, which has its seconds but no nanoseconds. A stream holding
  // only the first string still yields targetLogicalNodeID, since nothing after the requested
  // field is read.
  const Row rows[] = {
      {errorOf([&] { FieldAccess<Message>::instance().value(m, "time"); }),
       "Field time not found or its type is not supported (in struct Message)"},
      {errorOf([&] { FieldAccess<Message>::instance().value(m, "time.minutes"); }),
       "Field minutes not found or its type is not supported (in struct Time)"},
      {errorOf([&] { FieldAccess<QTLConfiguration>::instance().value(q, "path"); }),
       "Field path not found or its type is not supported (in struct QTLConfiguration)"},
      {errorOf([&] { FieldAccess<FourOctets>::instance().value(FourOctets{}, "Octets"); }),
       "Field Octets not found or its type is not supported (in struct FourOctets)"},
      {errorOf([&] { FieldAccess<MultiSampleParameterDataQTL>::instance().value(s, "payload"); }),
       "Field payload not found or its type is not supported (in struct MultiSampleParameterDataQTL)"},
      {errorOf([&] { FieldAccess<VrtExtContextData>::instance().value(VrtExtContextData{}, "payload"); }),
       "Field payload not found or its type is not supported (in struct VrtExtContextData)"},
      {errorOf([&] { FieldAccess<VrtIfContextData>::instance().value(VrtIfContextData{}, "x"); }),
       "Field x not found or its type is not supported (in struct VrtIfContextData)"},
      {errorOf([&] {
         // The field exists, but a sequence of structures has no single value to return, so it
         // gets the same text as an unknown name.
         FieldAccess<MultiSampleParameterDataArray>::instance().value(MultiSampleParameterDataArray{}, "dataArray");
       }),
       "Field dataArray not found or its type is not supported (in struct MultiSampleParameterDataArray)"},
      {errorOf([&] { FieldAccess<Time>::instance().value(Time{}, "Seconds"); }),
       "Field Seconds not found or its type is not supported (in struct Time)"},
      {errorOf([&] { FieldAccess<Message>::instance().address(m, "body"); }),
       "Field body not found or its type is not supported (in struct Message)"},
      {errorOf([&] { serialized(m, "nothing"); }), "Field nothing not valid for struct Message"},
      {errorOf([&] { serialized(q, "values"); }), "Field values not valid for struct QTLConfiguration"},
      {errorOf([&] { serialized(Time{}, "x"); }), "Field x not valid for struct Time"},
      {errorOf([&] { serialized(m, "time.x"); }), "Field x not valid for struct Time"},
      {errorOf([&] { serialized(MultiSampleParameterDataArray{}, "y"); }),
       "Field y not valid for struct MultiSampleParameterDataArray"},
      {wire(WireBuilder().str("h").u32(0).u32(0).u32(0).bytes, QTLConfiguration{}, "sequenceNum"),
       "Field 'sequenceNum' could not be deserialized"},
      {wire(WireBuilder().str("n").bytes, Message{}, "targetLogicalNodeID"), "(no error)"},
      {wire(WireBuilder().u32(40).octets(3).bytes, Message{}, "targetLogicalNodeID"),
       "Field 'targetLogicalNodeID' could not be deserialized"},
      {wire(WireBuilder().bytes, QTLConfiguration{}, "sequenceNum"), "String 'hosts' length could not be deserialized"},
      {wire(WireBuilder().u32(9).octets(3).bytes, QTLConfiguration{}, "sequenceNum"),
       "String 'hosts' contents could not be skipped"},
      {wire(WireBuilder().str("a").str("b").str("c").u32(1).bytes, Message{}, "fragmentNumber"),
       "Field 'yourReferenceNumber' could not be skipped"},
      {wire(WireBuilder().str("a").str("b").str("c").u32(1).u32(2).u32(3).bytes, Message{}, "fragmentNumber"),
       "Field 'time' could not be skipped"},
      {wire(WireBuilder().str("h").u32(5).bytes, QTLConfiguration{}, "type"), "Field type could not be skipped"},
      {wire(WireBuilder().u32(1).u32(3).bytes, MultiSampleParameterDataArray{}, "valueInstance"),
       "Field valueInstance could not be skipped"},
      {wire(WireBuilder().bytes, MultiSampleParameterDataArray{}, "valueInstance"),
       "Field 'parameterID' could not be skipped"},
  };
  // The calls have already run while the table was built; this only compares texts, and a mismatch
  // does not stop the remaining rows.
  for (const Row& row : rows) EXPECT_EQ(row.actual, row.expected);
}

}  // namespace
