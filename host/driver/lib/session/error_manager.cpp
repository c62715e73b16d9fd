#include "session/error_manager.h"

#include <array>
#include <span>
#include <string_view>

#include "session/error_texts.h"
#include "session/function_logger.h"
#include "session/imp_zrix_inherent.h"

namespace {

using error_tables::ErrorCodeText;

constexpr int32_t kThreadErrorsCode = static_cast<int32_t>(0x80044011u);

void fillMap(std::map<int32_t, std::string>& map, std::span<const ErrorCodeText> rows) {
  for (const ErrorCodeText& row : rows) {
    map.emplace(static_cast<int32_t>(row.code), row.text);
  }
}

// Searches a static table up to (not including) its end row.
const char* findInTable(std::span<const ErrorCodeText> rows, uint32_t code) {
  for (const ErrorCodeText& row : rows) {
    if (row.code == error_tables::kEndRowCode) {
      break;
    }
    if (row.code == code) {
      return row.text;
    }
  }
  return nullptr;
}

// Replaces the "%s" conversions of the format, left to right, by the
// arguments; "%%" stands for one "%". Any other "%" is copied as it is, and
// nothing of the arguments is ever read as format text.
std::string substitute(std::string_view format, const std::array<const std::string*, 5>& args) {
  std::string result;
  size_t reserve = format.size();
  for (const std::string* arg : args) {
    reserve += arg->size();
  }
  result.reserve(reserve);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char conversion = format[i + 1];
      if (conversion == 's') {
        if (next < args.size()) {
          result += *args[next];
        }
        ++next;
        ++i;
        continue;
      }
      if (conversion == '%') {
        result += '%';
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

}  // namespace

ErrorManager::ErrorManager(ImpZrixInherent* ownerCore) : owner(ownerCore) { addDriverMessages(); }

ErrorManager::~ErrorManager() {
  std::lock_guard<std::mutex> lock(mutex);
  threadErrors.clear();
  errorQueue.clear();
}

void ErrorManager::addIviMessages() { fillMap(iviMessages, error_tables::iviMessageTexts()); }

void ErrorManager::addDriverMessages() {
  addIviMessages();
  fillMap(driverMessages, error_tables::driverMessageTexts());
}

std::string ErrorManager::lookupText(int32_t code) const {
  if (auto it = iviMessages.find(code); it != iviMessages.end()) {
    return it->second;
  }
  if (auto it = driverMessages.find(code); it != driverMessages.end()) {
    return it->second;
  }
  const auto unsignedCode = static_cast<uint32_t>(code);
  if (const char* text = findInTable(error_tables::deviceCodeTexts(), unsignedCode)) {
    return text;
  }
  if (const char* text = findInTable(error_tables::classCodeTexts(), unsignedCode)) {
    return text;
  }
  return error_tables::kUndefinedErrorText;
}

std::string ErrorManager::getMessage(int32_t code, std::string a1, std::string a2, std::string a3, std::string a4,
                                     std::string a5) const {
  return substitute(lookupText(code), {&a1, &a2, &a3, &a4, &a5});
}

void ErrorManager::report(int32_t code, std::string a1, std::string a2, std::string a3, std::string a4,
                          std::string a5) {
  raise(InternalException(code,
                          getMessage(code, std::move(a1), std::move(a2), std::move(a3), std::move(a4), std::move(a5))));
}

void ErrorManager::raise(const InternalException& e) {
  const int32_t code = e.code;
  std::string message = e.message;
  if (owner != nullptr) {
    FunctionLogger& log = owner->getCallLog();
    log.writeLine((code < 0 ? "Error:  " : "Warning:  ") + message);
    log.flush();
  }
  throw Haldor::ZRIXException(code, std::move(message));
}

void ErrorManager::popError(int32_t& code, std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (std::vector<QueuedError>* queue : {&errorQueue, &threadErrors}) {
      if (!queue->empty()) {
        code = queue->front().code;
        text = std::move(queue->front().text);
        queue->erase(queue->begin());
        return;
      }
    }
  }
  code = 0;
  text = getMessage(0);
}

void ErrorManager::clear() {
  std::lock_guard<std::mutex> lock(mutex);
  threadErrors.clear();
  errorQueue.clear();
}

void ErrorManager::checkThreadErrors() {
  std::lock_guard<std::mutex> lock(mutex);
  if (threadErrors.empty()) {
    return;
  }
  throw Haldor::ZRIXException(kThreadErrorsCode, getMessage(kThreadErrorsCode));
}
