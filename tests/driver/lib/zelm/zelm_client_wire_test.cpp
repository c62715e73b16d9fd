// The bytes a transfer puts on the wire, read by a bare socket that plays
// the card: the request line, the headers and the chunked body exactly, the
// connection kept from one transfer to the next, and a URL given with its
// scheme sent as the same bytes as one without.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "zelm/zelm_client.h"
#include "emulator/pqm_host.h"
#include "platform/socket.h"
#include "support/loopback.h"

namespace {

using zelm::Client;
using zelm::Object;

// Accepts connections on a loopback address and answers every request with
// the next canned reply, keeping the bytes of each request and the number
// of the connection it came on.
class WireCard {
 public:
  explicit WireCard(std::vector<std::string> replyList) : replies(std::move(replyList)) {
    int error = 0;
    listener = platform::openListener(address, 0, 4, &error);
    if (listener == platform::kInvalidSocket) throw std::runtime_error("cannot listen");
    port = platform::localPort(listener);
    server = std::thread([this] { serve(); });
  }
  ~WireCard() {
    server.join();
    platform::closeSocket(listener);
  }
  WireCard(const WireCard&) = delete;
  WireCard& operator=(const WireCard&) = delete;

  std::string hostPort() const { return address + ":" + std::to_string(port); }

  struct Request {
    std::string bytes;
    int connection = 0;
  };
  // Valid once the client is done: the server thread has ended by then
  // (it serves exactly as many requests as it has replies).
  std::vector<Request> received;

 private:
  // Bytes that end a request: the header's blank line, and for a chunked
  // body its last chunk.
  static bool complete(const std::string& bytes) {
    const std::size_t head = bytes.find("\r\n\r\n");
    if (head == std::string::npos) return false;
    if (bytes.find("Transfer-Encoding: chunked") == std::string::npos) return true;
    return bytes.size() >= head + 4 + 5 && bytes.compare(bytes.size() - 5, 5, "0\r\n\r\n") == 0;
  }

  bool waitFor(platform::SocketHandle s, unsigned what) {
    platform::PollEntry e{s, what, 0};
    int error = 0;
    return platform::pollSockets(&e, 1, 5000, &error) == 1;
  }

  void serve() {
    platform::SocketHandle connection = platform::kInvalidSocket;
    int connections = 0;
    for (const std::string& reply : replies) {
      std::string bytes;
      while (!complete(bytes)) {
        if (connection == platform::kInvalidSocket) {
          if (!waitFor(listener, platform::kPollRead)) return;
          int error = 0;
          connection = platform::acceptConnection(listener, &error);
          if (connection == platform::kInvalidSocket) return;
          ++connections;
        }
        if (!waitFor(connection, platform::kPollRead)) return;
        char chunk[4096];
        int error = 0;
        const long n = platform::recvSome(connection, chunk, sizeof chunk, &error);
        if (n <= 0) {
          platform::closeSocket(connection);
          connection = platform::kInvalidSocket;
          continue;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
      }
      received.push_back({bytes, connections});
      int error = 0;
      if (platform::sendSome(connection, reply.data(), reply.size(), &error) != static_cast<long>(reply.size())) return;
    }
    platform::closeSocket(connection);
  }

  const std::string address = ohmlane_test::claimLoopbackHost();
  std::vector<std::string> replies;
  platform::SocketHandle listener = platform::kInvalidSocket;
  uint16_t port = 0;
  std::thread server;
};

std::string zelmReply(const Object& value) {
  const std::string body = emulator::zelmBody(value);
  return "HTTP/1.1 200 OK\r\nContent-Type: application/zelm\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

const std::string kEmptyReply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(ZelmClientWire, RequestsAreTheseBytesOnOneKeptConnection) {
  WireCard card({kEmptyReply, zelmReply(Object(250.5)), zelmReply(Object(250.5))});
  const std::string host = card.hostPort();
  const std::string path = "/card/slot1_1/ohmlane/channels/CH1/resistance";
  {
    Client client;
    client.putValue({host + path}, Object(250.5));
    std::deque<Object> values;
    client.get({host + path}, values);
    EXPECT_EQ(values.front(), Object(250.5));
    values.clear();
    client.get({"http://" + host + path}, values);
    EXPECT_EQ(values.front(), Object(250.5));
  }
  const std::string body = emulator::zelmBody(Object(250.5));
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  const std::string put = "PUT " + path + " HTTP/1.1\r\nHost: " + host +
                          "\r\nTransfer-Encoding: chunked\r\nContent-Type: application/zelm\r\n"
                          "Accept: application/zelm,text/*\r\n\r\n" +
                          size + "\r\n" + body + "\r\n0\r\n\r\n";
  const std::string get = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                          "\r\nContent-Type: application/zelm\r\nAccept: application/zelm,text/*\r\n\r\n";
  ASSERT_EQ(card.received.size(), 3u);
  EXPECT_EQ(card.received[0].bytes, put);
  EXPECT_EQ(card.received[1].bytes, get);
  EXPECT_EQ(card.received[2].bytes, get) << "a URL with its scheme makes the same request";
  for (const auto& request : card.received) EXPECT_EQ(request.connection, 1) << "one kept connection";
}

}  // namespace
