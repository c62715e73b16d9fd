/*
 * Serves HTTP/1.1 with Asio and Beast, passing parsed requests to a handler and altering replies
 * by the first matching fault. HttpServer wraps HttpServerState, which owns the io_context, its
 * threads, the faults, the log and the counters. accept() makes a Session per connection; the
 * session reads a request, counts it, looks for a fault, asks the handler, writes the reply and
 * reads again while the connection is kept alive. A session's own state is protected by its
 * strand, the shared lists and counters by the mutex. stop() joins the threads before it closes
 * sessions from the calling thread.
 */
#include "emulator/http_server.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

// Asio's scheduler trips GCC's flow-based null check once inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop

namespace emulator {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// Large enough for every body a driver sends; a bigger one is refused.
constexpr std::uint64_t kRequestBodyLimit = 64u * 1024u * 1024u;

// Requests kept in the log, so that a long-running emulator stays small.
constexpr std::size_t kLogLimit = 100000;

std::string lowerCase(std::string text) {
  // tolower() is undefined for negative values, which a plain char above 127 may have, hence the
  // cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// HTTP ends replies with these statuses at the blank line, so compose() leaves out both their body
// and Content-Length.
bool statusHasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace

// "/card/slot1_1/ohmlane" and "/card/slot1_1" both give "slot1_1". The bare prefix "/card/" gives
// an empty name, just as a path outside it does.
std::string cardOfPath(const std::string& path) {
  static const std::string prefix = "/card/";
  if (path.compare(0, prefix.size(), prefix) != 0) return {};
  const std::size_t end = path.find('/', prefix.size());
  return path.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

std::string HttpRequest::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

// A used-up fault stays in the list with times 0 and matches nothing, while a negative times is
// not counted down. For "/card/slot1_*" the first 12 characters are compared, so a shorter request
// path does not match.
bool HttpFault::matches(const HttpRequest& request) const {
  if (times == 0) return false;
  if (!method.empty() && method != request.method) return false;
  if (path.empty()) return true;
  if (path.back() == '*') return request.path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
  return request.path == path;
}

unsigned HttpCounters::peakForCard(const std::string& card) const {
  auto it = peakPerCard.find(card);
  return it == peakPerCard.end() ? 0 : it->second;
}

namespace detail {

class Session;

struct HttpServerState {
  using Handler = HttpServer::Handler;
  explicit HttpServerState(Handler h) : handler(std::move(h)) {}

  Handler handler;
  mutable std::mutex mutex;  // guards the members up to io
  std::vector<HttpFault> faults;
  std::deque<HttpRequest> log;  // the latest kLogLimit requests
  HttpCounters counts;
  // Weak, so that the list does not keep finished connections alive. A session is held by the
  // handlers of its pending operations and goes when the last of them does.
  std::vector<std::weak_ptr<Session>> sessions;
  uint64_t nextConnection = 1;

  std::string boundAddress;
  uint16_t boundPort = 0;
  std::atomic<bool> stopping{false};
  bool running = false;

  // Declared before the acceptor, which uses it and must be destroyed first. It also comes after
  // the mutex and counters, because a session released along with a pending handler still updates
  // them.
  net::io_context io;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;

  void accept();

  // Matching and counting down happen under one lock, so two concurrent requests cannot both take
  // a fault with times 1. The caller gets a copy, which stays valid if clearFaults() runs
  // meanwhile.
  std::optional<HttpFault> takeFault(const HttpRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    for (HttpFault& fault : faults) {
      if (!fault.matches(request)) continue;
      if (fault.times > 0) --fault.times;
      return fault;
    }
    return std::nullopt;
  }

  void requestBegins(const HttpRequest& request) {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(request);
    if (log.size() > kLogLimit) log.pop_front();
    ++counts.requests;
    counts.peakRequests = std::max(counts.peakRequests, ++counts.activeRequests);
    // Requests outside "/card/" share the entry with the empty name.
    unsigned& perCard = counts.activePerCard[request.card];
    ++perCard;
    unsigned& peak = counts.peakPerCard[request.card];
    peak = std::max(peak, perCard);
  }

  void requestEnds(const std::string& card) {
    std::lock_guard<std::mutex> lock(mutex);
    --counts.activeRequests;
    auto it = counts.activePerCard.find(card);
    // Entries are erased at zero, so activePerCard lists just the cards that are busy;
    // resetPeaks() relies on this.
    if (it != counts.activePerCard.end() && --it->second == 0) counts.activePerCard.erase(it);
  }

  uint64_t connectionOpened() {
    std::lock_guard<std::mutex> lock(mutex);
    ++counts.acceptedConnections;
    counts.peakConnections = std::max(counts.peakConnections, ++counts.openConnections);
    return nextConnection++;
  }

  void connectionClosed() {
    std::lock_guard<std::mutex> lock(mutex);
    --counts.openConnections;
  }

  // An exception leaving the handler would escape io_context::run() and end the process, so it
  // becomes a 500 reply carrying its text.
  HttpReply answer(const HttpRequest& request) {
    try {
      return handler(request);
    } catch (const std::exception& e) {
      return HttpReply{500, "text/plain", {}, e.what()};
    }
  }
};

// One accepted connection. All its handlers run on its own strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // Members are initialised in declaration order: server and socket have to precede timer and id,
  // whose initialisers use them.
  Session(HttpServerState& s, tcp::socket sock)
      : server(s), socket(std::move(sock)), timer(socket.get_executor()), id(server.connectionOpened()) {}

  ~Session() { closeNow(); }

  void run() { readRequest(); }

  // Ends the connection and any request in flight on it. Idempotent.
  void closeNow() {
    if (closed) return;
    closed = true;
    // The counters fall before the socket closes, so a peer that notices the close finds neither
    // the request nor the connection still counted.
    endRequest();
    server.connectionClosed();
    beast::error_code ec;
    timer.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }

  net::any_io_executor executor() { return socket.get_executor(); }

 private:
  void readRequest() {
    // A Beast parser handles a single message, so each request gets a new one. The buffer is kept,
    // as it may already hold the start of the next request.
    parser.emplace();
    parser->body_limit(kRequestBodyLimit);
    http::async_read(socket, buffer, *parser,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (server.stopping || closed) return closeNow();
    if (ec) {
      if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
          ec == net::error::operation_aborted)
        return closeNow();
      // A request the server cannot parse.
      keepAlive = false;
      closeAfterWrite = false;
      // 11 is the length of "bad request". With keepAlive false the connection closes after this
      // reply, since the start of a next request cannot be found after a parse error.
      out = compose(HttpReply{400, "text/plain", {}, "bad request"}, "bad request", 11);
      return send(std::chrono::milliseconds(0));
    }
    auto& message = parser->get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    // Without a '?' find() returns npos and the whole target is the path; "/card/a?x=1" becomes
    // "/card/a".
    request.path = request.target.substr(0, request.target.find('?'));
    request.card = cardOfPath(request.path);
    for (const auto& field : message)
      request.headers[lowerCase(std::string(field.name_string()))] = std::string(field.value());
    request.body = std::move(message.body());
    request.chunked = message.chunked();
    request.connection = id;
    keepAlive = message.keep_alive();

    // Counted and logged before any fault is applied, so requests that are dropped or left silent
    // show up too. inFlight then makes sure that requestEnds() follows exactly once.
    server.requestBegins(request);
    inFlight = true;
    card = request.card;

    std::optional<HttpFault> fault = server.takeFault(request);
    // For the silent and closing faults the handler is not called. A silent request stays in
    // flight until its connection closes.
    if (fault && fault->silent) return waitForPeer();
    if (fault && fault->closeBeforeReply) return after(fault->delay, [this] { closeNow(); });

    // The handler runs before the fault's delay, and also when the fault replaces its status and
    // body, so any effect it has takes place right away.
    HttpReply reply = server.answer(request);
    std::size_t announced = 0;
    std::string body = shape(reply, fault, announced);
    out = compose(reply, body, announced);
    drip = fault ? fault->drip : std::chrono::milliseconds(0);
    send(fault ? fault->delay : std::chrono::milliseconds(0));
  }

  // Applies the fault to the reply; returns the body bytes to send and the
  // length to announce.
  std::string shape(HttpReply& reply, const std::optional<HttpFault>& fault, std::size_t& announced) {
    closeAfterWrite = false;
    if (fault) {
      if (fault->status) reply.status = *fault->status;
      if (fault->contentType) reply.contentType = *fault->contentType;
      if (fault->body) reply.body = *fault->body;
      for (const auto& header : fault->extraHeaders) reply.headers.push_back(header);
      if (fault->truncateBody) reply.body.resize(std::min(reply.body.size(), *fault->truncateBody));
    }
    // Measured after truncateBody but before closeAfterBodyBytes. A body of 100 bytes with limits
    // of 40 and 10 is announced as 40, and 10 bytes are sent before the close.
    announced = reply.body.size();
    if (fault && fault->closeAfterBodyBytes) {
      closeAfterWrite = true;
      return reply.body.substr(0, std::min(reply.body.size(), *fault->closeAfterBodyBytes));
    }
    return reply.body;
  }

  std::string compose(const HttpReply& reply, const std::string& body, std::size_t announced) const {
    std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " ";
    text += std::string(http::obsolete_reason(static_cast<http::status>(reply.status)));
    text += "\r\n";
    if (!reply.contentType.empty()) text += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) text += name + ": " + value + "\r\n";
    const bool noBody = statusHasNoBody(reply.status);
    if (!noBody) text += "Content-Length: " + std::to_string(announced) + "\r\n";
    // HTTP/1.1 connections persist by default, so only closing needs a header.
    if (!keepAlive) text += "Connection: close\r\n";
    text += "\r\n";
    if (!noBody) text += body;
    return text;
  }

  template <class F>
  void after(std::chrono::milliseconds delay, F next) {
    // A delay of zero calls next directly, without the timer. Otherwise the pending wait holds the
    // session through self, which is why next may capture a bare this.
    if (delay.count() <= 0) return next();
    timer.expires_after(delay);
    timer.async_wait([self = shared_from_this(), next](beast::error_code ec) {
      if (ec || self->server.stopping || self->closed) return self->closeNow();
      next();
    });
  }

  void send(std::chrono::milliseconds delay) {
    written = 0;
    after(delay, [this] { writeMore(); });
  }

  // Sends everything in one write, or a single byte at a time when drip is set, headers included.
  // Three bytes with drip are written with two pauses between them; the last write leads back
  // here, where written equals the size and replied() takes over.
  void writeMore() {
    if (written >= out.size()) return replied();
    const std::size_t n = drip.count() > 0 ? 1 : out.size() - written;
    // The request counts as answered once its last bytes are handed over, so
    // a peer that has read the reply never sees it still in flight.
    if (written + n == out.size()) endRequest();
    net::async_write(socket, net::buffer(out.data() + written, n),
                     [self = shared_from_this()](beast::error_code ec, std::size_t count) {
                       if (ec || self->server.stopping || self->closed) return self->closeNow();
                       self->written += count;
                       if (self->drip.count() > 0 && self->written < self->out.size())
                         return self->after(self->drip, [raw = self.get()] { raw->writeMore(); });
                       self->writeMore();
                     });
  }

  void replied() {
    if (closeAfterWrite || !keepAlive) return closeNow();
    endRequest();
    readRequest();
  }

  // A silent reply: hold the connection, discarding whatever arrives, until
  // the peer goes away or the server stops.
  void waitForPeer() {
    // An outstanding read is what reveals that the peer has left, since it then completes with an
    // error.
    socket.async_read_some(net::buffer(scratch), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec || self->server.stopping || self->closed) return self->closeNow();
      self->waitForPeer();
    });
  }

  void endRequest() {
    // writeMore(), replied() and closeNow() can all get here for the same request. Without this
    // check the unsigned counters would be lowered twice and wrap.
    if (!inFlight) return;
    inFlight = false;
    server.requestEnds(card);
  }

  HttpServerState& server;
  tcp::socket socket;
  net::steady_timer timer;
  uint64_t id;
  beast::flat_buffer buffer;
  std::optional<http::request_parser<http::string_body>> parser;
  std::string out;
  std::size_t written = 0;
  std::chrono::milliseconds drip{0};
  bool keepAlive = true;
  bool closeAfterWrite = false;
  bool inFlight = false;
  bool closed = false;
  std::string card;
  char scratch[512];
};

void HttpServerState::accept() {
  // The new socket gets a strand of its own as executor, so the handlers of one session do not
  // overlap although several threads run the io_context.
  acceptor->async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (stopping) return;
    if (!ec) {
      beast::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      auto session = std::make_shared<Session>(*this, std::move(socket));
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Dropping expired entries at each accepted connection keeps the list from growing with
        // every connection ever made.
        sessions.erase(std::remove_if(sessions.begin(), sessions.end(), [](auto& w) { return w.expired(); }),
                       sessions.end());
        sessions.push_back(session);
      }
      // This handler does not run on the session's strand, so the first read is dispatched there.
      net::dispatch(session->executor(), [session] { session->run(); });
    }
    // Also reached after a failed accept, so one error does not end the listening.
    accept();
  });
}

}  // namespace detail

HttpServer::HttpServer(Handler handler) : impl(std::make_unique<detail::HttpServerState>(std::move(handler))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start(const std::string& address, uint16_t port, unsigned threads) {
  if (impl->running) throw std::runtime_error("HTTP server already started");
  beast::error_code ec;
  const auto ip = net::ip::make_address(address, ec);
  if (ec) throw std::runtime_error("bad HTTP server address " + address);
  const tcp::endpoint endpoint(ip, port);
  impl->acceptor.emplace(impl->io);
  impl->acceptor->open(endpoint.protocol(), ec);
  // Each step runs only if the ones before it succeeded, so ec holds the first failure. The option
  // has to be set before bind() to affect it.
  if (!ec) impl->acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor->bind(endpoint, ec);
  if (!ec) impl->acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    impl->acceptor.reset();
    const std::string what = "cannot serve HTTP on " + address + ":" + std::to_string(port);
    // The system's error as such, so a caller can tell a port it may not bind.
    if (ec.category() == boost::system::system_category()) {
      throw std::system_error(std::error_code(ec.value(), std::system_category()), what);
    }
    throw std::runtime_error(what + ": " + ec.message());
  }
  impl->boundAddress = address;
  // Read back from the socket, because port 0 lets the system choose.
  impl->boundPort = impl->acceptor->local_endpoint().port();
  impl->running = true;
  // The first accept is queued before the threads start, because io.run() returns at once when
  // there is no work.
  impl->accept();
  for (unsigned i = 0; i < std::max(1u, threads); ++i) impl->threads.emplace_back([this] { impl->io.run(); });
}

// Must not be called from the handler, whose thread would then be joining itself.
void HttpServer::stop() {
  if (!impl->running) return;
  impl->running = false;
  // Set before the io_context stops, so that a handler still running closes its session or returns
  // instead of starting more work.
  impl->stopping = true;
  impl->io.stop();
  for (auto& thread : impl->threads) thread.join();
  impl->threads.clear();
  // No thread runs the io_context now: close everything from here, then let
  // the aborted operations finish so that the sessions are released.
  beast::error_code ec;
  impl->acceptor->close(ec);
  std::vector<std::weak_ptr<detail::Session>> sessions;
  {
    std::lock_guard<std::mutex> lock(impl->mutex);
    // The list is taken out under the lock and walked without it, because closeNow() locks the
    // same mutex, which is not recursive.
    sessions.swap(impl->sessions);
  }
  for (auto& weak : sessions)
    if (auto session = weak.lock()) session->closeNow();
  // A stopped io_context runs nothing until restart(). poll() then runs the handlers that are
  // ready without waiting for more, which frees the sessions they hold.
  impl->io.restart();
  impl->io.poll();
}

std::string HttpServer::address() const { return impl->boundAddress; }

uint16_t HttpServer::port() const { return impl->boundPort; }

std::string HttpServer::hostPort() const { return impl->boundAddress + ":" + std::to_string(impl->boundPort); }

void HttpServer::addFault(HttpFault fault) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->faults.push_back(std::move(fault));
}

void HttpServer::clearFaults() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->faults.clear();
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return {impl->log.begin(), impl->log.end()};
}

// This is the log's size: it stops rising at kLogLimit and returns to zero with clearLog(), unlike
// counters().requests.
std::size_t HttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->log.size();
}

void HttpServer::clearLog() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->log.clear();
}

HttpCounters HttpServer::counters() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->counts;
}

void HttpServer::resetPeaks() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  HttpCounters& c = impl->counts;
  c.peakRequests = c.activeRequests;
  c.peakConnections = c.openConnections;
  // Idle cards have no active entry, so they drop out here and peakForCard() reports 0 for them
  // until their next request.
  c.peakPerCard = c.activePerCard;
}

}  // namespace emulator
