#pragma once
// The attributes of the C API (ZRIXOHMLANE_ATTRIBUTES) as a table, and the
// checks every attribute function makes before it reaches a session.
#include <span>

#include "capi/ZrixOhmlane.h"

namespace capi {

struct AttributeInfo {
  ViInt32 id;
  const char* name;
  int type;  // IVI_VAL_TYPE_...
  int access;  // ZRIXOHMLANE_ACCESS_...
  bool perChannel;
  int session;  // ZRIXOHMLANE_SESSION_...
};

// The rows of the public list, in its order.
#define ZRIXOHMLANE_ATTRIBUTE_ROW_(id, name, type, access, channel, session) \
  AttributeInfo{id, #name, type, access, (channel) != 0, session},
inline constexpr AttributeInfo kAttributeRows[] = {ZRIXOHMLANE_ATTRIBUTES(ZRIXOHMLANE_ATTRIBUTE_ROW_)};
#undef ZRIXOHMLANE_ATTRIBUTE_ROW_

// In the order of the public list.
std::span<const AttributeInfo> Attributes() noexcept;

// The attribute with this id, or null.
const AttributeInfo* FindAttribute(ViInt32 id) noexcept;

// Stores the status-text table's text for `status` on session `vi` and
// returns `status`.
ViStatus ReportError(ViSession vi, ViStatus status) noexcept;

// The checks of an attribute function of value type `functionType`, in
// order: an unknown id (IVI_ERROR_INVALID_ATTRIBUTE), another value type
// (IVI_ERROR_TYPES_DO_NOT_MATCH), a read-only attribute set
// (IVI_ERROR_ATTR_NOT_WRITABLE). A failure is reported on `vi` without any
// session lookup, so it is reported for any handle.
ViStatus CheckAttributeCall(ViSession vi, ViInt32 id, int functionType, bool setting) noexcept;

// The same checks on the row FindAttribute gave for the id (null for an
// unknown id), for a caller that goes on with the row.
ViStatus CheckAttribute(ViSession vi, const AttributeInfo* attribute, int functionType, bool setting) noexcept;

}  // namespace capi
