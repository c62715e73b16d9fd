#pragma once
// The message types exchanged with the instrument nodes over DDS, as value
// types: structures with one public member per field, strings owning their
// text ("" by default), sequences as std::vector (their bounds are enforced
// by the serialisers, see cdr.h) and unions that hold a discriminator and
// their active branch.
//
// Numeric members start at zero. Enumerated members may hold numbers outside
// their enumerators: a received value is kept as it came.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

enum DataType : std::uint32_t {
  DataTypeFloat, DataTypeLong, DataTypeShort, DataTypeUnsignedLong, DataTypeUnsignedShort, DataTypeOctet,
  DataTypeFourOctets, DataTypeBoolean, DataTypeTime, DataTypeUnsignedLongLong, DataTypeLongLong,
  DataTypeDouble, DataTypeFourOctetsLittleEndian, DataTypeFourOctetsBigEndian, DataTypeFloatSeq,
  DataTypeLongSeq, DataTypeShortSeq, DataTypeUnsignedLongSeq, DataTypeUnsignedShortSeq, DataTypeOctetSeq,
  DataTypeFourOctetsSeq, DataTypeBooleanSeq, DataTypeTimeSeq, DataTypeUnsignedLongLongSeq,
  DataTypeLongLongSeq, DataTypeDoubleSeq, DataTypeFourOctetsLittleEndianSeq, DataTypeFourOctetsBigEndianSeq,
  DataTypeEUFixedInt32, DataTypeEUReal32, DataTypeRawInt32
};

enum ConfigurationType : std::uint32_t {
  ConfigurationTypeBool, ConfigurationTypeInt, ConfigurationTypeFloat, ConfigurationTypeSequence,
  ConfigurationTypeString, ConfigurationTypeJson, ConfigurationTypeZstd, ConfigurationTypeGet,
  ConfigurationTypeError
};

enum QTLConfigurationType : std::uint32_t { QTLConfigurationRequest, QTLConfigurationResponse };

enum ValueQuality : std::uint32_t {
  ValueQualityGood, ValueQualityBad, ValueQualitySuspect, ValueQualityUnspecified
};

enum TypedSamplingType : std::uint32_t { SamplingTypeUniform, SamplingTypeNonUniform };

// The discriminator of a union that holds no branch.
inline constexpr std::uint32_t kNoBranch = 0xFFFFFFFFu;

struct Time {
  std::uint32_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  bool operator==(const Time&) const = default;
};

using TypedFourOctet = std::vector<std::uint8_t>;  // at most 4

struct FourOctets {
  TypedFourOctet Octets;
  bool operator==(const FourOctets&) const = default;
};

struct Message {
  std::string targetLogicalNodeID;  // key, at most 16
  std::string sourceLogicalNodeID;  // at most 16
  std::string messageBody;          // at most 2048
  std::uint32_t myReferenceNumber = 0;
  std::uint32_t yourReferenceNumber = 0;
  Time time;
  std::uint32_t fragmentNumber = 0;
  bool moreFragments = false;
  bool operator==(const Message&) const = default;
};

struct Error {
  std::int32_t errorCode = 0;
  std::string errorMessage;
  bool operator==(const Error&) const = default;
};

struct CompressedData {
  ConfigurationType uncompressedType = ConfigurationTypeBool;
  std::vector<std::uint8_t> data;
  bool operator==(const CompressedData&) const = default;
};

// Common part of the unions: the discriminator and a variant whose index is
// the branch number (0 = no branch). Branches(label) gives a label's branch
// (0 for a value that is no label), FirstLabel(branch) the label a modifier
// sets.
template <class Storage, unsigned (*Branch)(std::uint32_t), std::uint32_t (*FirstLabel)(unsigned)>
class UnionBase {
public:
  std::uint32_t _d() const noexcept { return d_; }
  // To another label of the active branch: the branch stays. To a value that
  // is no label: the union holds no branch. Anything else is refused.
  void _d(std::uint32_t label) {
    unsigned b = Branch(label);
    if (b == 0) {
      v_.template emplace<0>();
    } else if (b != v_.index()) {
      throw std::invalid_argument("discriminator selects another branch");
    }
    d_ = label;
  }
  unsigned branch() const noexcept { return static_cast<unsigned>(v_.index()); }
  bool operator==(const UnionBase&) const = default;

  Storage v_;
  std::uint32_t d_ = kNoBranch;

protected:
  template <unsigned B, class T>
  void set(T&& value) {
    v_.template emplace<B>(std::forward<T>(value));
    d_ = FirstLabel(B);
  }
};

unsigned configurationValueBranch(std::uint32_t label);
std::uint32_t configurationValueFirstLabel(unsigned branch);

using ConfigurationStorage = std::variant<std::monostate, bool, std::int64_t, double, std::string, std::string,
                                          std::string, CompressedData, bool, Error>;

#define OHMLANE_UNION_BRANCH(index, type, name)                   \
  const type& name() const { return std::get<index>(v_); }        \
  type& name() { return std::get<index>(v_); }                    \
  void name(type value) { this->template set<index>(std::move(value)); }

// Branch number = label + 1.
class ConfigurationValue
    : public UnionBase<ConfigurationStorage, configurationValueBranch, configurationValueFirstLabel> {
public:
  OHMLANE_UNION_BRANCH(1, bool, boolValue)
  OHMLANE_UNION_BRANCH(2, std::int64_t, intValue)
  OHMLANE_UNION_BRANCH(3, double, floatValue)
  OHMLANE_UNION_BRANCH(4, std::string, sequenceValue)
  OHMLANE_UNION_BRANCH(5, std::string, stringValue)
  OHMLANE_UNION_BRANCH(6, std::string, jsonValue)
  OHMLANE_UNION_BRANCH(7, CompressedData, compressedValue)
  OHMLANE_UNION_BRANCH(8, bool, getValue)
  OHMLANE_UNION_BRANCH(9, Error, errorValue)
};

struct QTLConfiguration {
  std::string hosts;                     // key, at most 256
  std::vector<std::string> targets;      // at most 64 of at most 64
  std::vector<std::string> path;         // each at most 128
  std::vector<ConfigurationValue> values;
  std::uint32_t sequenceNum = 0;
  QTLConfigurationType type = QTLConfigurationRequest;
  bool operator==(const QTLConfiguration&) const = default;
};

unsigned parameterValuesBranch(std::uint32_t label);
std::uint32_t parameterValuesFirstLabel(unsigned branch);

// Boolean sequences hold one octet per element (0 or 1 when written here).
using ParameterStorage = std::variant<
    std::monostate, float, std::int32_t, std::int16_t, std::uint32_t, std::uint16_t, std::uint8_t, TypedFourOctet,
    bool, Time, std::uint64_t, std::int64_t, double, std::vector<float>, std::vector<std::int32_t>,
    std::vector<std::int16_t>, std::vector<std::uint32_t>, std::vector<std::uint16_t>, std::vector<std::uint8_t>,
    std::vector<FourOctets>, std::vector<std::uint8_t>, std::vector<Time>, std::vector<std::uint64_t>,
    std::vector<std::int64_t>, std::vector<double>, std::vector<std::uint8_t>>;

class ParameterValues : public UnionBase<ParameterStorage, parameterValuesBranch, parameterValuesFirstLabel> {
public:
  OHMLANE_UNION_BRANCH(1, float, floatValue)
  OHMLANE_UNION_BRANCH(2, std::int32_t, longValue)
  OHMLANE_UNION_BRANCH(3, std::int16_t, shortValue)
  OHMLANE_UNION_BRANCH(4, std::uint32_t, unsignedLongValue)
  OHMLANE_UNION_BRANCH(5, std::uint16_t, unsignedShortValue)
  OHMLANE_UNION_BRANCH(6, std::uint8_t, octetValue)
  OHMLANE_UNION_BRANCH(7, TypedFourOctet, fourOctets)
  OHMLANE_UNION_BRANCH(8, bool, booleanValue)
  OHMLANE_UNION_BRANCH(9, Time, timeValue)
  OHMLANE_UNION_BRANCH(10, std::uint64_t, unsignedLongLongValue)
  OHMLANE_UNION_BRANCH(11, std::int64_t, longLongValue)
  OHMLANE_UNION_BRANCH(12, double, doubleValue)
  OHMLANE_UNION_BRANCH(13, std::vector<float>, floatValues)
  OHMLANE_UNION_BRANCH(14, std::vector<std::int32_t>, longValues)
  OHMLANE_UNION_BRANCH(15, std::vector<std::int16_t>, shortValues)
  OHMLANE_UNION_BRANCH(16, std::vector<std::uint32_t>, unsignedLongValues)
  OHMLANE_UNION_BRANCH(17, std::vector<std::uint16_t>, unsignedShortValues)
  OHMLANE_UNION_BRANCH(18, std::vector<std::uint8_t>, octetValues)
  OHMLANE_UNION_BRANCH(19, std::vector<FourOctets>, fourOctetValues)
  OHMLANE_UNION_BRANCH(20, std::vector<std::uint8_t>, booleanValues)
  OHMLANE_UNION_BRANCH(21, std::vector<Time>, timeValues)
  OHMLANE_UNION_BRANCH(22, std::vector<std::uint64_t>, unsignedLongLongValues)
  OHMLANE_UNION_BRANCH(23, std::vector<std::int64_t>, longLongValues)
  OHMLANE_UNION_BRANCH(24, std::vector<double>, doubleValues)
  OHMLANE_UNION_BRANCH(25, std::vector<std::uint8_t>, octetDataValues)
};

#undef OHMLANE_UNION_BRANCH

struct MultiSampleParameterDataQTL {
  std::uint32_t parameterID = 0;  // key
  ParameterValues payload;
  Time time;
  std::uint32_t vrtTrailer = 0;
  TypedSamplingType samplingType = SamplingTypeUniform;
  ValueQuality quality = ValueQualityGood;
  std::uint32_t valueInstance = 0;
  bool operator==(const MultiSampleParameterDataQTL&) const = default;
};

struct VrtExtContextData {
  std::uint32_t parameterID = 0;
  std::vector<std::uint8_t> payload;  // at most 128
  bool operator==(const VrtExtContextData&) const = default;
};

struct VrtIfContextData {
  std::uint32_t parameterID = 0;
  std::vector<std::uint8_t> payload;  // at most 128
  bool operator==(const VrtIfContextData&) const = default;
};

struct MultiSampleParameterDataArray {
  std::uint32_t parameterID = 0;                         // key
  std::vector<MultiSampleParameterDataQTL> dataArray;    // at most 272
  std::vector<VrtExtContextData> extContextArray;        // at most 272
  std::vector<VrtIfContextData> ifContextArray;          // at most 272
  ValueQuality quality = ValueQualityGood;
  std::uint32_t valueInstance = 0;
  bool operator==(const MultiSampleParameterDataArray&) const = default;
};

// Enumerator names; a number outside the enumerators gives its decimal text.
std::string enumeratorName(QTLConfigurationType value);
std::string enumeratorName(TypedSamplingType value);
std::string enumeratorName(ValueQuality value);
