#include "refcount/refcount.h"

namespace libZrixUtil {

// Constant-initialised: zero before any code of the process runs.
constinit std::atomic<int> refcount{0};

}  // namespace libZrixUtil
