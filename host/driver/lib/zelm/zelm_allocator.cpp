#include "zelm/zelm_allocator.h"

namespace zelm::detail {

constinit thread_local BlockCache blockCache{};

namespace {

// Gives the calling thread's cached blocks and strings back to the heap
// when the thread ends. What is released after that goes to the heap
// straight away.
struct Drain {
  bool armed = false;
  ~Drain() {
    BlockCache& cache = blockCache;
    cache.closed = true;
    cache.room = 0;
    cache.spareRoom = 0;
    while (cache.spares != nullptr) {
      void* block = cache.spares;
      auto* spare = static_cast<std::string*>(block);
      ASAN_UNPOISON_MEMORY_REGION(spare->data(), spare->capacity() + 1);
      cache.spares = spareLink(block);
      dropString(spare);  // no room any more: destroyed
    }
    for (std::size_t index = 0; index < sizeClasses; ++index) {
      while (FreeBlock* block = cache.heads[index]) {
        unpoisonCached(block, classBytes(index));
        cache.heads[index] = block->next;
        ::operator delete(block);
      }
    }
  }
};

thread_local Drain drain;

}  // namespace

void releaseToHeap(void* block, std::size_t index) noexcept {
  BlockCache& cache = blockCache;
  if (!cache.closed && !drain.armed) {
    // The thread's first release: from now on its lists are emptied when it
    // ends (touching the drain constructs it and registers its destructor).
    drain.armed = true;
    cache.room = cachedBytesPerThread;
    cache.spareRoom = spareBytesPerThread;
    releaseBlock(block, classBytes(index));
    return;
  }
  ::operator delete(block);
}

std::size_t cachedBytes() noexcept {
  BlockCache& cache = blockCache;
  std::size_t total = 0;
  for (void* block = cache.spares; block != nullptr; block = spareLink(block)) {
    total += spareBytes(static_cast<std::string*>(block)->capacity());
  }
  for (std::size_t index = 0; index < sizeClasses; ++index) {
    for (FreeBlock* block = cache.heads[index]; block != nullptr; block = block->next) {
      total += classBytes(index);
    }
  }
  return total;
}

}  // namespace zelm::detail
