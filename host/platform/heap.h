#pragma once
// The process heap of the driver: arrays that the protocol layer allocates
// for its callers come from here, and the callers hand them back with
// trp_free (or heapFree).
#include <cstddef>

namespace platform {

// Uninitialised memory of the given size (at least one byte is always
// allocated), or null when none is available.
void* heapAlloc(std::size_t size);
// Releases memory from heapAlloc; null is ignored.
void heapFree(void* memory);

}  // namespace platform

// Frees an array that trp_receive_reply allocated into a null buffer
// pointer. Null is ignored.
void trp_free(void* memory);
