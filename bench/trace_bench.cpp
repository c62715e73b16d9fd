// One member call through the member's entry (object lock, call context,
// cleared error information, trace record with one parameter) with the
// trace file recording and with tracing off, next to the bare work of the
// member, in alternating batches so that the load of a shared machine falls
// on all three alike; each figure is the median of its batches.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/method_trace.h"
#include "framework/standalone_driver.h"

namespace {

constexpr IID kInterface = zrix::guid("{0F1E2D3C-4B5A-4968-8776-655443322110}");

volatile double stored = 0.0;

// The member: what the driver runs around the implementation.
HRESULT putOutput(StandaloneDriver* driver, double value) {
  static const CallContext context(kInterface, "IZrixOhmlaneChannel", "put_Output");
  std::lock_guard<std::recursive_mutex> lock(driver->objectMutex());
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
  StandaloneDriver* driver = zrix::newObject<StandaloneDriver>();
  if (driver == nullptr) {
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

  // Recording and not, switched per call so that one timing loop serves
  // both paths; half a second keeps the file to some tens of megabytes.
  const std::vector<double> medians = bench::measureAll(
      {[&] {
         trace.State = TraceState::Recording;
         putOutput(driver, 1000.0);
       },
       [&] {
         trace.State = TraceState::Suspended;
         putOutput(driver, 1000.0);
       },
       [&] {
         trace.State = TraceState::Suspended;
         stored = 1000.0;
       }},
      0.5, 100);
  const double traced = medians[0], untraced = medians[1], bare = medians[2];
  std::printf("put_Output traced    %9.3f us\n", traced);
  std::printf("put_Output untraced  %9.3f us\n", untraced);
  std::printf("bare implementation  %9.3f us\n", bare);
  std::printf("traced / untraced    ratio %.2f\n", traced / untraced);
  std::printf("untraced / bare      ratio %.2f (the entry adds %.0f ns)\n", untraced / std::max(bare, 1e-6),
              (untraced - bare) * 1e3);
  trace.CloseFile();
  driver->Release();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
