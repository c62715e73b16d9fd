/*
 * Finds an attribute's row by its id and decides whether a typed get or set may go on. The lookup
 * searches an index sorted at compile time, whose entries point back into the public list, so that
 * list keeps its own order. The checks take the row found and store any failure on the session
 * through ReportError. Nothing here changes at run time except that session error.
 */
#include "capi/attribute_table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "capi/status_codes.h"

namespace capi {
namespace {

static_assert(std::size(kAttributeRows) == ZRIXOHMLANE_ATTRIBUTE_COUNT);

// The attribute values of ZrixOhmlane.h, a plain C header that spells them
// out, are the driver's enumeration rows.
#define OHMLANE_ENUM_BEGIN(name, help, helpContext)
// Expands to one compile-time comparison per enumeration value, so a drifting header stops the
// build.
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
  std::array<IdRow, std::size(kAttributeRows)> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = IdRow{kAttributeRows[i].id, &kAttributeRows[i]};
  }
  // FindAttribute's binary search depends on this order.
  std::sort(rows.begin(), rows.end());
  return rows;
}();

}  // namespace

std::span<const AttributeInfo> Attributes() noexcept { return kAttributeRows; }

const AttributeInfo* FindAttribute(ViInt32 id) noexcept {
  // Only ids are compared, so the probe's null row is never used.
  const auto found = std::lower_bound(kById.begin(), kById.end(), IdRow{id, nullptr});
  // lower_bound gives the first id not below the one sought: with ids 10 and 20, a search for 15
  // lands on 20, hence the second test.
  return found == kById.end() || found->id != id ? nullptr : found->row;
}

ViStatus ReportError(ViSession vi, ViStatus status) noexcept {
  return SetSessionError(vi, status, GetStatusText(status).data());
}

ViStatus CheckAttributeCall(ViSession vi, ViInt32 id, int functionType, bool setting) noexcept {
  return CheckAttribute(vi, FindAttribute(id), functionType, setting);
}

ViStatus CheckAttribute(ViSession vi, const AttributeInfo* attribute, int functionType, bool setting) noexcept {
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
