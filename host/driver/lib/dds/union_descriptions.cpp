#include "dds/union_descriptions.h"

#include <cstring>
#include <stdexcept>

#include "dds/idl_types.h"

namespace {

UnionDescription make(const char* name, const char* discriminator, std::vector<UnionCase> cases) {
  return UnionDescription{name, std::string("IDL:") + name + ":1.0", discriminator, std::move(cases), -1};
}

// The cases that both parameter unions share, around their four-octet
// cases; `after` follows them.
std::vector<UnionCase> scalars(const std::vector<UnionCase>& fourOctetCases, const std::vector<UnionCase>& after = {}) {
  std::vector<UnionCase> cases = {{DataTypeFloat, "floatValue", "float"},
                                  {DataTypeLong, "longValue", "long"},
                                  {DataTypeShort, "shortValue", "short"},
                                  {DataTypeUnsignedLong, "unsignedLongValue", "unsigned long"},
                                  {DataTypeUnsignedShort, "unsignedShortValue", "unsigned short"},
                                  {DataTypeOctet, "octetValue", "octet"}};
  cases.insert(cases.end(), fourOctetCases.begin(), fourOctetCases.end());
  const std::vector<UnionCase> rest = {{DataTypeBoolean, "booleanValue", "boolean"},
                                       {DataTypeTime, "timeValue", "Time"},
                                       {DataTypeUnsignedLongLong, "unsignedLongLongValue", "unsigned long long"},
                                       {DataTypeLongLong, "longLongValue", "long long"},
                                       {DataTypeDouble, "doubleValue", "double"}};
  cases.insert(cases.end(), rest.begin(), rest.end());
  cases.insert(cases.end(), after.begin(), after.end());
  return cases;
}

}  // namespace

const std::vector<UnionDescription>& unionDescriptions() {
  static const std::vector<UnionDescription> all = {
      make("ParameterValues", "DataType",
           scalars({{DataTypeFourOctets, "fourOctets", "TypedFourOctet"},
                    {DataTypeFourOctetsLittleEndian, "fourOctets", "TypedFourOctet"},
                    {DataTypeFourOctetsBigEndian, "fourOctets", "TypedFourOctet"}},
                   {{DataTypeFloatSeq, "floatValues", "TypedFloatValues"},
                    {DataTypeLongSeq, "longValues", "TypedLongValues"},
                    {DataTypeShortSeq, "shortValues", "TypedShortValues"},
                    {DataTypeUnsignedLongSeq, "unsignedLongValues", "TypedUnsignedLongValues"},
                    {DataTypeUnsignedShortSeq, "unsignedShortValues", "TypedUnsignedShortValues"},
                    {DataTypeOctetSeq, "octetValues", "TypedOctetValues"},
                    {DataTypeFourOctetsSeq, "fourOctetValues", "TypedFourOctetValues"},
                    {DataTypeFourOctetsLittleEndianSeq, "fourOctetValues", "TypedFourOctetValues"},
                    {DataTypeFourOctetsBigEndianSeq, "fourOctetValues", "TypedFourOctetValues"},
                    {DataTypeBooleanSeq, "booleanValues", "TypedBooleanValues"},
                    {DataTypeTimeSeq, "timeValues", "TypeTimeValues"},
                    {DataTypeUnsignedLongLongSeq, "unsignedLongLongValues", "TypedUnsignedLongLongValues"},
                    {DataTypeLongLongSeq, "longLongValues", "TypedLongLongValues"},
                    {DataTypeDoubleSeq, "doubleValues", "TypedDoubleValues"},
                    {DataTypeEUFixedInt32, "octetDataValues", "TypedOctetDataValues"},
                    {DataTypeEUReal32, "octetDataValues", "TypedOctetDataValues"},
                    {DataTypeRawInt32, "octetDataValues", "TypedOctetDataValues"}})),
      make("Timestamps", "TimeType",
           {{0, "timestamp", "Time"}, {1, "uniformTimes", "TypeUniformTimes"}, {2, "nonUniformTimes", "TypeNonUniformTimes"}}),
      make("ConfigurationValue", "ConfigurationType",
           {{ConfigurationTypeBool, "boolValue", "boolean"},
            {ConfigurationTypeInt, "intValue", "long long"},
            {ConfigurationTypeFloat, "floatValue", "double"},
            {ConfigurationTypeSequence, "sequenceValue", "string"},
            {ConfigurationTypeString, "stringValue", "string"},
            {ConfigurationTypeJson, "jsonValue", "string"},
            {ConfigurationTypeZstd, "compressedValue", "CompressedData"},
            {ConfigurationTypeGet, "getValue", "boolean"},
            {ConfigurationTypeError, "errorValue", "Error"}}),
      // The four-octet form carries the EU and raw 32-bit kinds too.
      make("ParameterValue", "DataType",
           scalars({{DataTypeFourOctets, "fourOctetValue", "FourOctets"},
                    {DataTypeFourOctetsLittleEndian, "fourOctetValue", "FourOctets"},
                    {DataTypeFourOctetsBigEndian, "fourOctetValue", "FourOctets"},
                    {DataTypeEUReal32, "fourOctetValue", "FourOctets"},
                    {DataTypeEUFixedInt32, "fourOctetValue", "FourOctets"},
                    {DataTypeRawInt32, "fourOctetValue", "FourOctets"}})),
  };
  return all;
}

const UnionDescription& unionDescription(const char* name) {
  for (const UnionDescription& d : unionDescriptions()) {
    if (std::strcmp(d.name, name) == 0) return d;
  }
  throw std::out_of_range(std::string("no union ") + name);
}
