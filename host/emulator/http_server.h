#pragma once
// The emulator's HTTP/1.1 server: keep-alive, concurrent connections, a log of
// every request, counters of the requests in flight per card and in total, and
// faults that tests switch on to make it misbehave. What a request means is
// left to the handler (the emulated cards, pqm_host.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

namespace detail {
struct HttpServerState;
}

struct HttpRequest {
  std::string method;  // "GET", "PUT", ...
  std::string target;  // as sent, e.g. "/card/slot1_1/ohmlane/channels_count"
  std::string path;    // the target without a query
  std::string card;    // the card name when the path lies below "/card/<name>", else empty
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // de-chunked
  bool chunked = false;                        // the body came in chunked transfer coding
  uint64_t connection = 0;                     // number of the connection it came on, from 1

  // Value of a header (name in lower case), empty when absent.
  std::string header(const std::string& lowerName) const;
  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

struct HttpReply {
  int status = 200;
  std::string contentType;  // no Content-Type header when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Misbehaviour for the requests it matches. The first matching fault applies.
struct HttpFault {
  std::string method;  // empty: any method
  std::string path;    // exact path, or a prefix when it ends in '*'; empty: any path
  int times = -1;      // number of requests it applies to; -1: no limit

  std::chrono::milliseconds delay{0};  // wait this long before replying
  bool silent = false;                 // never reply; the connection stays until the peer leaves
  bool closeBeforeReply = false;       // drop the connection without a reply
  std::optional<int> status;           // reply status instead of the handler's
  std::optional<std::string> contentType;  // instead of the handler's ("" sends none)
  std::optional<std::string> body;         // body bytes instead of the handler's
  std::vector<std::pair<std::string, std::string>> extraHeaders;
  std::optional<std::size_t> truncateBody;         // keep the first n body bytes; the reply stays well-formed
  std::optional<std::size_t> closeAfterBodyBytes;  // announce the whole body, send n bytes of it, close
  std::chrono::milliseconds drip{0};               // pause between single bytes of the reply

  bool matches(const HttpRequest& request) const;
};

struct HttpCounters {
  unsigned activeRequests = 0;  // requests read and not yet answered
  unsigned peakRequests = 0;
  std::map<std::string, unsigned> activePerCard;  // by HttpRequest::card
  std::map<std::string, unsigned> peakPerCard;
  unsigned openConnections = 0;
  unsigned peakConnections = 0;
  uint64_t acceptedConnections = 0;
  uint64_t requests = 0;

  unsigned peakForCard(const std::string& card) const;
};

class HttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit HttpServer(Handler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address (an IPv4 literal) and port (0 picks a free one) and
  // serves on its own threads until stop(). Throws std::runtime_error when
  // the address cannot be bound.
  void start(const std::string& address, uint16_t port, unsigned threads = 4);
  // Closes every connection and joins the threads. Safe to call twice.
  void stop();

  std::string address() const;
  uint16_t port() const;
  std::string hostPort() const;  // "address:port", the host part of a URL

  void addFault(HttpFault fault);
  void clearFaults();

  // The logged requests, oldest first (the latest 100,000).
  std::vector<HttpRequest> requests() const;
  std::size_t requestCount() const;
  void clearLog();

  HttpCounters counters() const;
  void resetPeaks();  // peaks restart from the current values

 private:
  std::unique_ptr<detail::HttpServerState> impl;
};

// The card name of a request path below "/card/<name>", else empty.
std::string cardOfPath(const std::string& path);

}  // namespace emulator
