/*
 * Turns error codes into message text and ends a failing operation by throwing
 * Haldor::ZRIXException. The path is report, getMessage, raise: raise writes the line to the call
 * log first and throws after that. The two error queues share one mutex, which popError, clear and
 * checkThreadErrors take for their whole access.
 */
#include "session/error_manager.h"

#include <utility>

#include "errors/error_codes.h"
#include "errors/error_message.h"
#include "session/function_logger.h"

ErrorManager::ErrorManager(FunctionLogger* sessionCallLog) : callLog(sessionCallLog) {}

ErrorManager::~ErrorManager() {
  std::lock_guard<std::mutex> lock(mutex);
  threadErrors.clear();
  errorQueue.clear();
}

std::string ErrorManager::lookupText(int32_t code) const { return error_tables::lookupText(code); }

std::string ErrorManager::getMessage(int32_t code, std::string a1, std::string a2, std::string a3, std::string a4,
                                     std::string a5) const {
  return error_tables::formatMessage(code, a1, a2, a3, a4, a5);
}

void ErrorManager::report(int32_t code, std::string a1, std::string a2, std::string a3, std::string a4,
                          std::string a5) {
  raise(InternalException(code,
                          getMessage(code, std::move(a1), std::move(a2), std::move(a3), std::move(a4), std::move(a5))));
}

void ErrorManager::raise(const InternalException& e) {
  const int32_t code = e.code;
  std::string message = e.message;
  if (callLog != nullptr) {
    callLog->writeLine((code < 0 ? "Error:  " : "Warning:  ") + message);
    callLog->flush();
  }
  throw Haldor::ZRIXException(code, std::move(message));
}

void ErrorManager::popError(int32_t& code, std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // errorQueue goes first, so threadErrors is reached only once it is empty; each queue gives
    // its oldest entry first. With both empty the caller gets code 0 and its text.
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
  // The entries stay queued, so the next call throws again until clear or popError has emptied
  // threadErrors. getMessage takes no lock, so calling it under this non-recursive mutex cannot
  // deadlock.
  throw Haldor::ZRIXException(error_codes::threadErrors, getMessage(error_codes::threadErrors));
}
