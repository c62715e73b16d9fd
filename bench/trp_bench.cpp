// Round trip of one TRP command (identify) through trp_send_command and
// trp_receive_reply against the module emulator, next to a bare blocking
// socket exchanging the same bytes with the same emulator, in alternating
// batches so that a change of machine load affects both alike; prints both
// and their ratio.
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "trp/trp.h"
#include "emulator/emulator.h"
#include "platform/socket.h"

namespace {

namespace cmd = emulator::trp_command;

constexpr int kSlot = 3;
constexpr size_t kReplyBytes = 12 + 4 + 8;  // header frame, payload frame of status and module id

TrpClient* driverClient = nullptr;
platform::SocketHandle bareSocket = platform::kInvalidSocket;

void driverRoundTrip() {
  int index = 0;
  int32_t status = -1;
  int32_t id = -1;
  const int sent = trp_send_command(driverClient, 0, cmd::kIdentify, "");
  const int rc = trp_receive_reply(driverClient, &index, ~cmd::kIdentify, "%4 %4", &status, &id);
  if (sent != 0 || rc != 2 || id != emulator::kModuleId) throw std::runtime_error("driver round trip failed");
}

// The same command bytes written by hand: marker counter 2 per command.
void bareRoundTrip() {
  static int32_t framesSent = 0;
  uint8_t request[16] = {TRP_FRAME_MARK, kSlot, 0, 8, 0, 0, 0, 1, 0x7F, 0xFF, 0x00, 0x03, TRP_FRAME_MARK, kSlot, 0, 0};
  uint8_t reply[kReplyBytes];
  const uint16_t marker = trpMarker(framesSent);
  request[4] = static_cast<uint8_t>(marker >> 8);
  request[5] = static_cast<uint8_t>(marker);
  framesSent += 2;
  if (::send(bareSocket, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request) ||
      ::recv(bareSocket, reply, sizeof reply, MSG_WAITALL) != static_cast<ssize_t>(sizeof reply) ||
      reply[sizeof reply - 1] != emulator::kModuleId) {
    throw std::runtime_error("bare round trip failed");
  }
}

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

  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  try {
    const bench::Medians m = bench::measure(driverRoundTrip, bareRoundTrip, seconds, 200, 200);
    std::printf("TRP round trip (identify, emulator on %s), medians of alternating batches:\n", host.c_str());
    std::printf("  driver  trp_send_command + trp_receive_reply  %9.2f us\n", m.driver);
    std::printf("  bare    send + recv of the same bytes          %9.2f us\n", m.bare);
    std::printf("  ratio   driver / bare                          %9.3f  (target <= 1.2)\n", m.driver / m.bare);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trp_bench: %s\n", e.what());
    return 1;
  }

  trp_close(driverClient);
  trp_free_lines(&ok);
  trp_free_lines(&failed);
  platform::closeSocket(bareSocket);
  emu->stop();
  return 0;
}
