#include "dds/idl_types.h"

#include <array>
#include <iterator>

unsigned configurationValueBranch(std::uint32_t label) { return label <= ConfigurationTypeError ? label + 1 : 0; }

std::uint32_t configurationValueFirstLabel(unsigned branch) { return branch == 0 ? kNoBranch : branch - 1; }

namespace {

// Label -> branch of ParameterValues; several labels share a branch.
constexpr std::array<unsigned char, 31> kParameterBranch = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 7, 7,           // scalars, the two four-octet aliases
    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 19, 19,  // sequences, the two four-octet aliases
    25, 25, 25};                                             // EU and raw octet data

template <std::size_t N>
std::string nameOf(const std::array<const char*, N>& names, std::uint32_t value) {
  if (value < names.size()) return names[value];
  return std::to_string(value);
}

}  // namespace

unsigned parameterValuesBranch(std::uint32_t label) {
  return label < kParameterBranch.size() ? kParameterBranch[label] : 0;
}

std::uint32_t parameterValuesFirstLabel(unsigned branch) {
  for (std::uint32_t label = 0; label < kParameterBranch.size(); ++label) {
    if (kParameterBranch[label] == branch) return label;
  }
  return kNoBranch;
}

std::string enumeratorName(QTLConfigurationType value) {
  static constexpr std::array<const char*, 2> names = {"QTLConfigurationRequest", "QTLConfigurationResponse"};
  return nameOf(names, value);
}

std::string enumeratorName(TypedSamplingType value) {
  static constexpr std::array<const char*, 2> names = {"SamplingTypeUniform", "SamplingTypeNonUniform"};
  return nameOf(names, value);
}

std::string enumeratorName(ValueQuality value) {
  static constexpr std::array<const char*, 4> names = {"ValueQualityGood", "ValueQualityBad", "ValueQualitySuspect",
                                                       "ValueQualityUnspecified"};
  return nameOf(names, value);
}
