// Arbitrary formats through both directions of the TRP library: read once
// into their items, packed into a command and sent, then read back from the
// same bytes as a reply. The items decide what the calls return (the
// argument count, or the format's fault) and how long the payload frame is.
//
// Input: a format text up to the first NUL (at most 64 bytes), then value
// bytes for the items and array counts.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "trp/trp_internal.h"
#include "platform/socket.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

constexpr int kMaxItems = 40;

struct Arg {
  int32_t count = 0;
  void* buffer = nullptr;
  uint64_t value = 0;
  int size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t formatLength = strnlen(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  const std::string format(reinterpret_cast<const char*>(data), formatLength);
  const uint8_t* values = data + formatLength;
  size_t valuesLeft = size - formatLength;
  auto takeByte = [&]() -> uint8_t {
    if (valuesLeft == 0) return 0;
    --valuesLeft;
    return *values++;
  };

  static std::vector<uint8_t> scratch(1 << 16, 0x5A);
  const TrpParsedFormat<> parsed(format.c_str());
  const TrpFormat items = parsed.format();
  if (items.itemCount > kMaxItems) return 0;
  // Both readers of the language take the same pointers from a format
  // without fault.
  if (items.fault == 0) check(trp_format_argument_count(format.c_str()) == items.argumentCount);
  Arg slots[kMaxItems];
  void* args[2 * kMaxItems];
  int argCount = 0;
  int64_t payloadBytes = 0;
  for (int k = 0; k < items.itemCount; ++k) {
    const TrpFormatItem& item = items.items[k];
    check(item.width == 1 || item.width == 2 || item.width == 4 || item.width == 8);
    check(!item.words || item.width == 8);
    Arg& a = slots[k];
    a.size = item.width;
    if (item.array) {
      a.count = takeByte() | (takeByte() << 8);  // up to 65535 values: the size pass must reject the big ones
      a.buffer = scratch.data();
      args[argCount++] = &a.count;
      args[argCount++] = &a.buffer;
      payloadBytes += 4 + int64_t{a.count} * item.width;
    } else {
      for (int i = 0; i < 8; ++i) a.value = (a.value << 8) | takeByte();
      args[argCount++] = &a.value;
      payloadBytes += item.width;
    }
  }
  check(argCount == items.argumentCount);

  platform::SocketHandle ours = platform::kInvalidSocket;
  platform::SocketHandle peer = platform::kInvalidSocket;
  if (platform::socketPair(&ours, &peer) != 0) return 0;
  const uint8_t slot = 3;
  TrpClient* client = nullptr;
  if (trp_open_socket(&client, 0, ours, &slot, 1) != 0) {
    platform::closeSocket(ours);
    platform::closeSocket(peer);
    return 0;
  }
  client->timeoutSeconds = 1;

  const int sent = trp_send_command_argv(client, 0, 0x7FFF0003, format.c_str(), args, argCount);
  if (items.fault != 0) {
    check(sent == items.fault);
  } else {
    check(sent == (payloadBytes > TRP_MAX_FRAME_DATA ? TRP_E_BAD_SIZE : items.argumentCount));
  }
  check(sent >= 0 || client->connections->framesSent == 0);
  trp_detail::flushPending(client, platform::Deadline::after(std::chrono::seconds(1)));

  // What went out comes back as the reply: the same frames with the reply
  // code and the client's own marker counter as seen by a module.
  std::vector<uint8_t> wire;
  uint8_t buf[65536];
  int error = 0;
  for (long n; (n = platform::recvSome(peer, buf, sizeof buf, &error)) > 0;) wire.insert(wire.end(), buf, buf + n);
  if (sent >= 0) {
    check(wire.size() == static_cast<size_t>(16 + payloadBytes));
    check(((wire[14] << 8) | wire[15]) == payloadBytes);
    wire[8] = 0x80;
    wire[9] = 0x00;
    wire[10] = 0xFF;
    wire[11] = 0xFC;
    size_t done = 0;
    while (done < wire.size()) {
      const long n = platform::sendSome(peer, wire.data() + done, wire.size() - done, &error);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    Arg back[kMaxItems];
    void* backArgs[2 * kMaxItems];
    int backCount = 0;
    for (int k = 0; k < items.itemCount; ++k) {
      Arg& a = back[k];
      if (items.items[k].array) {
        backArgs[backCount++] = &a.count;
        backArgs[backCount++] = &a.buffer;
      } else {
        backArgs[backCount++] = &a.value;
      }
    }
    // Read back with the items read once, as the typed callers do.
    int index = 0;
    const int got = trp_receive_parsed(client, &index, 0x8000FFFC, &items, backArgs, backCount);
    // The bytes it sent read back as the same items.
    check(got == sent);
    for (int i = 0; i < items.itemCount; ++i) {
      check(back[i].count == slots[i].count);
      check(std::memcmp(&back[i].value, &slots[i].value, static_cast<size_t>(slots[i].size)) == 0);
      if (back[i].count > 0) {
        check(back[i].buffer != nullptr);
        check(std::memcmp(back[i].buffer, scratch.data(),
                          static_cast<size_t>(back[i].count) * static_cast<size_t>(slots[i].size)) == 0);
      }
      trp_free(back[i].buffer);
    }
  }
  trp_close(client);
  platform::closeSocket(peer);
  return 0;
}
