// Round trip of one TRP command (identify) through trp_send_command and
// trp_receive_reply against the module emulator, next to a bare blocking
// socket exchanging the same bytes with the same emulator; prints both and
// their ratio.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/trp.h"
#include "emulator/emulator.h"
#include "platform/socket.h"

namespace {

namespace cmd = emulator::trp_command;

constexpr int kSlot = 3;
constexpr size_t kReplyBytes = 12 + 4 + 8;  // header frame, payload frame of status and module id

TrpClient* driverClient = nullptr;
platform::SocketHandle bareSocket = platform::kInvalidSocket;

void BM_DriverRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    int index = 0;
    int32_t status = -1;
    int32_t id = -1;
    const int sent = trp_send_command(driverClient, 0, cmd::kIdentify, "");
    const int rc = trp_receive_reply(driverClient, &index, ~cmd::kIdentify, "%4 %4", &status, &id);
    if (sent != 0 || rc != 2 || id != emulator::kModuleId) {
      state.SkipWithError("driver round trip failed");
      break;
    }
  }
}

// The same command bytes written by hand: marker counter 2 per command.
void BM_BareSocketRoundTrip(benchmark::State& state) {
  static int32_t framesSent = 0;
  uint8_t request[16] = {TRP_FRAME_MARK, kSlot, 0, 8, 0, 0, 0, 1, 0x7F, 0xFF, 0x00, 0x03, TRP_FRAME_MARK, kSlot, 0, 0};
  uint8_t reply[kReplyBytes];
  for (auto _ : state) {
    const uint16_t marker = trpMarker(framesSent);
    request[4] = static_cast<uint8_t>(marker >> 8);
    request[5] = static_cast<uint8_t>(marker);
    framesSent += 2;
    if (::send(bareSocket, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request) ||
        ::recv(bareSocket, reply, sizeof reply, MSG_WAITALL) != static_cast<ssize_t>(sizeof reply) ||
        reply[sizeof reply - 1] != emulator::kModuleId) {
      state.SkipWithError("bare round trip failed");
      break;
    }
  }
}

BENCHMARK(BM_DriverRoundTrip)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime()->MinTime(1.0);

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nanoseconds;
};

bool connectBare(const std::string& host) {
  int error = 0;
  bareSocket = platform::openTcpSocket(&error);
  uint32_t address = 0;
  if (bareSocket == platform::kInvalidSocket || !platform::resolveIPv4(host.c_str(), &address)) return false;
  platform::setNoDelay(bareSocket);
  return platform::startConnect(bareSocket, address, TRP_DEFAULT_PORT) == 0;  // blocking connect
}

}  // namespace

int main(int argc, char** argv) {
  std::unique_ptr<emulator::Emulator> emu =
      emulator::startOnFreeLoopback(emulator::Host("", {kSlot}));
  const std::string host = emu->hosts().front().address;

  TrpLineList lines;
  TrpLineList ok;
  TrpLineList failed;
  trp_append_line(&lines, trp_make_line((host + " 7117 " + std::to_string(kSlot)).c_str()));
  if (trp_open(&driverClient, 0, &lines, &ok, &failed) != 0 || trp_first_line(&ok) == nullptr ||
      !connectBare(host)) {
    std::fprintf(stderr, "trp_bench: cannot reach the emulator on %s\n", host.c_str());
    return 1;
  }
  driverClient->timeoutSeconds = 5;

  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  const double driver = collector.nanoseconds["BM_DriverRoundTrip/min_time:1.000/real_time"];
  const double bare = collector.nanoseconds["BM_BareSocketRoundTrip/min_time:1.000/real_time"];
  if (driver > 0 && bare > 0) {
    std::printf("\nTRP round trip (identify, emulator on %s):\n", host.c_str());
    std::printf("  driver  trp_send_command + trp_receive_reply  %9.2f us\n", driver / 1000.0);
    std::printf("  bare    send + recv of the same bytes          %9.2f us\n", bare / 1000.0);
    std::printf("  ratio   driver / bare                          %9.3f  (target <= 1.2)\n", driver / bare);
  }

  trp_close(driverClient);
  trp_free_lines(&ok);
  trp_free_lines(&failed);
  platform::closeSocket(bareSocket);
  emu->stop();
  return 0;
}
