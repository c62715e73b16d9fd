/*
 * Turns an error into an HRESULT plus the calling thread's COM error information. The id-based
 * calls funnel into ErrorWithDetailV, which formats the table text, appends the detail and hands
 * over to RaiseError; ReportError takes finished text and goes straight to raise. The free
 * functions work on error information that is already set on the thread, either consuming it or
 * extending it. Exceptions are caught here and become E_OUTOFMEMORY or are dropped, so reporting
 * an error does not throw into the caller.
 */
#include "framework/error_reporter.h"

#include <vector>

#include "framework/message_table.h"
#include "platform/com/runtime.h"

std::optional<std::string> NoProgId(const CLSID&) { return std::nullopt; }

std::optional<std::string> RegisteredProgId(const CLSID& clsid) {
  LPOLESTR text = nullptr;
  if (FAILED(ProgIDFromCLSID(clsid, &text)) || text == nullptr) {
    return std::nullopt;
  }
  // ProgIDFromCLSID allocates the text with the COM task allocator, so it is copied first and then
  // released with CoTaskMemFree.
  std::string progId = zrix::utf16ToUtf8(text);
  CoTaskMemFree(text);
  return progId;
}

// GetErrorInfo removes the object from the thread, so a second call in a row answers an empty
// text. It returns S_FALSE when there is none, hence the comparison with S_OK instead of
// SUCCEEDED.
std::string TakeThreadErrorDescription() {
  zrix::ComPtr<IErrorInfo> info;
  zrix::Bstr description;
  if (GetErrorInfo(0, info.put()) == S_OK && info && SUCCEEDED(info->GetDescription(description.put()))) {
    return description.utf8();
  }
  return std::string();
}

HRESULT AppendThreadErrorDetail(HRESULT result, std::string_view detail) {
  try {
    zrix::ComPtr<IErrorInfo> info;
    zrix::ComPtr<ICreateErrorInfo> create;
    // The new object is created before GetErrorInfo takes the old one off the thread; if creation
    // fails, the existing error information stays in place.
    if (FAILED(CreateErrorInfo(create.put())) || !create) {
      return result;
    }
    std::string description(detail);
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
      GUID guid = GUID_NULL;
      DWORD helpContext = 0;
      zrix::Bstr text, source, helpFile;
      info->GetGUID(&guid);
      info->GetSource(source.put());
      info->GetDescription(text.put());
      info->GetHelpFile(helpFile.put());
      info->GetHelpContext(&helpContext);
      create->SetGUID(guid);
      create->SetSource(source.get());
      create->SetHelpFile(helpFile.get());
      create->SetHelpContext(helpContext);
      // IErrorInfo is read-only, so the fields are copied to the new object. A description "A"
      // with detail "B" becomes "A", a line break, then "B".
      description = text.utf8() + "\r\n" + description;
    }
    create->SetDescription(zrix::Bstr(description).get());
    zrix::ComPtr<IErrorInfo> replaced = create.as<IErrorInfo>();
    SetErrorInfo(0, replaced.get());
  } catch (...) {
    // The result counts; a detail that cannot be added is dropped.
  }
  return result;
}

HRESULT CErrorReporter::raise(HRESULT result, const GUID& interfaceId, DWORD helpContext, std::string_view text) {
  zrix::Bstr helpFile(kHelpFile);
  if (helpFile.get() == nullptr) {
    return E_OUTOFMEMORY;
  }
  // A caller passing S_OK still gets a failure code back.
  const HRESULT returned = result == S_OK ? DISP_E_EXCEPTION : result;
  zrix::ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put())) || !create) {
    return returned;
  }
  create->SetGUID(interfaceId);
  std::optional<std::string> source;
  try {
    // The source is optional: a lookup that is absent, finds nothing or throws only leaves it
    // unset.
    source = progIdOf_ ? progIdOf_(clsid_) : std::nullopt;
  } catch (...) {
    source.reset();
  }
  if (source) {
    create->SetSource(zrix::Bstr(*source).get());
  }
  // Context 0 means no help topic, so the help file is left out as well.
  if (helpContext != 0) {
    create->SetHelpContext(helpContext);
    create->SetHelpFile(helpFile.get());
  }
  create->SetDescription(zrix::Bstr(text).get());
  zrix::ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
  if (info) {
    SetErrorInfo(0, info.get());
  }
  return returned;
}

HRESULT CErrorReporter::ReportError(HRESULT result, std::string_view text) {
  try {
    return raise(result, GUID_NULL, 0, text);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CErrorReporter::Error(uint32_t id, Inserts inserts) {
  return ErrorV(id, std::span<const std::string_view>(inserts.begin(), inserts.size()));
}

HRESULT CErrorReporter::ErrorV(uint32_t id, std::span<const std::string_view> inserts) {
  return ErrorWithDetailV(id, std::string_view(), inserts);
}

HRESULT CErrorReporter::ErrorWithDetail(uint32_t id, std::string_view detail, Inserts inserts) {
  return ErrorWithDetailV(id, detail, std::span<const std::string_view>(inserts.begin(), inserts.size()));
}

HRESULT CErrorReporter::ErrorWithDetailV(uint32_t id, std::string_view detail,
                                         std::span<const std::string_view> inserts) {
  try {
    std::string text;
    const HRESULT formatted = FormatMessageText(id, inserts, &text);
    // The failure already carries its own error information from FormatMessageText; going on to
    // RaiseError would replace it.
    if (FAILED(formatted)) {
      return formatted;
    }
    if (!detail.empty()) {
      text += "\r\n";
      text += detail;
    }
    return RaiseError(id, text);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CErrorReporter::FormatMessageText(uint32_t id, std::span<const std::string_view> inserts, std::string* out) {
  try {
    std::optional<std::string> text = FormatTableMessage(id, inserts);
    if (text) {
      *out = std::move(*text);
      return S_OK;
    }
    // Passing S_OK makes raise answer DISP_E_EXCEPTION, so callers see a failure and leave out
    // untouched.
    return raise(S_OK, GUID_NULL, 0, FormatFailureText(id));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
