#include "status_codes.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/ivi/ivi_session.h"

namespace capi {
namespace {

// The n of the IVI-COM errors 0x80047000 + n that have an IVI-C status.
bool isMappedIviError(std::uint32_t n) {
  return n <= 0x04 || n == 0x0B || (n >= 0x10 && n <= 0x13) || n == 0x1D || n == 0x20 || n == 0x23 ||
         n == 0x44 || (n >= 0x49 && n <= 0x4C) || (n >= 0x56 && n <= 0x59) || (n >= 0x5B && n <= 0x67);
}

struct StatusText {
  std::uint32_t status;
  std::string_view text;
};

// Sorted by status, as unsigned values.
// clang-format off
constexpr StatusText kStatusTexts[] = {
    {0x00000000u, "Success."},
    {0x3FFA0065u, "ID Query is not supported by this instrument."},
    {0x3FFA0066u, "Reset is not supported by this instrument."},
    {0x3FFA0067u, "Self test is not supported by this instrument."},
    {0x3FFA0068u, "Error query is not supported by this instrument."},
    {0x3FFA0069u, "Firmware revision query is not supported by this instrument."},
    {0xBFFA0000u, "Failure cannot recover."},
    {0xBFFA0001u, "Instrument error detected.  Use ErrorQuery() to determine the error(s)."},
    {0xBFFA0002u, "Cannot open file."},
    {0xBFFA0003u, "Error reading file."},
    {0xBFFA0004u, "Error writing file."},
    {0xBFFA000Bu, "The pathname is invalid."},
    {0xBFFA000Cu, "Attribute ID '%1' not recognized."},
    {0xBFFA000Du, "Attribute '%1' is read-only."},
    {0xBFFA000Eu, "Attribute '%1' is write-only."},
    {0xBFFA0010u, "Invalid value '%1' for function '%2', parameter '%3'."},
    {0xBFFA0011u, "Does not support this class-compliant feature: function '%1'"},
    {0xBFFA0012u, "Does not support this class-compliant feature: attribute '%1'."},
    {0xBFFA0013u, "Does not support this class-compliant feature:  Enumeration value '%1' passed as the value for parameter '%2' in function '%3'."},
    {0xBFFA0015u, "%1Attribute%2 called for attribute '%3' of type '%4'."},
    {0xBFFA001Du, "A connection to the instrument has not been established."},
    {0xBFFA0020u, "Unknown channel name."},
    {0xBFFA0023u, "Too many files are open."},
    {0xBFFA0044u, "A channel name is required."},
    {0xBFFA0049u, "The option string is missing an option name."},
    {0xBFFA004Au, "The option string is missing an option value."},
    {0xBFFA004Bu, "The '%1' name in the option string is unknown."},
    {0xBFFA004Cu, "The '%1' value in the option string is unknown."},
    {0xBFFA0056u, "Could not allocate necessary memory."},
    {0xBFFA0057u, "Operation in progress."},
    {0xBFFA0058u, "Null pointer passed for function '%1', parameter '%2'."},
    {0xBFFA0059u, "Unexpected response from instrument."},
    {0xBFFA005Bu, "File not found."},
    {0xBFFA005Cu, "Invalid file format."},
    {0xBFFA005Du, "The instrument status is not available."},
    {0xBFFA005Eu, "Instrument ID query failed."},
    {0xBFFA005Fu, "Instrument reset failed."},
    {0xBFFA0060u, "Unknown resource."},
    {0xBFFA0061u, "The driver is already initialized."},
    {0xBFFA0062u, "The simulation state cannot be changed."},
    {0xBFFA0063u, "The number of levels in the selector is not valid for the '%1' repeated capability."},
    {0xBFFA0064u, "The range '%1' is not valid for the repeated capability '%2'."},
    {0xBFFA0065u, "Unknown name in selector."},
    {0xBFFA0066u, "The repeated capability selector is badly-formed."},
    {0xBFFA0067u, "Unknown physical repeated capability selector."},
    {0xBFFA1190u, "Invalid session handle."},
    {0xBFFA4214u, "I/O error."},
    {0xBFFA4215u, "I/O timeout error."},
    {0xBFFA4216u, "Instrument model does not support this feature."},
};
// clang-format on

static_assert(std::size(kStatusTexts) == 49);
static_assert(std::is_sorted(std::begin(kStatusTexts), std::end(kStatusTexts),
                             [](const StatusText& a, const StatusText& b) { return a.status < b.status; }));

}  // namespace

ViStatus MapHResult(std::int32_t hr) noexcept {
  const auto value = static_cast<std::uint32_t>(hr);
  if (value == 0) {
    return VI_SUCCESS;
  }
  if (value >= 0x80044214u && value <= 0x80044216u) {
    return static_cast<ViStatus>(value - 0x80044214u + 0xBFFA4214u);
  }
  if ((value & 0xFFFFFF00u) == 0x80047000u && isMappedIviError(value & 0xFFu)) {
    return static_cast<ViStatus>(0xBFFA0000u + (value & 0xFFu));
  }
  if (value >= 0x00047065u && value <= 0x00047069u) {
    return static_cast<ViStatus>(0x3FFA0000u + (value & 0xFFu));
  }
  return VI_ERROR_GENERIC;
}

std::string_view GetStatusText(ViStatus status) noexcept {
  const auto key = static_cast<std::uint32_t>(status);
  const auto* found = std::lower_bound(std::begin(kStatusTexts), std::end(kStatusTexts), key,
                                       [](const StatusText& entry, std::uint32_t k) { return entry.status < k; });
  if (found == std::end(kStatusTexts) || found->status != key) {
    return {};
  }
  return found->text;
}

ViStatus SetSessionError(ViSession vi, ViStatus status, const char* text) noexcept {
  IviSession_SetError(vi, status, text);
  return status;
}

ViStatus ConvertHResult(ViSession vi, std::int32_t hr, TakeErrorDescription takeDescription) noexcept {
  if (hr == 0) {
    return VI_SUCCESS;
  }
  const ViStatus status = MapHResult(hr);
  try {
    std::string description;
    if (takeDescription != nullptr && takeDescription(description)) {
      SetSessionError(vi, status, description.c_str());
    }
  } catch (...) {
    // The status counts; a description that cannot be kept is dropped.
  }
  return status;
}

}  // namespace capi
