#pragma once
// The frame that every operation of the instrument layer runs in: it holds
// the session lock for the whole call, writes the call line (with the
// operation's parameters), refuses a session that is not open, runs the body
// and turns every failure into a Haldor::ZRIXException with a driver code
// and its text. No InternalException and no transfer exception leaves an
// operation.
//
//   OperationFrame(core, kGetItem).param("ChannelName", name).run([&] { ... });
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include "errors/error_codes.h"
#include "session/imp_zrix_inherent.h"

// How the frame maps transfers that the instrument does not serve.
enum class FrameVariant {
  generic,                 // nothing to transfer: 0x80044000; every transfer failure 0x80044001
  property,                // nothing to transfer or a lone 404/405: 0x80047012 with the property
  method,                  // nothing to transfer or a lone 404/405: 0x80047011 with the method
  methodWithoutStatusTest  // nothing to transfer: 0x80047011; every transfer failure 0x80044001
};

// The constant description of one framed operation.
struct OperationTraits {
  const char* logName;  // class name, "::" and operation name
  FrameVariant variant;
  const char* feature;  // IVI name of the property or method ("" for generic)
  bool openCheck;       // refuse the call while the session is not open
};

// Throws the InternalException 0x8004701D of a session that is not open.
[[noreturn]] void refuseClosedSession(ImpZrixInherent& core);

// The frame's handlers, in their order: a Haldor::ZRIXException passes
// unchanged; zelm::CheckTransfer becomes 0x80047001 at once, without a log
// line; zelm::EmptyTransfer and zelm::BadTransfer are mapped by the variant;
// zelm::BadAccess (BadConversion included) becomes 0x80044000 with its text;
// ZRIXStreamException keeps its code with that code's text. Every
// InternalException, from the body or from the mapping, is raised through
// the ErrorManager (log line, then Haldor::ZRIXException). Exceptions of
// any other type leave unchanged.
[[noreturn]] void raiseFailure(ImpZrixInherent& core, const OperationTraits& traits, std::exception_ptr failure);

// The InternalException that the variant makes of a transfer failure
// (EmptyTransfer, or any other BadTransfer but CheckTransfer).
InternalException mapTransferFailure(const ErrorManager& errors, const OperationTraits& traits, std::exception_ptr failure);

class OperationFrame {
 public:
  // Takes the session lock; the parameters that follow belong to this call.
  OperationFrame(ImpZrixInherent& sessionCore, const OperationTraits& operation)
      : core(sessionCore), traits(operation), lock(sessionCore.sessionMutex()) {}
  OperationFrame(const OperationFrame&) = delete;
  OperationFrame& operator=(const OperationFrame&) = delete;

  OperationFrame& param(std::string_view name, std::string_view value) {
    core.getCallLog().addParameter(name, value);
    return *this;
  }
  template <std::same_as<bool> Bool>
  OperationFrame& param(std::string_view name, Bool value) {
    core.getCallLog().addParameter(name, value);
    return *this;
  }

  // Call line, open check, body, failure mapping, end-of-call check.
  template <class Body>
  void run(Body&& body) {
    core.getCallLog().logCall(traits.logName);
    try {
      if (traits.openCheck && !core.isInitialized()) refuseClosedSession(core);
      std::forward<Body>(body)();
    } catch (...) {
      raiseFailure(core, traits, std::current_exception());
    }
    core.getErrorManager().checkThreadErrors();
  }

  // The call line and the body only, for the operations that neither check
  // nor convert anything (get_Initialized and the like).
  template <class Body>
  void runUnchecked(Body&& body) {
    core.getCallLog().logCall(traits.logName);
    std::forward<Body>(body)();
  }

 private:
  ImpZrixInherent& core;
  const OperationTraits& traits;
  std::unique_lock<std::recursive_mutex> lock;
};

