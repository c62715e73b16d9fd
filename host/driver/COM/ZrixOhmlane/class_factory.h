#pragma once
// The class factory of the driver object, cached by the module.
#include "platform/com/com.h"

namespace zrix_ohmlane {

// A new factory with one reference.
HRESULT CreateDriverFactory(IUnknown** out);

}  // namespace zrix_ohmlane
