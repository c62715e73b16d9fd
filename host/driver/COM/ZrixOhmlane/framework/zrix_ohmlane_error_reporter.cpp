/*
 * Turns the arguments of a driver error into message inserts and hands them, with a fixed message
 * id and the caller's detail, to ErrorWithDetail. The overloads without a method name take it from
 * the current call context and forward to the longer ones, so each insert list is built in one
 * place. Numbers pass through printed, which checks the caller's printf format before using it.
 * RaiseError goes its own way: it passes a ready text to raise with the running member's
 * interface. The context is only read here, so an error must be raised while the member's context
 * is still on the stack.
 */
#include "framework/zrix_ohmlane_error_reporter.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "framework/message_table.h"

namespace {

// Whether a caller's printf format holds exactly one conversion, of one of
// the given letters (flags, width and precision allowed), besides "%%".
bool singleConversion(const char* format, std::string_view letters) {
  // "%5.2f V" counts 1 and passes; "100%%" counts 0 and "%d of %d" counts 2, so both are refused.
  int conversions = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      continue;
    }
    ++p;
    if (*p == '%') {
      continue;
    }
    // A '*' is not in this set, so "%*d" fails the letter test below; it would make snprintf read
    // a second argument that is not passed. Length modifiers fail the same way: "%ld" expects a
    // long where an int is given.
    while (*p != '\0' && std::string_view("-+ #0123456789.").find(*p) != std::string_view::npos) {
      ++p;
    }
    // The end of the string must be caught before the loop's own ++p, which would step past the
    // terminator for a format ending in a lone '%'.
    if (*p == '\0' || letters.find(*p) == std::string_view::npos) {
      return false;
    }
    ++conversions;
  }
  return conversions == 1;
}

// The value printed with the caller's format; a format that does not fit
// the value is replaced by the plain one, so no argument is misread.
template <typename T>
std::string printed(const char* format, T value) {
  const bool integer = std::is_integral_v<T>;
  // An int32_t with "%s" or "%f" is printed with "%d", and a double with "%d" is printed with
  // "%.15g"; a null format also takes the plain one.
  if (format == nullptr || !singleConversion(format, integer ? "dic" : "fFeEgGaA")) {
    format = integer ? "%d" : "%.15g";
  }
  char buffer[128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
#pragma GCC diagnostic pop
  // snprintf returns the length the whole text would have had. For 200 characters the buffer holds
  // 127 and the terminator, so the length is capped at 127.
  return n < 0 ? std::string() : std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

}  // namespace

// Returns a string of its own, so the forwarding overloads can pass it as a view that lives until
// their call returns.
std::string CZrixOhmlaneErrorReporter::currentMethod() const {
  const CallContext* context = provider_ ? provider_->GetCallContext() : nullptr;
  return context ? context->MethodName : std::string();
}

// The id gives both the result code and the help context. Without a provider or a running member
// the interface is GUID_NULL, and the error is still raised. An exception out of raise becomes
// E_OUTOFMEMORY.
HRESULT CZrixOhmlaneErrorReporter::RaiseError(uint32_t id, std::string_view text) {
  const CallContext* context = provider_ ? provider_->GetCallContext() : nullptr;
  try {
    return raise(MessageResult(id), context ? context->InterfaceId : GUID_NULL, MessageHelpContext(id), text);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CZrixOhmlaneErrorReporter::IoError(std::string_view detail) {
  // The description is fetched as an argument, so it is in hand before ErrorWithDetail begins.
  return ErrorWithDetail(kMessageIoError, detail, {TakeThreadErrorDescription()});
}

HRESULT CZrixOhmlaneErrorReporter::IoTimeout(std::string_view detail) {
  return ErrorWithDetail(kMessageIoTimeout, detail, {TakeThreadErrorDescription()});
}

HRESULT CZrixOhmlaneErrorReporter::ModelNotSupported(std::string_view feature, std::string_view detail) {
  return ErrorWithDetail(kMessageModelNotSupported, detail, {feature});
}

HRESULT CZrixOhmlaneErrorReporter::MethodNotSupported(std::string_view method, std::string_view detail) {
  return ErrorWithDetail(kMessageMethodNotSupported, detail, {method});
}

HRESULT CZrixOhmlaneErrorReporter::MethodNotSupported(std::string_view detail) {
  return MethodNotSupported(currentMethod(), detail);
}

HRESULT CZrixOhmlaneErrorReporter::PropertyNotSupported(std::string_view property, std::string_view detail) {
  return ErrorWithDetail(kMessagePropertyNotSupported, detail, {property});
}

HRESULT CZrixOhmlaneErrorReporter::PropertyNotSupported(std::string_view detail) {
  return PropertyNotSupported(currentMethod(), detail);
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view method, std::string_view parameter, bool value,
                                                std::string_view detail) {
  return ErrorWithDetail(kMessageInvalidValue, detail, {value ? "True" : "False", method, parameter});
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view method, std::string_view parameter, int32_t value,
                                                const char* format, std::string_view detail) {
  // The inserts go value, method, parameter, although the value is the third argument:
  // ("put_Level", "val", 7, "%d") gives "7", "put_Level", "val".
  return ErrorWithDetail(kMessageInvalidValue, detail, {printed(format, value), method, parameter});
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view method, std::string_view parameter, double value,
                                                const char* format, std::string_view detail) {
  return ErrorWithDetail(kMessageInvalidValue, detail, {printed(format, value), method, parameter});
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view method, std::string_view parameter,
                                                std::string_view value, std::string_view detail) {
  return ErrorWithDetail(kMessageInvalidValue, detail, {value, method, parameter});
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view method, std::string_view parameter,
                                                std::u16string_view value, std::string_view detail) {
  // The value is converted to UTF-8 here, as the inserts of the other overloads are narrow text.
  return ErrorWithDetail(kMessageInvalidValue, detail, {zrix::utf16ToUtf8(value), method, parameter});
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view parameter, bool value, std::string_view detail) {
  return InvalidValue(currentMethod(), parameter, value, detail);
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view parameter, int32_t value, const char* format,
                                                std::string_view detail) {
  return InvalidValue(currentMethod(), parameter, value, format, detail);
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view parameter, double value, const char* format,
                                                std::string_view detail) {
  return InvalidValue(currentMethod(), parameter, value, format, detail);
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view parameter, std::string_view value,
                                                std::string_view detail) {
  return InvalidValue(currentMethod(), parameter, value, detail);
}

HRESULT CZrixOhmlaneErrorReporter::InvalidValue(std::string_view parameter, std::u16string_view value,
                                                std::string_view detail) {
  return InvalidValue(currentMethod(), parameter, value, detail);
}
