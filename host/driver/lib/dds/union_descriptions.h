#pragma once
// Descriptions of the four unions of the message module, case by case, for
// peers and tools that type samples dynamically: repository identifier,
// discriminator type, cases in declaration order (a branch with several
// labels once per label) and the default index (-1: no default branch).
#include <cstdint>
#include <string>
#include <vector>

struct UnionCase {
  std::uint32_t label;
  const char* name;
  const char* type;
};

struct UnionDescription {
  const char* name;
  std::string repositoryId;
  const char* discriminator;
  std::vector<UnionCase> cases;
  int defaultIndex = -1;
};

// ConfigurationValue, ParameterValues, Timestamps, ParameterValue.
const std::vector<UnionDescription>& unionDescriptions();
const UnionDescription& unionDescription(const char* name);  // throws std::out_of_range
