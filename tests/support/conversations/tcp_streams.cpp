/*
 * Turns the bytes of a classic pcap capture into TCP connections, each with the payload of both
 * directions in stream order. Every packet record goes from link-layer frame to IP packet to TCP
 * segment, and a packet that does not parse as TCP over IP is dropped on the way without a word,
 * while a damaged capture, an unknown link type or an IPv4 fragment throws. Segments are filed
 * under their connection in capture order, since the latest SYN decides which connection later
 * ones belong to. Bytes are joined only after the last packet, and gaps then become faults of the
 * connection, not exceptions.
 */
#include "tcp_streams.h"

#include <arpa/inet.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace conversations {
namespace {

// pcap link types (the link-layer header types of tcpdump.org).
constexpr uint32_t kLinkNull = 0, kLinkEthernet = 1, kLinkRaw = 101, kLinkLoop = 108, kLinkSll = 113, kLinkIpv4 = 228,
                   kLinkIpv6 = 229, kLinkSll2 = 276;
constexpr uint8_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpRst = 0x04, kTcpAck = 0x10;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char* p) {
  // Each byte is widened before its shift: a plain p[0] << 24 would be done in int and overflow
  // from 0x80 up.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

struct Segment {
  // Stays 0 in tcpSegmentOf, which never sees the packet record; tcpConnectionsOf fills it in
  // before the segment is filed.
  double time = 0;
  Endpoint from, to;
  uint32_t seq = 0;
  uint8_t flags = 0;
  std::string payload;
};

// The IP packet inside a link-layer frame, or nothing for other protocols.
std::optional<std::string_view> ipPacketOf(uint32_t linkType, std::string_view frame) {
  auto bytes = [&](size_t at) { return static_cast<unsigned char>(frame[at]); };
  size_t header = 0;
  uint16_t etherType = 0;
  switch (linkType) {
    case kLinkEthernet:
      if (frame.size() < 14) return std::nullopt;
      header = 14;
      etherType = static_cast<uint16_t>(bytes(12) << 8 | bytes(13));
      // Each tag is four bytes and holds the next type in its last two: with one tag the type is
      // read at 16 and the packet begins at 18. A frame that ends inside a tag keeps 0x8100 and is
      // turned away below.
      while (etherType == 0x8100 && frame.size() >= header + 4) {  // VLAN tags
        etherType = static_cast<uint16_t>(bytes(header + 2) << 8 | bytes(header + 3));
        header += 4;
      }
      break;
    case kLinkSll:
      if (frame.size() < 16) return std::nullopt;
      header = 16;
      etherType = static_cast<uint16_t>(bytes(14) << 8 | bytes(15));
      break;
    case kLinkSll2:
      if (frame.size() < 20) return std::nullopt;
      header = 20;
      // In this header the protocol comes first, not last as in the older cooked header above.
      etherType = static_cast<uint16_t>(bytes(0) << 8 | bytes(1));
      break;
    case kLinkNull:
    case kLinkLoop:
      if (frame.size() < 4) return std::nullopt;
      return frame.substr(4);  // the family word: the IP version says the rest
    case kLinkRaw:
    case kLinkIpv4:
    case kLinkIpv6:
      return frame;
    default:
      throw std::runtime_error("capture of link type " + std::to_string(linkType) + ", which is not read here");
  }
  if (etherType != 0x0800 && etherType != 0x86DD) return std::nullopt;
  return frame.substr(header);
}

// The TCP segment of an IP packet, or nothing for other protocols.
std::optional<Segment> tcpSegmentOf(std::string_view ip) {
  if (ip.empty()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(ip.data());
  Segment s;
  size_t tcpAt = 0, ipEnd = 0;
  char text[INET6_ADDRSTRLEN];
  if (p[0] >> 4 == 4) {
    if (ip.size() < 20) return std::nullopt;
    // The low four bits count 32-bit words, so 5 means 20 bytes and more means options.
    const size_t headerLength = (p[0] & 0x0F) * 4u;
    // The packet ends where its own length says, not where the frame ends: short Ethernet frames
    // are padded, and the padding would otherwise pass for payload.
    ipEnd = be16(p + 2);
    if (p[9] != 6 || headerLength < 20 || ipEnd > ip.size() || ipEnd < headerLength) return std::nullopt;
    // The mask keeps the more-fragments bit and the fragment offset but leaves out don't-fragment
    // (0x4000), which ordinary packets carry. Other protocols have returned above, so only
    // fragments of TCP throw.
    if ((be16(p + 6) & 0x3FFF) != 0)
      throw std::runtime_error("a fragmented IPv4 packet, which is not put together here");
    tcpAt = headerLength;
    s.from.address = inet_ntop(AF_INET, p + 12, text, sizeof text);
    s.to.address = inet_ntop(AF_INET, p + 16, text, sizeof text);
  } else if (p[0] >> 4 == 6) {
    if (ip.size() < 40 || p[6] != 6) return std::nullopt;  // TCP right after the fixed header only
    // Unlike the IPv4 total, this length does not count the fixed header, hence the 40.
    ipEnd = 40u + be16(p + 4);
    if (ipEnd > ip.size()) return std::nullopt;
    tcpAt = 40;
    s.from.address = inet_ntop(AF_INET6, p + 8, text, sizeof text);
    s.to.address = inet_ntop(AF_INET6, p + 24, text, sizeof text);
  } else {
    return std::nullopt;
  }
  // The fixed TCP header must lie inside the packet before its length field at byte 12 is read.
  if (ipEnd < tcpAt + 20) return std::nullopt;
  const unsigned char* tcp = p + tcpAt;
  const size_t tcpHeader = (tcp[12] >> 4) * 4u;
  if (tcpHeader < 20 || tcpAt + tcpHeader > ipEnd) return std::nullopt;
  s.from.port = be16(tcp);
  s.to.port = be16(tcp + 2);
  s.seq = be32(tcp + 4);
  s.flags = tcp[13];
  s.payload.assign(ip.substr(tcpAt + tcpHeader, ipEnd - tcpAt - tcpHeader));
  return s;
}

// One direction of a connection: its segments by their offset in the stream.
struct Direction {
  bool started = false;
  uint32_t base = 0;  // the sequence number of the stream's first byte
  struct Stored {
    std::string bytes;
    double time = 0;
  };
  // Keyed by offset, so arrival order does not matter. Entries may overlap; assemble sorts that
  // out.
  std::map<uint32_t, Stored> segments;

  void start(uint32_t firstByte) {
    started = true;
    base = firstByte;
  }
  void add(uint32_t seq, std::string payload, double time) {
    if (payload.empty()) return;
    // Unsigned subtraction carries on over the wrap of sequence numbers: with base 0xFFFFFFF0, seq
    // 0x10 gives offset 0x20. A probe one byte before the base gives 0xFFFFFFFF, which the next
    // line drops.
    const uint32_t offset = seq - base;
    if (offset >= 0x80000000u) return;  // before the stream (a keep-alive probe)
    // A resend at the same offset finds the old entry and keeps its time, so the time is that of
    // the first capture even if longer bytes replace the stored ones.
    auto [it, fresh] = segments.try_emplace(offset, Stored{std::string(), time});
    if (payload.size() > it->second.bytes.size()) it->second.bytes = std::move(payload);  // a resend may carry more
  }
  // Walks the segments by offset, with out.size() as the next offset due, and stops at the first
  // hole, so the result is always a gapless beginning of the stream. With ten bytes at 0 and ten
  // at 5, the second segment adds its last five and a piece at offset 10.
  std::string assemble(const char* who, std::vector<Piece>& pieces, std::vector<std::string>& faults) const {
    std::string out;
    for (const auto& [offset, stored] : segments) {
      if (offset > out.size()) {
        faults.push_back(std::to_string(offset - out.size()) + " bytes from the " + who + " missing at offset " +
                         std::to_string(out.size()));
        break;
      }
      if (offset + stored.bytes.size() > out.size()) {
        // Only a segment that adds bytes gets a piece, so the offsets strictly rise, as the binary
        // search in timeAt needs.
        pieces.push_back({out.size(), stored.time});
        out.append(stored.bytes, out.size() - offset, std::string::npos);
      }
    }
    return out;
  }
};

struct Tracked {
  TcpConnection connection;
  // Tells a resent SYN (same number) from a new connection that reuses the same addresses and
  // ports.
  uint32_t clientIsn = 0;
  Direction fromClient, fromServer;
  bool finClient = false, finServer = false;
};

// Takes segments through add in capture order, then gives up the connections in a single call of
// finish, which moves them out.
class Reassembler {
 public:
  void add(Segment s) {
    const bool syn = (s.flags & kTcpSyn) != 0, ack = (s.flags & kTcpAck) != 0;
    // The lookup matches either direction; comparing the sender with the stored client then says
    // which one this is.
    Tracked* t = find(s.from, s.to);
    bool fromClient = t != nullptr && t->connection.client == s.from;
    if (syn && !ack && (t == nullptr || !fromClient || t->clientIsn != s.seq)) {
      t = open(s.from, s.to);  // a new connection (a repeated SYN keeps the old)
      t->clientIsn = s.seq;
      // The SYN itself takes one sequence number, so the first byte of data is at seq + 1.
      t->fromClient.start(s.seq + 1);
      fromClient = true;
    }
    if (t == nullptr) {  // the capture began inside this connection
      // With no SYN to go by, the lower port is taken for the server: in a segment between 51000
      // and 443 the server is 443. On equal ports the sender counts as the client.
      const bool fromLowPort = s.from.port < s.to.port;
      t = fromLowPort ? open(s.to, s.from) : open(s.from, s.to);
      t->connection.faults.push_back("the capture missed the opening of the connection");
      fromClient = !fromLowPort;
    }
    Direction& d = fromClient ? t->fromClient : t->fromServer;
    if (syn && ack && !fromClient) {
      t->connection.accepted = true;
      d.start(s.seq + 1);
    } else if (!d.started && (syn || !s.payload.empty())) {
      // Without a SYN the first payload seen becomes offset 0, and a segment with an earlier
      // number is then dropped by add. Segments with neither SYN nor payload start nothing.
      d.start(syn ? s.seq + 1 : s.seq);
      if (!syn) t->connection.faults.push_back("the capture missed the first segment of one direction");
    }
    d.add(syn ? s.seq + 1 : s.seq, std::move(s.payload), s.time);
    if ((s.flags & kTcpRst) != 0) t->connection.reset = true;
    if ((s.flags & kTcpFin) != 0) (fromClient ? t->finClient : t->finServer) = true;
  }

  std::vector<TcpConnection> finish() {
    std::vector<TcpConnection> out;
    for (auto& t : all) {
      TcpConnection& c = t->connection;
      // Holes found here are added after the faults noted while the segments came in.
      c.clientBytes = t->fromClient.assemble("client", c.clientPieces, c.faults);
      c.serverBytes = t->fromServer.assemble("server", c.serverPieces, c.faults);
      out.push_back(std::move(t->connection));
    }
    return out;
  }

 private:
  static std::string key(const Endpoint& client, const Endpoint& server) {
    return client.address + "|" + std::to_string(client.port) + "|" + server.address + "|" +
           std::to_string(server.port);
  }
  Tracked* find(const Endpoint& from, const Endpoint& to) {
    // Keys are stored client first, and the sender may be either end, so both orders are tried.
    for (const std::string& k : {key(from, to), key(to, from)}) {
      auto it = current.find(k);
      if (it != current.end()) return it->second;
    }
    return nullptr;
  }
  Tracked* open(const Endpoint& client, const Endpoint& server) {
    all.push_back(std::make_unique<Tracked>());
    Tracked* t = all.back().get();
    t->connection.client = client;
    t->connection.server = server;
    // Takes over the entry of an earlier connection with the same client and server; the earlier
    // one stays in `all` and is still reported.
    current[key(client, server)] = t;
    return t;
  }

  // Held by pointer so that each Tracked keeps its address while the vector grows: `current`
  // points into them.
  std::vector<std::unique_ptr<Tracked>> all;  // in the order of their first packet
  std::map<std::string, Tracked*> current;    // the latest connection of each address pair
};

}  // namespace

std::vector<TcpConnection> tcpConnectionsOf(const std::string& capture) {
  if (capture.size() < 24) throw std::runtime_error("not a pcap capture: shorter than its file header");
  const auto* p = reinterpret_cast<const unsigned char*>(capture.data());
  // Read as big-endian whatever the writer used; a magic that comes out reversed means the header
  // fields are little-endian.
  const uint32_t magic = be32(p);
  bool bigEndian = false;
  const bool nanoseconds = magic == 0xA1B23C4D || magic == 0x4D3CB2A1;
  if (magic == 0xA1B2C3D4 || magic == 0xA1B23C4D) {
    bigEndian = true;
  } else if (magic != 0xD4C3B2A1 && magic != 0x4D3CB2A1) {
    throw std::runtime_error("not a pcap capture (a pcapng file? write it with tcpdump -w)");
  }
  auto word = [&](size_t at) {
    const uint32_t v = be32(p + at);
    return bigEndian ? v : __builtin_bswap32(v);
  };
  // The top four bits of this field are not part of the link type.
  const uint32_t linkType = word(20) & 0x0FFFFFFF;
  Reassembler reassembler;
  size_t at = 24;
  while (at < capture.size()) {
    // `at` never passes the end of the capture, so the subtractions here cannot wrap.
    if (capture.size() - at < 16) throw std::runtime_error("capture ends inside a packet header");
    // The second word is the fraction: 5 and 250000 make 5.25 s in a microsecond capture.
    const double time = word(at) + word(at + 4) * (nanoseconds ? 1e-9 : 1e-6);
    const uint32_t kept = word(at + 8), length = word(at + 12);
    at += 16;
    if (capture.size() - at < kept) throw std::runtime_error("capture ends inside a packet");
    if (kept < length) {
      throw std::runtime_error("a packet cut to " + std::to_string(kept) + " of its " + std::to_string(length) +
                               " bytes: capture with a larger snapshot length (tcpdump -s 0)");
    }
    const std::string_view frame(capture.data() + at, kept);
    at += kept;
    if (auto ip = ipPacketOf(linkType, frame)) {
      if (auto segment = tcpSegmentOf(*ip)) {
        segment->time = time;
        reassembler.add(std::move(*segment));
      }
    }
  }
  return reassembler.finish();
}

// Finds the last piece that begins at or before the offset: with pieces at 0 and 10, offset 9 has
// the time of the first and 10 that of the second. Gives 0 when there are no pieces.
double timeAt(const std::vector<Piece>& pieces, size_t offset) {
  auto it =
      std::upper_bound(pieces.begin(), pieces.end(), offset, [](size_t o, const Piece& p) { return o < p.offset; });
  return it == pieces.begin() ? 0 : std::prev(it)->time;
}

std::vector<TcpConnection> readTcpConnections(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return tcpConnectionsOf(bytes.str());
}

}  // namespace conversations
