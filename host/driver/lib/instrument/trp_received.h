#pragma once
// An array item of a TRP reply received into no buffer of the caller's: the
// TRP library allocates it, and it is released with trp_free whatever the
// outcome of the exchange. Pass &count and &data as the item's two reply
// arguments.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/heap.h"

template <class Element>
struct TrpReceived {
  TrpReceived() = default;
  TrpReceived(const TrpReceived&) = delete;
  TrpReceived& operator=(const TrpReceived&) = delete;
  ~TrpReceived() { trp_free(data); }

  // A received text: its bytes up to the first NUL, or all of them when none
  // is NUL. The library adds no terminator to what it counts.
  std::string text() const {
    if (data == nullptr || count <= 0) return std::string();
    const auto* begin = reinterpret_cast<const char*>(data);
    const size_t size = static_cast<size_t>(count) * sizeof(Element);
    const void* nul = std::memchr(begin, 0, size);
    return std::string(begin, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : size);
  }

  int32_t count = 0;
  Element* data = nullptr;
};
