/*
 * Passes allocation and release to malloc and free, which must stay a pair.
 */
#include "platform/heap.h"

#include <cstdlib>

namespace platform {

// malloc(0) may answer null, which a caller would take for exhaustion.
void* heapAlloc(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }

void heapFree(void* memory) { std::free(memory); }

}  // namespace platform

void trp_free(void* memory) { platform::heapFree(memory); }
