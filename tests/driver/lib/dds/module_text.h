/*
 * Holds reference data with no logic: expected() gives the text of the whole module, topics() the
 * key of each topic type, which that text leaves out. Both build their list on the first call and
 * hand out a reference to it, so callers share one copy, need no set-up and may call them in
 * either order. The comparison is by text, so spelling, spacing and order are all part of the
 * data. A type that changes has to change here and in the driver together, and a new topic type
 * touches both lists.
 */
#pragma once
// The instrument's IDL module as the instrument side declares it, one line
// per named type in declaration order, in a plain IDL-like notation. The
// module tests render the driver's value types, and the descriptions it
// gives Fast DDS, into the same notation and compare.
#include <string>
#include <vector>

namespace module_text {

// Each entry is one complete declaration. string<16> bounds the characters and sequence<octet, 4>
// the elements; a form without a number, such as the string in Error or sequence<PathStr>, has no
// bound. Members end in a semicolon, enumerators are split by commas with none after the last. A
// union branch lists all its labels before its member, so the three cases in front of
// TypedFourOctet fourOctets make one branch with three labels.
inline const std::vector<std::string>& expected() {
  // Adjacent literals join into one string, so a comma, not a line break, ends an entry. Dropping
  // the comma between two entries merges them and shortens the list by one; adding one inside an
  // entry splits it. A piece that continues needs its blank at the end. Type names are IDL's: long
  // has 32 bits and long long 64, whatever C++ gives those words. Each type comes after those it
  // uses. Enumerators count from 0, so DataTypeFourOctets is 6 and DataTypeFloatSeq 14, and
  // inserting one moves the values after it.
  static const std::vector<std::string> lines = {
      "typedef string<16> TypedLogicalNodeID",
      "typedef string<64> TypedParameterName",
      "typedef long TypedDomainID",
      "typedef unsigned long TypedParameterID",
      "typedef unsigned long ReferenceNumber",
      "enum DataType { DataTypeFloat, DataTypeLong, DataTypeShort, DataTypeUnsignedLong, DataTypeUnsignedShort, "
      "DataTypeOctet, DataTypeFourOctets, DataTypeBoolean, DataTypeTime, DataTypeUnsignedLongLong, DataTypeLongLong, "
      "DataTypeDouble, DataTypeFourOctetsLittleEndian, DataTypeFourOctetsBigEndian, DataTypeFloatSeq, DataTypeLongSeq, "
      "DataTypeShortSeq, DataTypeUnsignedLongSeq, DataTypeUnsignedShortSeq, DataTypeOctetSeq, DataTypeFourOctetsSeq, "
      "DataTypeBooleanSeq, DataTypeTimeSeq, DataTypeUnsignedLongLongSeq, DataTypeLongLongSeq, DataTypeDoubleSeq, "
      "DataTypeFourOctetsLittleEndianSeq, DataTypeFourOctetsBigEndianSeq, DataTypeEUFixedInt32, DataTypeEUReal32, "
      "DataTypeRawInt32 }",
      "enum TypedOperationalStatus { OpStatusDefault, OpStatusGettingLogicalID, "
      "OpStatusGettingNodeBackboneConfiguration, OpStatusGettingNodeApplicationConfiguration, OpStatusConfiguring, "
      "OpStatusReady, OpStatusCalibrating, OpStatusOperating, OpStatusFaulted }",
      "struct Time { unsigned long seconds; unsigned long nanoseconds; }",
      "typedef string<64> TypedManufacturer",
      "typedef string<64> TypedProductType",
      "typedef string<64> TypedSerialNumber",
      "struct TypedRealNodeID { TypedManufacturer manufacturer; TypedProductType productType; "
      "TypedSerialNumber serialNumber; }",
      "typedef string<64> TypedHardwareVersion",
      "typedef string<64> TypedSoftwareVersion",
      "struct TypedBuildStandard { TypedHardwareVersion hardwareVersion; TypedSoftwareVersion softwareVersion; }",
      "typedef string<64> TypedStatusReason",
      "typedef string<40> TypedIpAddress",
      "struct AboutNode { TypedRealNodeID realNodeID; TypedBuildStandard buildStandard; "
      "TypedOperationalStatus operationalStatus; TypedStatusReason statusReason; TypedLogicalNodeID logicalNodeID; "
      "TypedDomainID domainID; TypedIpAddress ipAddress; Time time; }",
      "typedef string<64> TypedTopicName",
      "typedef string<64> TypedPartitionName",
      "struct StreamingDDSMethod { TypedDomainID domainID; TypedTopicName topicName; "
      "TypedPartitionName partitionName; }",
      "typedef sequence<StreamingDDSMethod, 16> TypedStreamingDDSMethods",
      "typedef string<32> TypedStreamingDataUnits",
      "struct ParameterConfiguration { TypedParameterName parameterName; TypedParameterID parameterID; "
      "TypedStreamingDataUnits streamingDataUnits; DataType streamingDataValueType; "
      "TypedStreamingDDSMethods streamingDDSMethods; }",
      "struct NodeIDMapping { TypedRealNodeID realNodeID; TypedLogicalNodeID logicalNodeID; }",
      "struct NodeBackboneConfiguration { TypedLogicalNodeID logicalNodeID; TypedDomainID streamingDomainID; "
      "TypedIpAddress userIPAddress; TypedIpAddress metaIPAddress; unsigned long statusPeriod; }",
      "typedef string<32> TypedName",
      "typedef string<16> TypedVersion",
      "typedef string<8192> TypedUrl",
      "struct NodeConfigurationItem { TypedName name; TypedVersion version; TypedUrl URL; }",
      "typedef sequence<NodeConfigurationItem, 32> NodeConfigurationItems",
      "struct NodeApplicationConfiguration { TypedLogicalNodeID logicalNodeID; TypedBuildStandard buildStandard; "
      "NodeConfigurationItems configurationItems; }",
      "typedef string<2048> TypedMessageStr",
      "struct Message { TypedLogicalNodeID targetLogicalNodeID; TypedLogicalNodeID sourceLogicalNodeID; "
      "TypedMessageStr messageBody; ReferenceNumber myReferenceNumber; ReferenceNumber yourReferenceNumber; "
      "Time time; unsigned long fragmentNumber; boolean moreFragments; }",
      "enum TypedEventKind { EventKindTestDiaryEntry, EventKindDefault }",
      "enum TypedEventSeverity { EventSeverityInformation, EventSeverityWarning, EventSeverityError, "
      "EventSeverityDiagnostic }",
      "typedef string<512> TypedEventStr",
      "struct Event { TypedLogicalNodeID sourceLogicalNodeID; TypedEventKind eventKind; "
      "TypedEventSeverity eventSeverity; TypedEventStr description; ReferenceNumber myReferenceNumber; Time time; }",
      "typedef sequence<octet, 4> TypedFourOctet",
      "struct FourOctets { TypedFourOctet Octets; }",
      "typedef sequence<float, 10000> TypedFloatValues",
      "typedef sequence<long, 10000> TypedLongValues",
      "typedef sequence<short, 20000> TypedShortValues",
      "typedef sequence<unsigned long, 10000> TypedUnsignedLongValues",
      "typedef sequence<unsigned short, 20000> TypedUnsignedShortValues",
      "typedef sequence<octet, 40000> TypedOctetValues",
      "typedef sequence<FourOctets, 10000> TypedFourOctetValues",
      "typedef sequence<boolean, 10000> TypedBooleanValues",
      "typedef sequence<Time, 5000> TypeTimeValues",
      "typedef sequence<unsigned long long, 5000> TypedUnsignedLongLongValues",
      "typedef sequence<long long, 5000> TypedLongLongValues",
      "typedef sequence<double, 5000> TypedDoubleValues",
      "typedef sequence<octet, 10000> TypedOctetDataValues",
      "union ParameterValues switch (DataType) { case DataTypeFloat: float floatValue; case DataTypeLong: long "
      "longValue; case DataTypeShort: short shortValue; case DataTypeUnsignedLong: unsigned long unsignedLongValue; "
      "case DataTypeUnsignedShort: unsigned short unsignedShortValue; case DataTypeOctet: octet octetValue; "
      "case DataTypeFourOctets: case DataTypeFourOctetsLittleEndian: case DataTypeFourOctetsBigEndian: "
      "TypedFourOctet fourOctets; case DataTypeBoolean: boolean booleanValue; case DataTypeTime: Time timeValue; "
      "case DataTypeUnsignedLongLong: unsigned long long unsignedLongLongValue; case DataTypeLongLong: long long "
      "longLongValue; case DataTypeDouble: double doubleValue; case DataTypeFloatSeq: TypedFloatValues floatValues; "
      "case DataTypeLongSeq: TypedLongValues longValues; case DataTypeShortSeq: TypedShortValues shortValues; "
      "case DataTypeUnsignedLongSeq: TypedUnsignedLongValues unsignedLongValues; case DataTypeUnsignedShortSeq: "
      "TypedUnsignedShortValues unsignedShortValues; case DataTypeOctetSeq: TypedOctetValues octetValues; "
      "case DataTypeFourOctetsSeq: case DataTypeFourOctetsLittleEndianSeq: case DataTypeFourOctetsBigEndianSeq: "
      "TypedFourOctetValues fourOctetValues; case DataTypeBooleanSeq: TypedBooleanValues booleanValues; "
      "case DataTypeTimeSeq: TypeTimeValues timeValues; case DataTypeUnsignedLongLongSeq: "
      "TypedUnsignedLongLongValues unsignedLongLongValues; case DataTypeLongLongSeq: TypedLongLongValues "
      "longLongValues; case DataTypeDoubleSeq: TypedDoubleValues doubleValues; case DataTypeEUFixedInt32: "
      "case DataTypeEUReal32: case DataTypeRawInt32: TypedOctetDataValues octetDataValues; }",
      "enum TimeType { TimeTypeSingle, TimeTypeUniform, TimeTypeNonUniform }",
      "typedef sequence<Time, 2> TypeUniformTimes",
      "typedef sequence<Time, 5000> TypeNonUniformTimes",
      "union Timestamps switch (TimeType) { case TimeTypeSingle: Time timestamp; case TimeTypeUniform: "
      "TypeUniformTimes uniformTimes; case TimeTypeNonUniform: TypeNonUniformTimes nonUniformTimes; }",
      "struct ParameterDataSeries { TypedParameterID parameterID; ParameterValues samples; Timestamps times; "
      "unsigned long qualityFlags; unsigned long instanceValue; }",
      "enum ConfigurationType { ConfigurationTypeBool, ConfigurationTypeInt, ConfigurationTypeFloat, "
      "ConfigurationTypeSequence, ConfigurationTypeString, ConfigurationTypeJson, ConfigurationTypeZstd, "
      "ConfigurationTypeGet, ConfigurationTypeError }",
      "struct Error { long errorCode; string errorMessage; }",
      "typedef sequence<octet> CompressedDataSequence",
      "struct CompressedData { ConfigurationType uncompressedType; CompressedDataSequence data; }",
      "union ConfigurationValue switch (ConfigurationType) { case ConfigurationTypeBool: boolean boolValue; "
      "case ConfigurationTypeInt: long long intValue; case ConfigurationTypeFloat: double floatValue; "
      "case ConfigurationTypeSequence: string sequenceValue; case ConfigurationTypeString: string stringValue; "
      "case ConfigurationTypeJson: string jsonValue; case ConfigurationTypeZstd: CompressedData compressedValue; "
      "case ConfigurationTypeGet: boolean getValue; case ConfigurationTypeError: Error errorValue; }",
      "enum QTLConfigurationType { QTLConfigurationRequest, QTLConfigurationResponse }",
      "typedef string<256> HostsStr",
      "typedef string<64> TargetStr",
      "typedef sequence<TargetStr, 64> TargetsSeq",
      "typedef string<128> PathStr",
      "typedef sequence<PathStr> PathSeq",
      "typedef sequence<ConfigurationValue> ValuesSeq",
      "struct QTLConfiguration { HostsStr hosts; TargetsSeq targets; PathSeq path; ValuesSeq values; "
      "ReferenceNumber sequenceNum; QTLConfigurationType type; }",
      "enum ValueQuality { ValueQualityGood, ValueQualityBad, ValueQualitySuspect, ValueQualityUnspecified }",
      "union ParameterValue switch (DataType) { case DataTypeFloat: float floatValue; case DataTypeLong: long "
      "longValue; case DataTypeShort: short shortValue; case DataTypeUnsignedLong: unsigned long unsignedLongValue; "
      "case DataTypeUnsignedShort: unsigned short unsignedShortValue; case DataTypeOctet: octet octetValue; "
      "case DataTypeFourOctets: case DataTypeFourOctetsLittleEndian: case DataTypeFourOctetsBigEndian: "
      "case DataTypeEUReal32: case DataTypeEUFixedInt32: case DataTypeRawInt32: FourOctets fourOctetValue; "
      "case DataTypeBoolean: boolean booleanValue; case DataTypeTime: Time timeValue; case "
      "DataTypeUnsignedLongLong: unsigned long long unsignedLongLongValue; case DataTypeLongLong: long long "
      "longLongValue; case DataTypeDouble: double doubleValue; }",
      "struct ParameterData { TypedParameterID parameterID; ParameterValue value; Time time; ValueQuality quality; "
      "unsigned long valueInstance; }",
      "enum TypedSamplingType { SamplingTypeUniform, SamplingTypeNonUniform }",
      "typedef sequence<Time, 10000> TypedTimes",
      "struct MultiSampleParameterData { TypedParameterID parameterID; ParameterValues values; TypedTimes times; "
      "TypedSamplingType samplingType; ValueQuality quality; unsigned long valueInstance; }",
      "struct MultiSampleParameterDataQTL { TypedParameterID parameterID; ParameterValues payload; Time time; "
      "unsigned long vrtTrailer; TypedSamplingType samplingType; ValueQuality quality; unsigned long "
      "valueInstance; }",
      "typedef sequence<octet, 128> TypedVrtContextDataPayload",
      "struct VrtExtContextData { TypedParameterID parameterID; TypedVrtContextDataPayload payload; }",
      "struct VrtIfContextData { TypedParameterID parameterID; TypedVrtContextDataPayload payload; }",
      "typedef sequence<MultiSampleParameterDataQTL, 272> TypedDataArray",
      "typedef sequence<VrtExtContextData, 272> TypedExtContextArray",
      "typedef sequence<VrtIfContextData, 272> TypedIfContextArray",
      "struct MultiSampleParameterDataArray { TypedParameterID parameterID; TypedDataArray dataArray; "
      "TypedExtContextArray extContextArray; TypedIfContextArray ifContextArray; ValueQuality quality; "
      "unsigned long valueInstance; }",
      "struct ParameterDataSeriesQTL { TypedParameterID parameterID; ParameterDataSeries data; unsigned long "
      "vrtTrailer; VrtExtContextData extContext; VrtIfContextData ifContext; }",
      "typedef sequence<ParameterDataSeriesQTL, 36> TypedPDSArray",
      "struct ParameterDataSeriesQTLArray { TypedPDSArray items; }",
  };
  // Entries that look alike are not interchangeable. ParameterValues gives the EU and raw labels a
  // branch of their own, octetDataValues, while ParameterValue puts them in the branch of the
  // four-octet labels and in another order. TypeTimeValues and TypeUniformTimes have no d after
  // Type, unlike TypedTimes. The bounds of several value sequences come to the same 40,000 bytes:
  // 10,000 floats of 4, 20,000 shorts of 2, 5,000 doubles of 8.
  return lines;
}

// The thirteen topic types with their keys ("" where the type has none).
struct TopicKey {
  // Spelled as in the expected() line that declares the type, so one can be looked up from the
  // other. Both fields point to string literals, which live as long as the program; compare them
  // as std::string or with strcmp, as == on the pointers compares addresses.
  const char* type;
  // Names one member of the type; in the four keyed types listed here it is the first. The
  // member's own type has to be looked up: hosts is a HostsStr, hence string<256>, and parameterID
  // a TypedParameterID, hence unsigned long. A type without a key has an empty string here, not a
  // null pointer, so the field can be turned into a std::string without a check.
  const char* key;
};
// A key decides which samples belong to one instance, and a keyed reader does not match a writer
// without a key, so an entry has to agree with what the type support reports. Having a parameterID
// is not enough to be keyed: ParameterData and MultiSampleParameterData carry one and have no key,
// while MultiSampleParameterDataQTL and MultiSampleParameterDataArray use it as theirs.
inline const std::vector<TopicKey>& topics() {
  // Follows the order of declaration in expected() and leaves out types that serve as parts of
  // others, such as Time or Error. ParameterDataSeriesQTLArray, the last type declared there, is
  // not listed as a topic type either. A new topic type needs an entry here besides its line
  // there; a helper type needs just the line.
  static const std::vector<TopicKey> all = {
      {"AboutNode", ""},
      {"ParameterConfiguration", ""},
      {"NodeIDMapping", ""},
      {"NodeBackboneConfiguration", ""},
      {"NodeApplicationConfiguration", ""},
      {"Message", "targetLogicalNodeID"},
      {"Event", ""},
      {"ParameterDataSeries", ""},
      {"QTLConfiguration", "hosts"},
      {"ParameterData", ""},
      {"MultiSampleParameterData", ""},
      {"MultiSampleParameterDataQTL", "parameterID"},
      {"MultiSampleParameterDataArray", "parameterID"},
  };
  // The list is built on first use, which C++ guarantees to happen once even with several threads,
  // and is const from then on, so tests can keep the reference and read it side by side. As the
  // function is inline, the program has one such list however many source files include the
  // header.
  return all;
}

}  // namespace module_text
