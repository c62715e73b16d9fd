#pragma once
// Storage for the parts of zelm value trees (members, array blocks, strings,
// containers). Every decoded reply builds a tree of thousands of small nodes
// and drops it soon after; released blocks are kept on per-thread free lists
// and handed out again, so that this churn does not reach the general heap.
// Each thread keeps a bounded amount (cachedBytesPerThread) and gives it
// back to the heap when it ends.
//
// A block may be released on any thread: it then joins that thread's lists.
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace zelm {

namespace detail {

// Blocks of up to largestCachedBlock bytes are cached, in size classes of
// blockGranule bytes; larger ones come from the heap directly.
inline constexpr std::size_t blockGranule = 8;
inline constexpr std::size_t largestCachedBlock = 512;
inline constexpr std::size_t sizeClasses = largestCachedBlock / blockGranule;
// Bytes of released blocks and strings that one thread keeps for reuse.
inline constexpr std::size_t cachedBytesPerThread = std::size_t{1} << 20;

// A released string whose text lives on the heap (longer than fits in the
// string itself) is kept whole, text buffer included, when the buffer holds
// at most largestSpareCapacity bytes, and reused for the next long string.
// Strings kept whole have a budget of their own, spareBytesPerThread, so
// that strings made elsewhere and dropped here (which never come from the
// kept ones) cannot crowd out the blocks.
inline constexpr std::size_t largestSpareCapacity = 256;
inline constexpr std::size_t spareBytesPerThread = cachedBytesPerThread / 4;
// The longest text a std::string holds without a heap buffer (15 in
// libstdc++). Only speed depends on it.
inline constexpr std::size_t inlineText = 15;
// The block of a string value: the string, then room for the link that
// chains it while it is kept for reuse.
inline constexpr std::size_t stringBlock = sizeof(std::string) + sizeof(void*);

struct FreeBlock {
  FreeBlock* next;
};

struct BlockCache {
  FreeBlock* heads[sizeClasses];
  void* spares;  // string blocks kept whole, chained through their links
  // Bytes that may still be cached as blocks and as strings kept whole: 0
  // until the thread's first release has arranged for the lists to be
  // emptied when the thread ends, and again once that has happened.
  std::size_t room;
  std::size_t spareRoom;
  bool closed;  // the thread has emptied its lists: cache nothing more
};

extern constinit thread_local BlockCache blockCache;

// Under the address sanitizer a cached block is poisoned past its link, so
// that any use of it after its release shows; the link stays readable, so
// that the leak checker still follows the chain. A string kept whole has
// its text poisoned.
inline void poisonCached(void* block, std::size_t bytes) noexcept {
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(FreeBlock), bytes - sizeof(FreeBlock));
}

inline void unpoisonCached(void* block, std::size_t bytes) noexcept {
  ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(block) + sizeof(FreeBlock), bytes - sizeof(FreeBlock));
}

// Off the fast paths: the thread's first release, a full cache, a thread
// that has ended.
void releaseToHeap(void* block, std::size_t index) noexcept;

inline std::size_t classBytes(std::size_t index) noexcept { return (index + 1) * blockGranule; }

// bytes is 1 to largestCachedBlock.
inline void* allocateBlock(std::size_t bytes) {
  std::size_t index = (bytes - 1) / blockGranule;
  BlockCache& cache = blockCache;
  FreeBlock* block = cache.heads[index];
  if (block == nullptr) return ::operator new(classBytes(index));
  unpoisonCached(block, classBytes(index));
  cache.heads[index] = block->next;
  cache.room += classBytes(index);
  return block;
}

// A block must be released with the size it was allocated with.
inline void releaseBlock(void* block, std::size_t bytes) noexcept {
  std::size_t index = (bytes - 1) / blockGranule;
  BlockCache& cache = blockCache;
  if (cache.room < classBytes(index)) {
    releaseToHeap(block, index);
    return;
  }
  cache.room -= classBytes(index);
  cache.heads[index] = ::new (block) FreeBlock{cache.heads[index]};
  poisonCached(block, classBytes(index));
}

// Bytes of a text to be copied into a new std::string. When roomy, at least
// inlineText bytes are readable from data (more than a short text needs):
// a short text is then copied as one block of that fixed size, which costs
// a fraction of a copy of its exact length.
struct Text {
  const char* data;
  std::size_t size;
  bool roomy;

  // Builds the string in place where one is initialised from a Text.
  operator std::string() const {
    bool block = roomy && size <= inlineText;
    std::string text(block ? inlineText : 0, '\0');
    if (block) {
      std::memcpy(text.data(), data, inlineText);
      text.resize(size);
    } else {
      text.assign(data, size);
    }
    return text;
  }
};

inline std::size_t spareBytes(std::size_t capacity) noexcept { return stringBlock + capacity + 1; }

inline void* spareLink(void* block) noexcept {
  void* next;
  std::memcpy(&next, static_cast<char*>(block) + sizeof(std::string), sizeof next);
  return next;
}

// A new string value holding a copy of text, in a string block; roomy as
// for Text. (The text comes as plain arguments: a Text passed by value goes
// through memory, and reading it back right after its parts were stored
// stalls.)
inline std::string* makeString(const char* data, std::size_t size, bool roomy) {
  Text text{data, size, roomy};
  BlockCache& cache = blockCache;
  if (text.size > inlineText && cache.spares != nullptr) {
    void* block = cache.spares;
    auto* spare = static_cast<std::string*>(block);
    ASAN_UNPOISON_MEMORY_REGION(spare->data(), spare->capacity() + 1);
    cache.spares = spareLink(block);
    cache.spareRoom += spareBytes(spare->capacity());
    spare->assign(text.data, text.size);
    return spare;
  }
  void* block = allocateBlock(stringBlock);
  try {
    return ::new (block) std::string(text);
  } catch (...) {
    releaseBlock(block, stringBlock);
    throw;
  }
}

// A new string value that takes over text's buffer, in a string block.
inline std::string* takeString(std::string&& text) {
  return ::new (allocateBlock(stringBlock)) std::string(std::move(text));
}

// Destroys a string value made by makeString or takeString.
inline void dropString(std::string* text) noexcept {
  BlockCache& cache = blockCache;
  std::size_t capacity = text->capacity();
  if (capacity > inlineText && capacity <= largestSpareCapacity && cache.spareRoom >= spareBytes(capacity)) {
    text->clear();
    cache.spareRoom -= spareBytes(capacity);
    std::memcpy(reinterpret_cast<char*>(text) + sizeof(std::string), &cache.spares, sizeof cache.spares);
    cache.spares = text;
    ASAN_POISON_MEMORY_REGION(text->data(), capacity + 1);
    return;
  }
  text->~basic_string();
  releaseBlock(text, stringBlock);
}

// Bytes of released blocks and kept strings that the calling thread holds
// (for tests).
std::size_t cachedBytes() noexcept;

}  // namespace detail

// The allocator of the containers of a value tree. Stateless: any instance
// releases what any other allocated.
template <class T>
class TreeAllocator {
public:
  using value_type = T;

  TreeAllocator() noexcept = default;
  template <class U>
  TreeAllocator(const TreeAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (n == 0 || n > detail::largestCachedBlock / sizeof(T)) {
      if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
      return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    return static_cast<T*>(detail::allocateBlock(n * sizeof(T)));
  }

  void deallocate(T* block, std::size_t n) noexcept {
    if (n == 0 || n > detail::largestCachedBlock / sizeof(T)) {
      ::operator delete(block);
      return;
    }
    detail::releaseBlock(block, n * sizeof(T));
  }

  template <class U>
  bool operator==(const TreeAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zelm
