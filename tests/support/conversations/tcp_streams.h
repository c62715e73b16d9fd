#pragma once
// The TCP connections of a packet capture (the classic pcap file that
// `tcpdump -w` writes), each direction's payload put back together by
// sequence number: what each end wrote, however it was cut into segments,
// resent or reordered on the way.
#include <cstdint>
#include <string>
#include <vector>

namespace conversations {

struct Endpoint {
  std::string address;  // IPv4 dotted or IPv6 text
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// Where a run of a stream's bytes begins and when its first capture was
// taken (seconds of the capture's clock).
struct Piece {
  size_t offset = 0;
  double time = 0;
};

struct TcpConnection {
  Endpoint client;  // the end that sent the first SYN
  Endpoint server;
  bool accepted = false;                          // the server answered with SYN+ACK
  bool reset = false;                             // a RST was seen, from either end
  std::string clientBytes;                        // what the client wrote, in stream order
  std::string serverBytes;                        // what the server wrote
  std::vector<Piece> clientPieces, serverPieces;  // by offset; the first at 0
  // Why the bytes above may not be all that was written: a hole in the
  // sequence space, a connection whose opening the capture missed.
  std::vector<std::string> faults;
};

// The connections of a capture held in memory, in the order of their first
// packet. Throws std::runtime_error for data that is not a capture of a
// known link type and for a packet cut short by the snapshot length.
std::vector<TcpConnection> tcpConnectionsOf(const std::string& capture);

// The same for a capture file.
std::vector<TcpConnection> readTcpConnections(const std::string& path);

// When the byte at `offset` of a stream was captured (its pieces given).
double timeAt(const std::vector<Piece>& pieces, size_t offset);

}  // namespace conversations
