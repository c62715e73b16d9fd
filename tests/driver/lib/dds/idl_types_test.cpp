/*
 * Checks the value types of the IDL module with no middleware running: their defaults, the rules
 * of their unions, the depth of their copies and the text of their enumerators. In the unions a
 * modifier picks the branch and its label, _d reports or changes the label, branch() gives 0 when
 * no branch is set, and an accessor for a branch that is not active throws.
 */
#include "dds/idl_types.h"

#include <gtest/gtest.h>

namespace {

TEST(IdlTypes, Defaults) {
  QTLConfiguration q;
  EXPECT_EQ(q.hosts, "");
  EXPECT_TRUE(q.targets.empty() && q.path.empty() && q.values.empty());
  ConfigurationValue v;
  // All ones, 4294967295, is the label of a union with no branch set; an accessor called in that
  // state throws.
  EXPECT_EQ(v._d(), 0xFFFFFFFFu);
  EXPECT_EQ(v.branch(), 0u);
  EXPECT_THROW(v.stringValue(), std::bad_variant_access);
  Message m;
  EXPECT_EQ(m.targetLogicalNodeID, "");
  EXPECT_EQ(m.time, (Time{0, 0}));
}

// Modifiers set the first label of their branch; _d moves between the
// labels of the active branch only.
TEST(IdlTypes, UnionLabels) {
  struct Row {
    void (*set)(ParameterValues&);
    std::uint32_t first;
  };
  const Row rows[] = {
      {[](ParameterValues& p) { p.fourOctets({1}); }, DataTypeFourOctets},
      {[](ParameterValues& p) { p.fourOctetValues({}); }, DataTypeFourOctetsSeq},
      {[](ParameterValues& p) { p.octetDataValues({}); }, DataTypeEUFixedInt32},
      {[](ParameterValues& p) { p.timeValues({}); }, DataTypeTimeSeq},
      {[](ParameterValues& p) { p.doubleValue(1); }, DataTypeDouble},
  };
  for (const Row& row : rows) {
    ParameterValues p;
    row.set(p);
    EXPECT_EQ(p._d(), row.first);
  }
  ConfigurationValue c;
  c.compressedValue({});
  EXPECT_EQ(c._d(), static_cast<std::uint32_t>(ConfigurationTypeZstd));
  c.errorValue({});
  EXPECT_EQ(c._d(), static_cast<std::uint32_t>(ConfigurationTypeError));

  ParameterValues p;
  p.fourOctets({1, 2, 3, 4});
  // Relabelling within the branch leaves its bytes alone. The move to DataTypeFloat below throws,
  // since that label belongs to another branch, which floatValue() opens.
  p._d(DataTypeFourOctetsLittleEndian);
  EXPECT_EQ(p.fourOctets(), (TypedFourOctet{1, 2, 3, 4}));
  EXPECT_THROW(p._d(DataTypeFloat), std::invalid_argument);
  p.floatValue(2.0f);
  EXPECT_EQ(p._d(), static_cast<std::uint32_t>(DataTypeFloat));
  EXPECT_THROW(p.fourOctets(), std::bad_variant_access);
  p._d(99);  // no label: no branch
  EXPECT_EQ(p.branch(), 0u);
}

TEST(IdlTypes, DeepCopies) {
  MultiSampleParameterDataArray a;
  a.dataArray.resize(272);
  for (auto& s : a.dataArray) s.payload.floatValues({1.0f, 2.0f});
  MultiSampleParameterDataArray b = a;
  // The write goes to b's own buffer; a shared one would turn the 1.0 in a into 9.0.
  b.dataArray[5].payload.floatValues()[0] = 9.0f;
  EXPECT_EQ(a.dataArray[5].payload.floatValues()[0], 1.0f);
  ConfigurationValue e;
  e.errorValue(Error{5, "five"});
  ConfigurationValue& self = e;
  e = self;
  EXPECT_EQ(e.errorValue(), (Error{5, "five"}));
}

TEST(IdlTypes, EnumeratorNames) {
  EXPECT_EQ(enumeratorName(QTLConfigurationResponse), "QTLConfigurationResponse");
  EXPECT_EQ(enumeratorName(static_cast<QTLConfigurationType>(2)), "2");
  EXPECT_EQ(enumeratorName(ValueQualityUnspecified), "ValueQualityUnspecified");
  // Values without a name print as unsigned decimals, so all ones gives 4294967295 and not -1.
  EXPECT_EQ(enumeratorName(static_cast<ValueQuality>(0xFFFFFFFF)), "4294967295");
  EXPECT_EQ(enumeratorName(SamplingTypeNonUniform), "SamplingTypeNonUniform");
}

}  // namespace
