#pragma once
// Timing of the benchmarks' rounds: the mean seconds of one run of a piece
// of work, measured over count runs.
#include <chrono>
#include <functional>

inline double secondsOf(const std::function<void()>& work, int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    work();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}
