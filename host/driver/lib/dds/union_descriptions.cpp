#include "dds/union_descriptions.h"

#include <cstring>
#include <stdexcept>

#include "dds/idl_types.h"

namespace {

UnionDescription make(const char* name, const char* discriminator, std::vector<UnionCase> cases) {
  return UnionDescription{name, std::string("IDL:") + name + ":1.0", discriminator, std::move(cases), -1};
}

}  // namespace

const std::vector<UnionDescription>& unionDescriptions() {
  static const std::vector<UnionDescription> all = {
      make("ParameterValues", "DataType",
           {{DataTypeFloat, "floatValue", "float"},
            {DataTypeLong, "longValue", "long"},
            {DataTypeShort, "shortValue", "short"},
            {DataTypeUnsignedLong, "unsignedLongValue", "unsigned long"},
            {DataTypeUnsignedShort, "unsignedShortValue", "unsigned short"},
            {DataTypeOctet, "octetValue", "octet"},
            {DataTypeFourOctets, "fourOctets", "TypedFourOctet"},
            {DataTypeFourOctetsLittleEndian, "fourOctets", "TypedFourOctet"},
            {DataTypeFourOctetsBigEndian, "fourOctets", "TypedFourOctet"},
            {DataTypeBoolean, "booleanValue", "boolean"},
            {DataTypeTime, "timeValue", "Time"},
            {DataTypeUnsignedLongLong, "unsignedLongLongValue", "unsigned long long"},
            {DataTypeLongLong, "longLongValue", "long long"},
            {DataTypeDouble, "doubleValue", "double"},
            {DataTypeFloatSeq, "floatValues", "TypedFloatValues"},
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
            {DataTypeRawInt32, "octetDataValues", "TypedOctetDataValues"}}),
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
      make("ParameterValue", "DataType",
           {{DataTypeFloat, "floatValue", "float"},
            {DataTypeLong, "longValue", "long"},
            {DataTypeShort, "shortValue", "short"},
            {DataTypeUnsignedLong, "unsignedLongValue", "unsigned long"},
            {DataTypeUnsignedShort, "unsignedShortValue", "unsigned short"},
            {DataTypeOctet, "octetValue", "octet"},
            {DataTypeFourOctets, "fourOctetValue", "FourOctets"},
            {DataTypeFourOctetsLittleEndian, "fourOctetValue", "FourOctets"},
            {DataTypeFourOctetsBigEndian, "fourOctetValue", "FourOctets"},
            {DataTypeEUReal32, "fourOctetValue", "FourOctets"},
            {DataTypeEUFixedInt32, "fourOctetValue", "FourOctets"},
            {DataTypeRawInt32, "fourOctetValue", "FourOctets"},
            {DataTypeBoolean, "booleanValue", "boolean"},
            {DataTypeTime, "timeValue", "Time"},
            {DataTypeUnsignedLongLong, "unsignedLongLongValue", "unsigned long long"},
            {DataTypeLongLong, "longLongValue", "long long"},
            {DataTypeDouble, "doubleValue", "double"}}),
  };
  return all;
}

const UnionDescription& unionDescription(const char* name) {
  for (const UnionDescription& d : unionDescriptions()) {
    if (std::strcmp(d.name, name) == 0) return d;
  }
  throw std::out_of_range(std::string("no union ") + name);
}
