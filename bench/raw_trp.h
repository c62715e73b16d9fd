#pragma once
// The end-to-end bare baseline of the TRP paths: a TRP client written
// directly on a socket, without the project's TRP library. One blocking TCP
// connection with TCP_NODELAY; each command's two frames are built by hand,
// the queued commands go out in one send, and a reply's two frames are read
// back and checked (slot, sequence marker, command, a zero status). A
// single exchange is one request at a time: the command, then its reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "trp/trp.h"

namespace bench {

class RawTrp {
 public:
  // A channel command on device channel 0 and the size of its reply's
  // payload (the status first).
  struct Command {
    uint32_t code = 0;
    uint8_t payload[12] = {};
    size_t size = 4;
    size_t replySize = 4;
  };
  static Command putOutput(double ohms) {
    Command c{0x40100u, {}, 12, 4};
    uint64_t bits;
    std::memcpy(&bits, &ohms, sizeof bits);
    put32(c.payload + 4, static_cast<uint32_t>(bits >> 32));
    put32(c.payload + 8, static_cast<uint32_t>(bits));
    return c;
  }
  static Command getOutput() { return Command{0x40101u, {}, 4, 12}; }
  static Command putEnabled(bool enabled) {
    Command c{0x40102u, {}, 5, 4};
    c.payload[4] = enabled ? 0xFF : 0x00;
    return c;
  }
  static Command getEnabled() { return Command{0x40103u, {}, 4, 5}; }
  static Command putSwitchMode(int32_t mode) {
    Command c{0x40300u, {}, 8, 4};
    put32(c.payload + 4, static_cast<uint32_t>(mode));
    return c;
  }
  static Command getSwitchMode() { return Command{0x40301u, {}, 4, 8}; }
  // The values of the get replies.
  static double outputOf(const uint8_t* reply) {
    const uint64_t bits = (uint64_t{get32(reply + 4)} << 32) | get32(reply + 8);
    double ohms;
    std::memcpy(&ohms, &bits, sizeof ohms);
    return ohms;
  }
  static bool enabledOf(const uint8_t* reply) { return reply[4] != 0; }
  static int32_t switchModeOf(const uint8_t* reply) { return static_cast<int32_t>(get32(reply + 4)); }

  explicit RawTrp(const std::string& host, uint16_t port = TRP_DEFAULT_PORT) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    const int one = 1;
    if (fd < 0 || ::inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot connect the raw TRP client to " + host);
    }
  }
  ~RawTrp() { ::close(fd); }
  RawTrp(const RawTrp&) = delete;
  RawTrp& operator=(const RawTrp&) = delete;

  // Queues a command's frames; they go out with the next reply read.
  void queue(uint8_t slot, const Command& command) {
    if (queued + 16 + command.size > sizeof out) throw std::runtime_error("raw TRP queue full");
    uint8_t* f = out + queued;
    f[0] = TRP_FRAME_MARK;
    f[1] = slot;
    put16(f + 2, 8);
    put16(f + 4, trpMarker(framesSent));
    put16(f + 6, TRP_FLAG_PAYLOAD_FOLLOWS);
    put32(f + 8, command.code);
    f[12] = TRP_FRAME_MARK;
    f[13] = slot;
    put16(f + 14, static_cast<uint16_t>(command.size));
    std::memcpy(f + 16, command.payload, command.size);
    queued += 16 + command.size;
    framesSent += 2;
  }
  // Sends what is queued, then reads the next reply, which must answer the
  // command on that slot; returns its payload (valid until the next read).
  const uint8_t* reply(uint8_t slot, const Command& command) {
    if (queued > 0) {
      if (::send(fd, out, queued, MSG_NOSIGNAL) != static_cast<ssize_t>(queued))
        throw std::runtime_error("raw TRP send failed");
      queued = 0;
    }
    if (used == have) used = have = 0;
    receive(16);
    const uint8_t* r = in + used;
    const size_t length = get16(r + 14);
    receive(16 + length);
    r = in + used;
    if (r[0] != TRP_FRAME_MARK || r[1] != slot || get16(r + 2) != 8 || get16(r + 4) != trpMarker(framesReceived) ||
        (get16(r + 6) & TRP_FLAG_PAYLOAD_FOLLOWS) == 0 || get32(r + 8) != ~command.code || r[12] != TRP_FRAME_MARK ||
        r[13] != slot || length != command.replySize || get32(r + 16) != 0) {
      throw std::runtime_error("raw TRP reply refused");
    }
    framesReceived += 2;
    used += 16 + length;
    return r + 16;
  }
  // One request at a time: the command, then its reply.
  const uint8_t* exchange(uint8_t slot, const Command& command) {
    queue(slot, command);
    return reply(slot, command);
  }

 private:
  static void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
  }
  static void put32(uint8_t* p, uint32_t v) {
    put16(p, static_cast<uint16_t>(v >> 16));
    put16(p + 2, static_cast<uint16_t>(v));
  }
  static uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
  static uint32_t get32(const uint8_t* p) { return (uint32_t{get16(p)} << 16) | get16(p + 2); }

  // Until `need` unread bytes are buffered; what else arrives stays for
  // the next reply.
  void receive(size_t need) {
    if (used + need > sizeof in) {
      std::memmove(in, in + used, have - used);
      have -= used;
      used = 0;
    }
    while (have - used < need) {
      const ssize_t n = ::recv(fd, in + have, sizeof in - have, 0);
      if (n <= 0) throw std::runtime_error("raw TRP receive failed");
      have += static_cast<size_t>(n);
    }
  }

  int fd = -1;
  int32_t framesSent = 0;
  int32_t framesReceived = 0;
  uint8_t out[1024];
  size_t queued = 0;
  uint8_t in[4096];
  size_t used = 0;  // bytes of `in` already read
  size_t have = 0;  // bytes in `in`
};

}  // namespace bench
