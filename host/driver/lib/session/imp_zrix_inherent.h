#pragma once
// The session core of a driver object. For now it holds the session's error
// service and its two logs; the rest of the core (options, transport, state,
// Initialize and Close) grows around them.
#include "session/error_manager.h"
#include "session/function_logger.h"

class ImpZrixInherent {
 public:
  ImpZrixInherent() : errorManager(this), callLog(this), selfTestLog(this) {}
  virtual ~ImpZrixInherent() = default;
  ImpZrixInherent(const ImpZrixInherent&) = delete;
  ImpZrixInherent& operator=(const ImpZrixInherent&) = delete;

  ErrorManager& getErrorManager() { return errorManager; }
  const ErrorManager& getErrorManager() const { return errorManager; }
  FunctionLogger& getCallLog() { return callLog; }
  SelfTestLogger& getSelfTestLog() { return selfTestLog; }

 private:
  // Destroyed in reverse order: the self-test log, the call log, then the
  // error service that their last lines may still need.
  ErrorManager errorManager;
  FunctionLogger callLog;
  SelfTestLogger selfTestLog;
};
