// The two framework steps on every COM member's path, next to the bare
// work they stand for, in interleaved rounds so that the load of a shared
// machine falls on both alike; each ratio is the median of the per-round
// ratios.
// - A call context pushed and popped by a scope on the driver's stack,
//   against a bare mutex-guarded vector push and pop.
// - A driver error raised by message id (format, table lookup, error
//   information with the interface of the running member), against setting
//   error information from a text formatted by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/standalone_driver.h"

namespace {

constexpr IID kInterface = zrix::guid("{0F1E2D3C-4B5A-4968-8776-655443322110}");

double secondsOf(const std::function<void()>& work, int count) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    work();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count;
}

void compare(const char* name, const std::function<void()>& framework, const std::function<void()>& bare,
             int count) {
  std::vector<double> ratios;
  double frameworkBest = 1e9;
  double bareBest = 1e9;
  for (int round = 0; round < 15; ++round) {
    const double f = secondsOf(framework, count);
    const double b = secondsOf(bare, count);
    frameworkBest = std::min(frameworkBest, f);
    bareBest = std::min(bareBest, b);
    ratios.push_back(f / b);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("%-34s framework %8.1f ns  bare %8.1f ns  ratio %.2f\n", name, frameworkBest * 1e9, bareBest * 1e9,
              ratios[ratios.size() / 2]);
}

}  // namespace

int main() {
  StandaloneDriver* driver = zrix::newObject<StandaloneDriver>();
  if (driver == nullptr) {
    return 1;
  }
  static const CallContext outer(kInterface, "IZrixOhmlaneChannel", "put_Output");
  static const CallContext inner(kInterface, "IZrixOhmlaneChannel", "get_Output");
  // An outer member keeps the stack's first block, as in a nested call.
  CallContextScope held(driver, outer);

  std::mutex mutex;
  std::vector<const CallContext*> bareStack;
  bareStack.reserve(16);
  compare("call context push and pop",
          [&] { CallContextScope scope(driver, inner); },
          [&] {
            {
              std::lock_guard<std::mutex> lock(mutex);
              bareStack.push_back(&inner);
            }
            std::lock_guard<std::mutex> lock(mutex);
            bareStack.pop_back();
          },
          200000);

  compare("error by message id",
          [&] { driver->Error(kMessageInvalidValue, {"7", "put_Output", "val"}); },
          [&] {
            std::string text = "ZrixOhmlane: Invalid value '";
            text += "7";
            text += "' for method 'put_Output', parameter 'val'.";
            zrix::ComPtr<ICreateErrorInfo> create;
            CreateErrorInfo(create.put());
            create->SetGUID(kInterface);
            create->SetDescription(zrix::Bstr(text).get());
            zrix::ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
            SetErrorInfo(0, info.get());
          },
          20000);
  SetErrorInfo(0, nullptr);
  driver->Release();
  return 0;
}
