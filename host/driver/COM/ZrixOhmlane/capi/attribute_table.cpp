#include "attribute_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "status_codes.h"

namespace capi {
namespace {

#define ZRIXOHMLANE_ATTRIBUTE_ROW_(id, name, type, access, channel, session) \
  AttributeInfo{id, #name, type, access, (channel) != 0, session},
constexpr AttributeInfo kAttributes[] = {ZRIXOHMLANE_ATTRIBUTES(ZRIXOHMLANE_ATTRIBUTE_ROW_)};
#undef ZRIXOHMLANE_ATTRIBUTE_ROW_

static_assert(std::size(kAttributes) == ZRIXOHMLANE_ATTRIBUTE_COUNT);

// The attribute values of ZrixOhmlane.h, a plain C header that spells them
// out, are the driver's enumeration rows.
#define OHMLANE_ENUM_BEGIN(name, help, helpContext)
#define OHMLANE_ENUM_VALUE(name, value, cName) static_assert((cName) == (value), #cName " differs from " #name);
#define OHMLANE_ENUM_CODE(name, value)
#define OHMLANE_ENUM_END(name)
#include "instrument/ohmlane_enumerations.def"
#undef OHMLANE_ENUM_BEGIN
#undef OHMLANE_ENUM_VALUE
#undef OHMLANE_ENUM_CODE
#undef OHMLANE_ENUM_END

// The rows by id, for a binary search.
struct IdRow {
  ViInt32 id;
  const AttributeInfo* row;
  constexpr bool operator<(const IdRow& other) const { return id < other.id; }
};
constexpr auto kById = [] {
  std::array<IdRow, std::size(kAttributes)> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = IdRow{kAttributes[i].id, &kAttributes[i]};
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}();

}  // namespace

std::span<const AttributeInfo> Attributes() noexcept { return kAttributes; }

const AttributeInfo* FindAttribute(ViInt32 id) noexcept {
  const auto found = std::lower_bound(kById.begin(), kById.end(), IdRow{id, nullptr});
  return found == kById.end() || found->id != id ? nullptr : found->row;
}

ViStatus ReportError(ViSession vi, ViStatus status) noexcept {
  return SetSessionError(vi, status, GetStatusText(status).data());
}

ViStatus CheckAttributeCall(ViSession vi, ViInt32 id, int functionType, bool setting) noexcept {
  const AttributeInfo* attribute = FindAttribute(id);
  if (attribute == nullptr) {
    return ReportError(vi, IVI_ERROR_INVALID_ATTRIBUTE);
  }
  if (attribute->type != functionType) {
    return ReportError(vi, IVI_ERROR_TYPES_DO_NOT_MATCH);
  }
  if (setting && attribute->access != ZRIXOHMLANE_ACCESS_READ_WRITE) {
    return ReportError(vi, IVI_ERROR_ATTR_NOT_WRITABLE);
  }
  return VI_SUCCESS;
}

}  // namespace capi
