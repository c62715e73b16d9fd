// The capture reader behind scripts/compare-conversations: a verdict of
// "identical" is only worth what the reassembly and the message splitting
// below it are, so both are checked on captures built byte by byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "conversation_compare.h"

namespace conversations {
namespace {

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;

// A pcap capture of Ethernet frames, as tcpdump -i lo writes it
// (little-endian file header, microsecond stamps).
class Capture {
 public:
  // The reader learns byte order and stamp unit from the first number, and the link type from the
  // last. The field before it is the snapshot length, set far above any frame built here.
  Capture() {
    le32(0xA1B2C3D4);
    le16(2);
    le16(4);
    le32(0);
    le32(0);
    le32(262144);
    le32(1);  // Ethernet
  }
  // One segment; `kept` below the frame's size cuts it as a short snapshot would.
  void tcp(const char* from, uint16_t fromPort, const char* to, uint16_t toPort, uint32_t seq, uint8_t flags,
           const std::string& payload = "", size_t kept = SIZE_MAX) {
    // Twelve zero bytes stand for the two Ethernet addresses. With the two type bytes after them
    // the link header is 14 bytes long.
    std::string frame(12, '\0');
    frame += std::string("\x08\x00", 2);  // IPv4
    std::string ip = {'\x45', 0};
    // The 40 are 20 bytes of IP header and 20 of TCP header, neither with options. A frame is thus
    // 54 bytes plus its payload.
    be16(ip, static_cast<uint16_t>(40 + payload.size()));
    // The explicit length is needed because the literal contains NUL bytes. The checksums stay
    // zero, so these captures can be read only as long as the reader does not verify them.
    ip += std::string("\0\0\x40\0\x40\x06\0\0", 8);  // id, DF, TTL 64, TCP, checksum
    unsigned char address[4];
    inet_pton(AF_INET, from, address);
    ip.append(reinterpret_cast<char*>(address), 4);
    inet_pton(AF_INET, to, address);
    ip.append(reinterpret_cast<char*>(address), 4);
    be16(ip, fromPort);
    be16(ip, toPort);
    // The sequence number goes out as two big-endian halves, high half first.
    be16(ip, static_cast<uint16_t>(seq >> 16));
    be16(ip, static_cast<uint16_t>(seq));
    ip += std::string("\0\0\0\0\x50", 5);  // ack, data offset 5 words
    ip += static_cast<char>(flags);
    ip += std::string("\xff\xff\0\0\0\0", 6);  // window, checksum, urgent
    frame += ip + payload;
    // Seconds and microseconds are both zero for each packet, so the order of segments in these
    // captures is the order of the tcp() calls.
    le32(0);
    le32(0);
    // First the number of bytes stored, then the size on the wire. They differ just when `kept` is
    // below the frame's size, which is how a cut packet is recognised.
    le32(static_cast<uint32_t>(std::min(kept, frame.size())));
    le32(static_cast<uint32_t>(frame.size()));
    bytes += frame.substr(0, kept);
  }
  std::string bytes;

 private:
  // Low byte first, as the pcap headers need it; be16 writes the high byte first for the network
  // headers. For 0x1234 that is 34 12 against 12 34.
  void le16(uint16_t v) { bytes += {static_cast<char>(v), static_cast<char>(v >> 8)}; }
  void le32(uint32_t v) {
    le16(static_cast<uint16_t>(v));
    le16(static_cast<uint16_t>(v >> 16));
  }
  static void be16(std::string& s, uint16_t v) { s += {static_cast<char>(v >> 8), static_cast<char>(v)}; }
};

const char* const kClient = "127.0.0.1";
const char* const kServer = "127.9.9.9";

TEST(ConversationsTcp, StreamsPutBackBySequenceNumber) {
  // A SYN takes up one sequence number, so the client's first byte is 1001 and offset 0 of its
  // stream. "ghi" at 1007 belongs at offset 6 and has to be held back until "def" has filled 1004
  // to 1006. The probe at 1000 lies before the stream and must not add its "?".
  Capture c;
  c.tcp(kClient, 40000, kServer, 7117, 1000, kSyn);
  c.tcp(kClient, 40000, kServer, 7117, 1000, kSyn);  // the SYN again: the same connection
  c.tcp(kServer, 7117, kClient, 40000, 5000, kSyn | kAck);
  c.tcp(kClient, 40000, kServer, 7117, 1000, kAck, "?");  // a keep-alive probe before the first byte
  c.tcp(kClient, 40000, kServer, 7117, 1001, kAck, "abc");
  c.tcp(kClient, 40000, kServer, 7117, 1007, kAck, "ghi");    // ahead of its turn
  c.tcp(kClient, 40000, kServer, 7117, 1004, kAck, "de");     // a part ...
  c.tcp(kClient, 40000, kServer, 7117, 1004, kAck, "def");    // ... resent whole
  c.tcp(kClient, 40000, kServer, 7117, 1002, kAck, "bcdef");  // overlapping what came
  // The FIN travels with the last data, and its five bytes must still be read.
  c.tcp(kServer, 7117, kClient, 40000, 5001, kAck | kFin, "reply");
  const auto connections = tcpConnectionsOf(c.bytes);
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0].clientBytes, "abcdefghi");
  EXPECT_EQ(connections[0].serverBytes, "reply");
  EXPECT_TRUE(connections[0].accepted);
  EXPECT_EQ(connections[0].client, (Endpoint{kClient, 40000}));
  EXPECT_EQ(connections[0].server, (Endpoint{kServer, 7117}));
  EXPECT_TRUE(connections[0].faults.empty());
}

TEST(ConversationsTcp, RefusedConnectionsAndReusedPortsAndGaps) {
  Capture c;
  // A reset in answer to the SYN makes a connection that was not accepted. It stays in the result
  // as one of its own, since the comparison counts refused connections.
  c.tcp(kClient, 40001, kServer, 80, 1000, kSyn);
  c.tcp(kServer, 80, kClient, 40001, 0, kRst | kAck);
  // The test above repeats a SYN with the same sequence number and gets one connection. This one
  // comes after a reset and with a new number, so it must not be merged with the first.
  c.tcp(kClient, 40001, kServer, 80, 9000, kSyn);  // the same port pair again: a new connection
  c.tcp(kServer, 80, kClient, 40001, 7000, kSyn | kAck);
  c.tcp(kClient, 40001, kServer, 80, 9001, kAck, "abc");
  // "abc" covers 9001 to 9003, so 9004 comes next. Data at 9010 leaves 6 bytes missing at stream
  // offset 3, and "xyz" is left out instead of being joined to "abc" as if nothing were missing.
  c.tcp(kClient, 40001, kServer, 80, 9010, kAck, "xyz");  // 6 bytes never captured before it
  const auto connections = tcpConnectionsOf(c.bytes);
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_FALSE(connections[0].accepted);
  EXPECT_TRUE(connections[0].reset);
  EXPECT_TRUE(connections[0].clientBytes.empty());
  EXPECT_TRUE(connections[1].accepted);
  EXPECT_EQ(connections[1].clientBytes, "abc");
  EXPECT_EQ(connections[1].faults, (std::vector<std::string>{"6 bytes from the client missing at offset 3"}));
}

TEST(ConversationsTcp, CapturesThatCannotBeTrustedAreRefused) {
  Capture cut;
  // The frame has 14 + 40 + 7 = 61 bytes and 60 of them are kept, the smallest possible cut.
  cut.tcp(kClient, 40000, kServer, 7117, 1000, kSyn | kAck, "payload", 60);
  try {
    tcpConnectionsOf(cut.bytes);
    // Reached when nothing was thrown. FAIL records the failure and leaves the test without an
    // exception, so the handler below does not see it.
    FAIL() << "a cut packet was read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "a packet cut to 60 of its 61 bytes: capture with a larger snapshot length (tcpdump -s 0)");
  }
  // The zeros make the input longer than a pcap file header, so it is the first number that gets
  // it refused and not its length.
  EXPECT_THROW(tcpConnectionsOf("\x0a\x0d\x0d\x0a" + std::string(40, '\0')), std::runtime_error);  // pcapng
}

// One byte stream with what a splitter must make of it: the whole messages, and the complaints
// about the rest.
struct SplitCase {
  const char* name;
  std::string stream;
  std::vector<std::string> messages;
  std::vector<std::string> faults;
};

TEST(ConversationsMessages, TrpFrames) {
  // Bytes 3 and 4 give the length of what follows the four-byte header, high byte first: 00 08
  // makes a frame of 12 bytes, 00 00 one of 4, 00 02 one of 6. The string lengths are spelled out
  // because the frames contain NUL bytes.
  const std::string header("\xb6\x03\x00\x08\x12\x34\x00\x01\x7f\xff\x00\x03", 12);
  const std::string empty("\xb6\x03\x00\x00", 4);
  const std::string payload("\xb6\x05\x00\x02\xab\xcd", 6);
  // After a fault the splitter keeps the frames found so far and reports the rest by count or by
  // offset. The bad mark is at offset 12 because the first frame is 12 bytes long.
  const std::vector<SplitCase> cases = {
      {"command and reply frames", header + empty + payload, {header, empty, payload}, {}},
      {"a frame cut short", header + payload.substr(0, 5), {header}, {"5 bytes after the last whole TRP frame"}},
      {"no frame mark", header + std::string("\x42\x03\x00\x00", 4), {header}, {"no TRP frame header at offset 12: 42 03 00 00"}},
      {"length bit 15 set", std::string("\xb6\x01\x80\x00", 4), {}, {"no TRP frame header at offset 0: b6 01 80 00"}},
  };
  for (const auto& c : cases) {
    // Fresh for each case, since the splitter adds its complaints to the list it is given.
    std::vector<std::string> faults;
    EXPECT_EQ(splitTrpFrames(c.stream, faults), c.messages) << c.name;
    EXPECT_EQ(faults, c.faults) << c.name;
  }
}

TEST(ConversationsMessages, HttpRequestsAsSent) {
  const std::string get = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
  // The three body bytes are "x" and a line end, so a splitter that went by line ends instead of
  // Content-Length would cut in the wrong place.
  const std::string put = "PUT /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nx\r\n";
  // Covers what a chunked reader easily misses: a header name in lower case and its value with a
  // capital, an extension after the chunk size, a size in hex (A is 10 bytes), and a trailer after
  // the last chunk.
  const std::string chunked =
      "PUT /c HTTP/1.1\r\ntransfer-encoding: Chunked\r\n\r\n3;x=1\r\nabc\r\nA\r\n0123456789\r\n"
      "0\r\nX-Trailer: 1\r\n\r\n";
  // A request with a complete head but a damaged body is kept as a message and reported. One whose
  // head is incomplete is not a message at all: its 9 bytes appear in the fault alone.
  const std::vector<SplitCase> cases = {
      {"with and without bodies", get + put + chunked + get, {get, put, chunked, get}, {}},
      {"a body cut short",
       get + "PUT /b HTTP/1.1\r\nContent-Length: 9\r\n\r\nxyz",
       {get, "PUT /b HTTP/1.1\r\nContent-Length: 9\r\n\r\nxyz"},
       {"a request whose body is cut short or malformed"}},
      {"a chunk without its line end",
       "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd0\r\n\r\n",
       {"PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd0\r\n\r\n"},
       {"a request whose body is cut short or malformed"}},
      {"a head cut short", get + "GET /x HT", {get}, {"9 bytes after the last whole request: GET /x HT"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> faults;
    EXPECT_EQ(splitHttpRequests(c.stream, faults), c.messages) << c.name;
    EXPECT_EQ(faults, c.faults) << c.name;
  }
}

TEST(ConversationsMessages, HttpResponsesByTheirRequests) {
  const std::vector<std::string> requests = {"HEAD /a HTTP/1.1\r\n\r\n", "PUT /b HTTP/1.1\r\n\r\n",
                                             "GET /c HTTP/1.1\r\n\r\n", "GET /d HTTP/1.1\r\n\r\n"};
  // An answer to HEAD announces a length but has no body. Without the request list the reader
  // would take the next 5 bytes for one.
  const std::string toHead = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
  // An interim answer does not use up its request: four requests get five responses here, and the
  // 204 still belongs to the PUT.
  const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string noContent = "HTTP/1.1 204 No Content\r\n\r\n";
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n";
  // With neither a length nor chunks the body runs to the end of the stream, so the blank line
  // inside it must not end the message.
  const std::string untilClose = "HTTP/1.0 200 OK\r\n\r\nthe rest\r\n\r\nof the stream";
  std::vector<std::string> faults;
  EXPECT_EQ(splitHttpResponses(toHead + proceed + noContent + chunked + untilClose, requests, faults),
            (std::vector<std::string>{toHead, proceed, noContent, chunked, untilClose}));
  EXPECT_TRUE(faults.empty());
}

TEST(ConversationsMessages, AddressesAndChosenPortsNamedByFirstContact) {
  TcpConnection http;
  http.client = {kClient, 50001};
  // The first server contacted becomes host1, and its port port1. Ports 80 and 7117 keep their
  // numbers, as the other two destinations show. This makes captures comparable although their
  // addresses and chosen ports differ from run to run.
  http.server = {"127.5.6.7", 41234};
  http.accepted = true;
  http.clientBytes = "GET /x?peer=127.5.6.70&self=127.5.6.7 HTTP/1.1\r\nHost: 127.5.6.7:41234\r\n\r\n";
  // Names an address that is first contacted by the next connection and still must read as host2.
  // The length header stays at 15 although the renamed body has 11 bytes, so the message has to be
  // delimited by its original bytes.
  http.serverBytes = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n127.8.8.8:7117.";
  TcpConnection trp;
  trp.client = {kClient, 50002};
  trp.server = {"127.8.8.8", 7117};
  trp.accepted = true;
  trp.clientBytes = std::string("\xb6\x00\x00\x00", 4);
  TcpConnection refused;
  refused.client = {kClient, 50003};
  refused.server = {"127.8.8.8", 80};
  // The second argument is the port whose connections are read as TRP frames; the others are read
  // as HTTP.
  const auto all = conversationsOf({http, trp, refused}, 7117);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].destination, "host1:port1");
  EXPECT_EQ(all[0].protocol, Protocol::Http);
  EXPECT_EQ(all[0].sent,
            (std::vector<std::string>{"GET /x?peer=127.5.6.70&self=host1 HTTP/1.1\r\nHost: host1:port1\r\n\r\n"}));
  EXPECT_EQ(all[0].answered, (std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\nhost2:7117."}));
  EXPECT_EQ(all[1].destination, "host2:7117");
  EXPECT_EQ(all[1].protocol, Protocol::Trp);
  EXPECT_EQ(all[1].sent.size(), 1u);
  EXPECT_EQ(all[2].destination, "host2:80");
  EXPECT_FALSE(all[2].accepted);
}

struct Sent {
  std::string message;
  double start = 0, end = 0;  // its exchange's span
};

// Leaves answeredSpans empty, so the comparison gives the answers default spans and they keep the
// order of their connections.
Conversation conversation(const char* destination, std::vector<Sent> sent, std::vector<std::string> answered = {},
                          bool accepted = true) {
  Conversation c;
  c.destination = destination;
  c.accepted = accepted;
  for (const Sent& s : sent) {
    c.sent.push_back(s.message);
    c.sentSpans.push_back({s.start, s.end});
  }
  c.answered = std::move(answered);
  return c;
}

TEST(ConversationsCompare, HowCloseTwoCapturesAre) {
  // Three requests one after the other, over two pooled connections.
  const Sent a{"GET /a", 1, 1.5}, b{"GET /b", 2, 2.5}, c{"GET /c", 3, 3.5};
  const std::vector<Conversation> base = {
      conversation("host1:port1", {a, b}, {"200 a", "200 b"}), conversation("host1:port1", {c}, {"200 c"}),
      conversation("host2:80", {}, {}, false), conversation("host2:7117", {{"frame", 1, 1}})};
  struct Case {
    const char* name;
    std::vector<Conversation> other;
    Match sent, answered;
  };
  // The cases change just the requests where sent and answered grades differ; the answers stay on
  // their connections. For Concurrent the other capture has "GET /c" from 2 to 3 and "GET /b" from
  // 2.2 to 3.5, which overlap. For Regrouped they run 2 to 2.5 and 3 to 3.5, so the new order is a
  // real one. Dropping the refused connection loses no message and must still come out as
  // Different.
  const std::vector<Case> cases = {
      {"the same", base, Match::InOrder, Match::InOrder},
      {"connections opened in another order", {base[1], base[0], base[2], base[3]}, Match::Reordered, Match::Reordered},
      {"a request on the other connection",
       {conversation("host1:port1", {a}, {"200 a", "200 b"}), conversation("host1:port1", {b, c}, {"200 c"}), base[2],
        base[3]},
       Match::Timeline,
       Match::InOrder},
      {"two requests in flight together, the later first",
       {conversation("host1:port1", {a, {"GET /c", 2, 3}}, {"200 a", "200 b"}),
        conversation("host1:port1", {{"GET /b", 2.2, 3.5}}, {"200 c"}), base[2], base[3]},
       Match::Concurrent,
       Match::InOrder},
      {"two requests one after the other, the later first",
       {conversation("host1:port1", {a, {"GET /c", 2, 2.5}}, {"200 a", "200 b"}),
        conversation("host1:port1", {{"GET /b", 3, 3.5}}, {"200 c"}), base[2], base[3]},
       Match::Regrouped,
       Match::InOrder},
      {"a request changed",
       {conversation("host1:port1", {a, {"GET /B", 2, 2.5}}, {"200 a", "200 b"}), base[1], base[2], base[3]},
       Match::Different,
       Match::InOrder},
      {"a connection fewer", {base[0], base[2], base[3]}, Match::Different, Match::Different},
      {"a refused connection fewer", {base[0], base[1], base[3]}, Match::Different, Match::Different},
  };
  // Also covers both arguments being the same object.
  EXPECT_EQ(compareConversations(base, base, Match::InOrder, 3).sent, Match::InOrder) << "one list against itself";
  for (const auto& k : cases) {
    // The result is the weakest grade over the destinations. The changed one decides, since the
    // others are equal in both lists.
    const Comparison result = compareConversations(base, k.other, Match::InOrder, 3);
    EXPECT_EQ(result.sent, k.sent) << k.name << "\n" << result.report;
    EXPECT_EQ(result.answered, k.answered) << k.name << "\n" << result.report;
    EXPECT_EQ(result.faults, 0u) << k.name;
  }
}

TEST(ConversationsCompare, ReportShowsTheFirstDifference) {
  const std::vector<Conversation> a = {
      conversation("host1:port1", {{"GET /a HTTP/1.1\r\n\r\n", 1, 1}, {"GET /b HTTP/1.1\r\n\r\n", 2, 2}})};
  std::vector<Conversation> b = {
      conversation("host1:port1", {{"GET /a HTTP/1.1\r\n\r\n", 1, 1}, {"GET /c HTTP/1.1\r\n\r\n", 2, 2}})};
  // Set by hand, because the comparison passes faults on and does not look for them itself.
  b[0].faults.push_back("5 bytes after the last whole request: GET /");
  const Comparison result = compareConversations(a, b, Match::InOrder, 3);
  EXPECT_EQ(result.sent, Match::Different);
  EXPECT_EQ(result.faults, 1u);
  // The columns are one connection, none refused, two messages sent and none answered. With no
  // answers on either side the last column reads as identical, so the report has a difference for
  // the client's direction only.
  EXPECT_NE(result.report.find("host1:port1        HTTP  1           0        2           0           DIFFERENT        "
                               "                identical, in order\n"),
            std::string::npos)
      << result.report;
  // Both lists agree on the first request, so the second is shown. HTTP is compared along the
  // timeline, hence "in the order of time" and no connection number. Line ends are rendered as
  // visible escapes, so a difference in them can be seen.
  EXPECT_NE(result.report.find("host1:port1, client to server: DIFFERENT\n"
                               "    in the order of time, message 2 of 2:\n"
                               "      A: \n"
                               "        GET /b HTTP/1.1\\r\\n\n"
                               "        \\r\\n\n"
                               "      B: \n"
                               "        GET /c HTTP/1.1\\r\\n\n"),
            std::string::npos)
      << result.report;
  // "GET /a" is in both captures and drops out of the set difference, which leaves one message on
  // each side.
  EXPECT_NE(result.report.find("1 messages only in A, the first:\n        GET /b"), std::string::npos) << result.report;
  EXPECT_NE(result.report.find("fault in B, host1:port1: 5 bytes after the last whole request: GET /\n"),
            std::string::npos)
      << result.report;
}

}  // namespace
}  // namespace conversations
