/*
 * Translates the driver's HRESULTs into IVI-C statuses and statuses into texts. Both tables are
 * built at compile time from one definition list and searched by bisection, so their order matters
 * and is fixed or asserted here. ConvertHResult joins the parts: it maps the result, takes the COM
 * error description through a callback and stores both on the session.
 */
#include "capi/status_codes.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "framework/message_table.h"
#include "platform/ivi/ivi_session.h"

namespace capi {
namespace {

// Codes are held unsigned because errors have the top bit set: as signed values they would sort
// below 0 and the warnings.
struct StatusText {
  std::uint32_t status;
  std::string_view text;
};

struct Mapping {
  std::uint32_t hr;
  std::uint32_t status;
};

// The definition list is included twice with different macros. This pass keeps status and text of
// both row kinds; the next keeps only rows with a message.
#define OHMLANE_STATUS(message, status, text) {status, text},
#define OHMLANE_STATUS_TEXT(status, text) {status, text},
constexpr StatusText kStatusTexts[] = {
#include "capi/status_codes.def"
};
#undef OHMLANE_STATUS
#undef OHMLANE_STATUS_TEXT

// The HRESULT of each message with its status, sorted by HRESULT as unsigned
// values.
constexpr auto kMap = [] {
#define OHMLANE_STATUS(message, status, text) {static_cast<std::uint32_t>(MessageResult(kMessage##message)), status},
// Rows without a message have no HRESULT, so they expand to nothing here.
#define OHMLANE_STATUS_TEXT(status, text)
  std::array rows = std::to_array<Mapping>({
#include "capi/status_codes.def"
  });
#undef OHMLANE_STATUS
#undef OHMLANE_STATUS_TEXT
  // The list is ordered by status, which need not be the order of the HRESULTs.
  std::sort(rows.begin(), rows.end(), [](const Mapping& a, const Mapping& b) { return a.hr < b.hr; });
  return rows;
}();

// A row added to the definition list needs this count changed too.
static_assert(std::size(kStatusTexts) == 49);
// GetStatusText bisects this table, so a row out of order would make lookups miss.
static_assert(std::is_sorted(std::begin(kStatusTexts), std::end(kStatusTexts),
                             [](const StatusText& a, const StatusText& b) { return a.status < b.status; }));
// Every message has its status, once.
static_assert(kMap.size() == kLastMessageId - kFirstMessageId + 1);
// Equal HRESULTs are neighbours after the sort, so comparing adjacent rows finds every duplicate.
static_assert(std::adjacent_find(kMap.begin(), kMap.end(),
                                 [](const Mapping& a, const Mapping& b) { return a.hr == b.hr; }) == kMap.end());

// The status of a message's HRESULT; VI_ERROR_GENERIC for any other.
constexpr ViStatus StatusOf(std::uint32_t hr) {
  const auto found = std::lower_bound(kMap.begin(), kMap.end(), hr,
                                      [](const Mapping& entry, std::uint32_t k) { return entry.hr < k; });
  // The search gives the first entry not below hr, which may be a different code, so equality is
  // tested as well.
  if (found == kMap.end() || found->hr != hr) {
    return VI_ERROR_GENERIC;
  }
  return static_cast<ViStatus>(found->status);
}

// The driver's status codes of ZrixOhmlane.h are those of its three
// published errors.
constexpr ViStatus StatusOfMessage(std::uint32_t message) {
  return StatusOf(static_cast<std::uint32_t>(MessageResult(message)));
}
// Ties the public header's constants to the table: changing only one side stops the build.
static_assert(ZRIXOHMLANE_ERROR_IO_GENERAL == StatusOfMessage(kMessageIoError));
static_assert(ZRIXOHMLANE_ERROR_IO_TIMEOUT == StatusOfMessage(kMessageIoTimeout));
static_assert(ZRIXOHMLANE_ERROR_MODEL_NOT_SUPPORTED == StatusOfMessage(kMessageModelNotSupported));

}  // namespace

ViStatus MapHResult(std::int32_t hr) noexcept {
  const auto value = static_cast<std::uint32_t>(hr);
  // Only 0 is plain success; other success codes such as S_FALSE go through the table like errors.
  if (value == 0) {
    return VI_SUCCESS;
  }
  return StatusOf(value);
}

std::string_view GetStatusText(ViStatus status) noexcept {
  const auto key = static_cast<std::uint32_t>(status);
  const auto* found = std::lower_bound(std::begin(kStatusTexts), std::end(kStatusTexts), key,
                                       [](const StatusText& entry, std::uint32_t k) { return entry.status < k; });
  // An unknown status gives an empty text rather than an error.
  if (found == std::end(kStatusTexts) || found->status != key) {
    return {};
  }
  return found->text;
}

ViStatus SetSessionError(ViSession vi, ViStatus status, const char* text) noexcept {
  // The library's result is dropped, so the caller still gets the original status when storing
  // fails.
  IviSession_SetError(vi, status, text);
  return status;
}

ViStatus ConvertHResult(ViSession vi, std::int32_t hr, TakeErrorDescription takeDescription) noexcept {
  // Returns before the callback, so success leaves the thread's error information alone.
  if (hr == 0) {
    return VI_SUCCESS;
  }
  const ViStatus status = MapHResult(hr);
  try {
    std::string description;
    // Without a callback or a description nothing is stored on the session, and the status is
    // returned all the same.
    if (takeDescription != nullptr && takeDescription(description)) {
      SetSessionError(vi, status, description.c_str());
    }
  } catch (...) {
    // The status counts; a description that cannot be kept is dropped.
  }
  return status;
}

}  // namespace capi
