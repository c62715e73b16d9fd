#pragma once
// The messages of TCP connections: TRP frames on the TRP port, HTTP requests
// and responses on any other port, each message as the bytes that went on
// the wire. Addresses and ports that the kernel or the emulator chose anew
// in each run are replaced by names given in the order of first contact,
// in the destinations and inside the messages alike.
#include <cstdint>
#include <string>
#include <vector>

#include "tcp_streams.h"

namespace conversations {

enum class Protocol { Trp, Http };

// When a message was on the wire (seconds of the capture's clock): a TRP
// frame from its first byte to its last; an HTTP request and its response
// alike for their whole exchange, from the request's first byte to the
// response's last.
struct Span {
  double start = 0, end = 0;
};

struct Conversation {
  std::string destination;  // "host1:7117", "host2:port1"
  Protocol protocol = Protocol::Http;
  bool accepted = false;                       // false: refused (or never answered)
  std::vector<std::string> sent;               // client to server: frames or requests
  std::vector<std::string> answered;           // server to client: frames or responses
  std::vector<Span> sentSpans, answeredSpans;  // one per message
  std::vector<std::string> faults;             // bytes that are no whole message, gaps in the capture
};

// TRP frames: 0xB6, slot, 15-bit length (big-endian), that many bytes. What
// follows the last whole frame is reported as a fault.
std::vector<std::string> splitTrpFrames(const std::string& stream, std::vector<std::string>& faults);

// HTTP/1.x requests: head up to the empty line, then the body as sent, by
// Content-Length or, chunked, up to and with the last chunk and trailers.
std::vector<std::string> splitHttpRequests(const std::string& stream, std::vector<std::string>& faults);

// HTTP/1.x responses to these requests (HEAD, 1xx, 204 and 304 carry no
// body; without a length the body runs to the end of the stream).
std::vector<std::string> splitHttpResponses(const std::string& stream, const std::vector<std::string>& requests,
                                            std::vector<std::string>& faults);

// The conversations of a capture's connections, in the order of their first
// packet; connections to trpPort speak TRP. Server addresses become
// "host<n>", server ports other than trpPort and those below 1024 become
// "port<n>", numbered in the order of first contact, and their texts inside
// the messages ("a.b.c.d:p" and "a.b.c.d") are replaced the same way.
std::vector<Conversation> conversationsOf(const std::vector<TcpConnection>& connections, uint16_t trpPort);

// A message as text for people: a TRP frame as hex (header, then data);
// an HTTP head as escaped text, one line per CRLF, and the body as text
// when it is text, else as hex.
std::string renderMessage(const std::string& message, Protocol protocol, const std::string& indent);

}  // namespace conversations
