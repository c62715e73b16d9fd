#include "session/operation_frame.h"

#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"
#include "session/stream_manager.h"

namespace {

// A transfer whose only code is 404 or 405: the instrument does not serve
// the addressed feature. Two or more codes never count, whatever they are.
bool isUnsupportedFeature(const zelm::BadTransfer& failure) {
  const auto& codes = failure.codes();
  return codes.size() == 1 && (codes.count(404) == 1 || codes.count(405) == 1);
}

InternalException withText(const ErrorManager& errors, int32_t code, const std::string& a1) {
  return InternalException(code, errors.getMessage(code, a1));
}

InternalException unsupported(const ErrorManager& errors, const OperationTraits& traits) {
  const int32_t code =
      traits.variant == FrameVariant::property ? error_codes::propertyNotSupported : error_codes::methodNotSupported;
  return withText(errors, code, traits.feature);
}

}  // namespace

void refuseClosedSession(ImpZrixInherent& core) {
  throw InternalException(error_codes::notInitialized, core.getErrorManager().getMessage(error_codes::notInitialized));
}

InternalException mapTransferFailure(const ErrorManager& errors, const OperationTraits& traits, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const zelm::EmptyTransfer&) {
    if (traits.variant == FrameVariant::generic) return withText(errors, error_codes::internalError, "Operation Not Supported");
    return unsupported(errors, traits);
  } catch (const zelm::OversizeTransfer&) {
    // A reply that would decode to more than the budget allows.
    return withText(errors, error_codes::maximumSizeExceeded, "");
  } catch (const zelm::BadTransfer& e) {
    const bool mapsUnsupported = traits.variant == FrameVariant::property || traits.variant == FrameVariant::method;
    if (mapsUnsupported && isUnsupportedFeature(e)) return unsupported(errors, traits);
    return withText(errors, error_codes::networkError, e.what());
  }
}

void raiseFailure(ImpZrixInherent& core, const OperationTraits& traits, std::exception_ptr failure) {
  ErrorManager& errors = core.getErrorManager();
  try {
    try {
      std::rethrow_exception(failure);
    } catch (const Haldor::ZRIXException&) {
      throw;  // already raised (ErrorManager::report): passes unchanged
    } catch (const zelm::CheckTransfer&) {
      // A transfer that ended with a warning status: no log line.
      throw Haldor::ZRIXException(error_codes::instrumentError, errors.getMessage(error_codes::instrumentError));
    } catch (const zelm::BadTransfer&) {
      throw mapTransferFailure(errors, traits, std::current_exception());
    } catch (const zelm::BadAccess& e) {
      throw withText(errors, error_codes::internalError, e.what());
    } catch (const ZRIXStreamException& e) {
      throw withText(errors, e.code, e.message);
    }
  } catch (const InternalException& e) {
    errors.raise(e);
  }
}
