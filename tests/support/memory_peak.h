#pragma once
// The peak resident memory of this process while a piece of a test runs,
// for tests that bound what a hostile peer can make the driver allocate.
// A watcher thread samples the resident size every few milliseconds; when
// it passes the limit, the watcher calls the given stop action (a test
// stops its server with it), so that a regression fails the test instead of
// exhausting the machine.
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>

namespace ohmlane_test {

// The resident size of this process in bytes, 0 when unknown.
std::size_t residentBytes();

// A bound on resident memory, made room for the address sanitizer's shadow
// memory, red zones and quarantine when the tests run under it.
constexpr std::size_t forSanitizers(std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  return bytes + bytes / 2;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return bytes + bytes / 2;
#else
  return bytes;
#endif
#else
  return bytes;
#endif
}

class PeakMemory {
 public:
  // Starts watching; growth beyond limitBytes over the resident size at
  // start calls overLimit once (on the watcher's thread).
  PeakMemory(std::size_t limitBytes, std::function<void()> overLimit);
  ~PeakMemory();
  PeakMemory(const PeakMemory&) = delete;
  PeakMemory& operator=(const PeakMemory&) = delete;

  // Stops watching; the largest growth seen, in bytes (also from the
  // kernel's peak count when it could be reset at start).
  std::size_t stop();
  bool exceeded() const { return over.load(); }

 private:
  void watch();

  std::size_t baseline;
  std::size_t limit;
  std::function<void()> onOver;
  std::atomic<std::size_t> peak{0};
  std::atomic<bool> running{true};
  std::atomic<bool> over{false};
  bool peakReset = false;
  std::thread watcher;
};

}  // namespace ohmlane_test
