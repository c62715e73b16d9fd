// One member call through the member's entry (object lock, call context,
// cleared error information, trace record with one parameter) with the
// trace file recording and with tracing off, next to the bare work of the
// member, in interleaved rounds so that the load of a shared machine falls
// on all three alike. Ratios are medians of the per-round ratios.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "method_trace.h"
#include "bench_timing.h"
#include "standalone_driver.h"

namespace {

constexpr IID kInterface = zrix::guid("{0F1E2D3C-4B5A-4968-8776-655443322110}");

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

volatile double stored = 0.0;

// The member: what the driver runs around the implementation.
HRESULT putOutput(StandaloneDriver* driver, double value) {
  static const CallContext context(kInterface, "IZrixOhmlaneChannel", "put_Output");
  std::lock_guard<std::recursive_mutex> lock(driver->ObjectLock());
  CallContextScope scope(driver, context);
  SetErrorInfo(0, nullptr);
  HRESULT result = S_OK;
  {
    CMethodTrace trace(driver->GetTrace(), context.InterfaceName, context.MethodName, &result,
                       {TraceParameter::DoubleIn("val", value)});
    stored = value;
  }
  return result;
}

}  // namespace

int main() {
  StandaloneDriver* driver = nullptr;
  if (FAILED(CreateNodeObject(&driver))) {
    return 1;
  }
  std::string folder = (std::filesystem::temp_directory_path() / "zrix-trace-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    return 1;
  }
  CTraceFile& trace = *driver->GetTrace();
  trace.Trace = true;
  trace.TraceName = folder + "/bench";
  trace.TraceSizeMax = 2000000000;
  if (FAILED(trace.Open())) {
    return 1;
  }

  std::vector<double> tracedRatios, untracedRatios;
  double tracedBest = 1e9, untracedBest = 1e9, bareBest = 1e9;
  for (int round = 0; round < 15; ++round) {
    trace.State = TraceState::Recording;
    const double traced = secondsOf([&] { putOutput(driver, 1000.0); }, 2000);
    trace.State = TraceState::Suspended;
    const double untraced = secondsOf([&] { putOutput(driver, 1000.0); }, 200000);
    const double bare = secondsOf([&] { stored = 1000.0; }, 200000);
    tracedBest = std::min(tracedBest, traced);
    untracedBest = std::min(untracedBest, untraced);
    bareBest = std::min(bareBest, bare);
    tracedRatios.push_back(traced / untraced);
    untracedRatios.push_back(untraced / std::max(bare, 1e-10));
  }
  std::printf("put_Output traced    %9.1f ns\n", tracedBest * 1e9);
  std::printf("put_Output untraced  %9.1f ns\n", untracedBest * 1e9);
  std::printf("bare implementation  %9.1f ns\n", bareBest * 1e9);
  std::printf("traced / untraced    ratio %.2f\n", median(tracedRatios));
  std::printf("untraced / bare      ratio %.2f (the entry adds %.1f ns)\n", median(untracedRatios),
              (untracedBest - bareBest) * 1e9);
  trace.CloseFile();
  driver->Release();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
