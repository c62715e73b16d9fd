#pragma once
// Runs the body of a C entry point so that no exception leaves it: memory
// exhaustion becomes IVI_ERROR_OUT_OF_MEMORY, any other exception the
// generic error status.
#include <new>
#include <utility>

#include "platform/ivi/ivi_types.h"

namespace zrix::ivi {

template <typename Body>
ViStatus guarded(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return IVI_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    return VI_ERROR_GENERIC;
  }
}

}  // namespace zrix::ivi
