// What every COM member pays on entry and exit: clearing the thread's error
// information, and one text crossing the boundary (a UTF-8 text made into a
// BSTR for an [out] parameter, read back by the caller and freed). Through
// libzrix_com next to the bare operations it wraps: a thread_local pointer
// cleared in this program, and the same UTF-16 block built, read and freed
// with malloc. Candidates run in interleaved rounds so a shared machine's
// load falls on both alike; the ratio is the median of per-round ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/com.h"

namespace {

struct Candidate {
  const char* name;
  std::function<void()> body;
  std::size_t iterations = 1;
  std::vector<double> ns;
};

constexpr double kRoundSeconds = 0.004;
constexpr int kRounds = 41;

double secondsFor(const Candidate& c) {
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  for (std::size_t i = 0; i < c.iterations; ++i) c.body();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A member's text: the ProgID, as an [out] BSTR would carry it.
const std::string kText = "ZrixOhmlane.ZrixOhmlane.1";

thread_local IUnknown* bareSlot = nullptr;

void throughRuntime() {
  SetErrorInfo(0, nullptr);
  BSTR out = zrix::bstrFromUtf8(kText);
  std::string back = zrix::utf8FromBstr(out);
  benchmark::DoNotOptimize(back.data());
  SysFreeString(out);
}

// The same work without the runtime: the slot is a plain thread_local and
// the text is ASCII, widened and narrowed by a loop.
void bare() {
  if (IUnknown* old = bareSlot) old->Release();
  bareSlot = nullptr;
  benchmark::DoNotOptimize(bareSlot);
  auto* block = static_cast<char16_t*>(std::malloc((kText.size() + 1) * sizeof(char16_t)));
  for (std::size_t i = 0; i < kText.size(); ++i) block[i] = static_cast<unsigned char>(kText[i]);
  block[kText.size()] = 0;
  std::string back(kText.size(), '\0');
  for (std::size_t i = 0; i < kText.size(); ++i) back[i] = static_cast<char>(block[i]);
  benchmark::DoNotOptimize(back.data());
  std::free(block);
}

}  // namespace

int main() {
  std::vector<Candidate> candidates = {{"through libzrix_com", throughRuntime, 1, {}}, {"bare operations", bare, 1, {}}};
  for (Candidate& c : candidates) {
    c.body();
    while (secondsFor(c) < kRoundSeconds) c.iterations *= 2;
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Candidate& c : candidates) c.ns.push_back(secondsFor(c) * 1e9 / static_cast<double>(c.iterations));
  }
  std::printf("COM member entry and exit: clear error information + one BSTR round trip of \"%s\"\n", kText.c_str());
  std::printf("  %-24s %10s\n", "", "ns/call");
  for (const Candidate& c : candidates) std::printf("  %-24s %10.1f\n", c.name, median(c.ns));
  std::vector<double> ratios;
  for (int i = 0; i < kRounds; ++i) ratios.push_back(candidates[0].ns[i] / candidates[1].ns[i]);
  std::printf("  ratio runtime / bare: %.2f\n", median(ratios));
  return 0;
}
