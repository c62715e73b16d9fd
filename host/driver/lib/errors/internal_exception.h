#pragma once
// The two exception types of the instrument layer. Neither derives from
// std::exception, and they are unrelated: a handler for one never catches the
// other.
#include <cstdint>
#include <string>
#include <utility>

// Carries every failure inside the instrument layer and the transports. It
// never leaves the instrument layer: every operation converts it.
struct InternalException {
  int32_t code;
  std::string message;

  InternalException(int32_t c, std::string m) : code(c), message(std::move(m)) {}
  InternalException(const InternalException&) = default;
};

namespace Haldor {

// The only exception that leaves the instrument layer. Codes below zero are
// errors, zero and above are warnings (thrown all the same).
struct ZRIXException {
  int32_t code;
  std::string message;

  ZRIXException(int32_t c, std::string m) : code(c), message(std::move(m)) {}
  ZRIXException(const ZRIXException&) = default;
  ZRIXException(ZRIXException&&) noexcept = default;
};

}  // namespace Haldor
