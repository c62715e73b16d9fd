/*
 * Measures memory growth over a baseline taken at construction, by two routes. A watcher thread
 * samples the resident size and fires the callback, and stop() joins it, then raises the result to
 * the kernel's own peak if that is higher.
 */
#include "support/memory_peak.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace ohmlane_test {

namespace {

// A "Vm...:  <n> kB" line of /proc/self/status, in bytes; 0 when absent.
std::size_t statusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) != 0) continue;
    // The number is in kB: "VmRSS:  2048 kB" yields 2097152.
    return static_cast<std::size_t>(std::strtoull(line.c_str() + length, nullptr, 10)) * 1024;
  }
  return 0;
}

}  // namespace

std::size_t residentBytes() { return statusBytes("VmRSS:"); }

PeakMemory::PeakMemory(std::size_t limitBytes, std::function<void()> overLimit)
    : baseline(residentBytes()), limit(limitBytes), onOver(std::move(overLimit)) {
  // Writing 5 resets the kernel's peak resident size to the current one.
  if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    peakReset = std::fputs("5", refs) >= 0;
    // The buffered "5" may reach the kernel only at fclose, so its result counts too.
    peakReset = std::fclose(refs) == 0 && peakReset;
  }
  watcher = std::thread([this] { watch(); });
}

PeakMemory::~PeakMemory() { stop(); }

void PeakMemory::watch() {
  while (running.load()) {
    const std::size_t now = residentBytes();
    // Sizes are unsigned, so shrinking below the baseline must count as 0, not wrap around.
    const std::size_t growth = now > baseline ? now - baseline : 0;
    if (growth > peak.load()) peak.store(growth);
    if (growth > limit && !over.exchange(true) && onOver) onOver();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::size_t PeakMemory::stop() {
  // A second call, such as the destructor's after an explicit stop(), finds nothing to join and
  // just returns the peak.
  if (watcher.joinable()) {
    running.store(false);
    watcher.join();
    // Catches spikes between samples; without the reset, the kernel's peak could predate the
    // baseline.
    if (peakReset) {
      const std::size_t high = statusBytes("VmHWM:");
      if (high > baseline && high - baseline > peak.load()) peak.store(high - baseline);
    }
  }
  return peak.load();
}

}  // namespace ohmlane_test
