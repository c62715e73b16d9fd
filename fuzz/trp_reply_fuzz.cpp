// Feeds arbitrary bytes, as a module's side of the stream, to the reply
// reader and unpacker of the TRP library, with the formats the driver reads.
//
// Input: one control byte, then the stream. Control bits 0-3 pick the
// format, bit 4 sets TRP_FLAG_SKIP_UNEXPECTED, bit 5 reads for any index,
// bit 6 hands arrays to caller buffers instead of null pointers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trp/trp.h"
#include "platform/socket.h"

namespace {

const char* const kFormats[] = {
    "",       "%4",          "%4 %1",      "%4 %4",  "%4 %8",    "%4 %a1", "%4 %a4", "%4 %4 %a1",
    "%4 %a1 %a1", "%2 %2 %4", "%4 %84", "%a1 %a4 %a1", "%1 %2 %4 %8", "%a8", "%a2 %a84", "%4 %a1 %4",
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

struct Slot {
  int32_t count = 0;
  void* buffer = nullptr;
  uint64_t value = 0;
  uint8_t own[512];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  const char* format = kFormats[control & 0x0F];
  const bool callerBuffers = (control & 0x40) != 0;

  platform::SocketHandle ours = platform::kInvalidSocket;
  platform::SocketHandle peer = platform::kInvalidSocket;
  if (platform::socketPair(&ours, &peer) != 0) return 0;
  const uint8_t slots[] = {3, 5};
  TrpClient* client = nullptr;
  if (trp_open_socket(&client, (control & 0x10) != 0 ? TRP_FLAG_SKIP_UNEXPECTED : 0, ours, slots, 2) != 0) {
    platform::closeSocket(ours);
    platform::closeSocket(peer);
    return 0;
  }
  client->timeoutSeconds = 0;
  client->timeoutNanoseconds = 0;
  int error = 0;
  size_t written = 0;
  while (written < size - 1) {
    const long n = platform::sendSome(peer, data + 1 + written, size - 1 - written, &error);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  platform::shutdownSend(peer);

  const TrpParsedFormat<> parsed(format);
  const TrpFormat plan = parsed.format();
  const int items = plan.result();
  for (int round = 0; round < 6; ++round) {
    Slot slots4[8];
    void* args[16];
    int argCount = 0;
    for (int k = 0; k < plan.itemCount && k < 8; ++k) {
      const TrpFormatItem& item = plan.items[k];
      Slot& s = slots4[k];
      if (item.array) {
        if (callerBuffers) {
          s.count = static_cast<int32_t>(sizeof s.own / static_cast<size_t>(item.width));
          s.buffer = s.own;
        }
        args[argCount++] = &s.count;
        args[argCount++] = &s.buffer;
      } else {
        args[argCount++] = &s.value;
      }
    }
    int index = (control & 0x20) != 0 ? -1 : round % 2;
    const int wanted = index;
    const int rc = trp_receive_reply_argv(client, &index, 0x8000FFFC, format, args, argCount);
    // A reply without payload gives 0, a payload that ends between items
    // the items it held: never more than the format has.
    check(rc < 0 || rc <= items);
    check(index == wanted || index == 0 || index == 1);
    for (int k = 0; k < plan.itemCount && k < 8; ++k) {
      const TrpFormatItem& item = plan.items[k];
      Slot& s = slots4[k];
      if (!item.array || s.buffer == nullptr || s.buffer == s.own) continue;
      // A library array is never empty and a text ends in a NUL.
      check(s.count > 0);
      if (item.width == 1) check(static_cast<uint8_t*>(s.buffer)[s.count] == 0);
      trp_free(s.buffer);
    }
    if (rc == TRP_E_CONNECTION_LOST || rc == TRP_E_TIMEOUT) break;
  }
  trp_close(client);
  platform::closeSocket(peer);
  return 0;
}
