#pragma once
// Test fixtures of the TRP library: frame builders, a client over one end of
// a local socket pair with the test playing the module on the other end (so
// every byte on the wire can be written and checked exactly), and the lists
// of one trp_open call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "trp/trp_internal.h"
#include "platform/socket.h"
#include "support/hex_bytes.h"

namespace trp_test {

using Bytes = std::vector<uint8_t>;

using ohmlane_test::hex;
using ohmlane_test::toHex;

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// One frame: mark, slot, 15-bit length, data.
inline Bytes frame(uint8_t slot, const Bytes& data, uint8_t mark = TRP_FRAME_MARK) {
  Bytes out{mark, slot};
  append(out, be16(static_cast<uint16_t>(data.size())));
  append(out, data);
  return out;
}

// A header frame's data: marker, flags, command.
inline Bytes headerData(uint16_t marker, uint16_t flags, uint32_t command) {
  Bytes out = be16(marker);
  append(out, be16(flags));
  append(out, be32(command));
  return out;
}

// A reply as a module sends it: the header frame at the given position of
// the module's frames on the socket, then the payload frame.
inline Bytes reply(uint8_t slot, int32_t position, uint32_t command, const Bytes& payload) {
  Bytes out = frame(slot, headerData(trpMarker(position), TRP_FLAG_PAYLOAD_FOLLOWS, command));
  append(out, frame(slot, payload));
  return out;
}

// A command as the client must send it.
inline Bytes command(uint8_t slot, int32_t position, uint32_t code, const Bytes& payload) {
  return reply(slot, position, code, payload);
}

class Peer {
 public:
  explicit Peer(std::initializer_list<uint8_t> slots, int32_t flags = 0) {
    platform::SocketHandle ours = platform::kInvalidSocket;
    if (platform::socketPair(&ours, &peer) != 0) throw std::runtime_error("socketpair failed");
    const std::vector<uint8_t> list(slots);
    if (trp_open_socket(&client, flags, ours, list.data(), static_cast<int>(list.size())) != 0) {
      throw std::runtime_error("trp_open_socket failed");
    }
    client->timeoutSeconds = 2;
  }
  ~Peer() {
    if (client != nullptr) trp_close(client);
    platform::closeSocket(peer);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Sends what the client has queued and returns every byte that reached
  // the module's end.
  Bytes sent() {
    trp_detail::flushPending(client, platform::Deadline::after(std::chrono::seconds(2)));
    Bytes out;
    uint8_t buf[65536];
    for (;;) {
      int error = 0;
      const long n = platform::recvSome(peer, buf, sizeof buf, &error);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  void write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      int error = 0;
      const long n = platform::sendSome(peer, bytes.data() + done, bytes.size() - done, &error);
      if (n <= 0) throw std::runtime_error("peer write failed");
      done += static_cast<size_t>(n);
    }
  }

  void closePeer() {
    platform::closeSocket(peer);
    peer = platform::kInvalidSocket;
  }

  TrpClient* client = nullptr;
  platform::SocketHandle peer = platform::kInvalidSocket;
};

// The lists of one trp_open call.
struct Opened {
  TrpClient* client = nullptr;
  int rc = 0;
  TrpLineList input;
  TrpLineList ok;
  TrpLineList failed;

  Opened(const std::vector<std::string>& texts, int32_t flags = 0) {
    for (const std::string& t : texts) trp_append_line(&input, trp_make_line(t.c_str()));
    rc = trp_open(&client, flags, &input, &ok, &failed);
  }
  ~Opened() {
    if (client != nullptr) trp_close(client);
    trp_free_lines(&input);
    trp_free_lines(&ok);
    trp_free_lines(&failed);
  }
  std::vector<int32_t> indices(TrpLineList& list) const {
    std::vector<int32_t> out;
    for (TrpLine* l = trp_first_line(&list); l != nullptr; l = l->next) out.push_back(l->index);
    return out;
  }
  int32_t statusOf(int32_t index) const {
    for (const TrpLineList* list : {&ok, &failed}) {
      for (TrpLine* l = list->first; l != nullptr; l = l->next) {
        if (l->index == index) return l->status;
      }
    }
    return 1;
  }
  int connectionCount() const {
    int n = 0;
    for (TrpConnection* c = client->connections; c != nullptr; c = c->next) ++n;
    return n;
  }
};

}  // namespace trp_test
