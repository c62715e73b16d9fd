#pragma once
// Deadlines on the monotonic clock: every wait of the protocol layer is
// bounded by one, so a silent or dripping peer can never hold a call longer
// than its time-out.
#include <chrono>
#include <cstdint>

namespace platform {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  // A deadline this far from now; a negative or zero span has passed already.
  static Deadline after(std::chrono::nanoseconds span) { return Deadline(Clock::now() + span); }
  static Deadline after(int64_t seconds, int64_t nanoseconds) {
    return after(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
  }

  bool passed() const { return Clock::now() >= at; }

  // The time left, zero once the deadline has passed.
  Clock::duration remaining() const {
    const auto left = at - Clock::now();
    return left > Clock::duration::zero() ? left : Clock::duration::zero();
  }

  // Milliseconds left, rounded up so that a wait never ends before the
  // deadline; 0 once it has passed. Capped to the int range.
  int remainingMs() const {
    const auto left = at - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
  }

 private:
  explicit Deadline(Clock::time_point t) : at(t) {}
  Clock::time_point at;
};

}  // namespace platform
