/*
 * Runs a TCP server that speaks TRP frames for emulated modules and can spoil chosen replies on
 * request. One acceptor thread owns the listener and starts a thread per connection; each of these
 * reads a command, has it answered under the shared mutex and sends the reply after releasing it.
 * Waits also watch a wake socket, which is how stop ends blocked threads. Both directions count
 * frames, and the marker of a command or reply follows from its position in that count. Queued
 * faults are matched to commands as they arrive and applied while the reply is built or sent.
 */
#include "emulator/trp_server.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "trp/trp.h"
#include "platform/socket.h"

namespace emulator {

namespace detail {

// Lives behind a unique_ptr, so its address stays fixed while its own thread refers to it and the
// list around it changes.
struct TrpConnectionThread {
  platform::SocketHandle socket = platform::kInvalidSocket;
  uint64_t number = 0;
  // Set as the last act of the thread under the mutex; it marks the entry as ready to be joined
  // and erased.
  std::atomic<bool> done{false};
  std::thread thread;
};

struct TrpServerState {
  std::string address;
  uint16_t port = kTrpPort;
  std::vector<int> slots;

  // Guards modules, platform, faults, stats, log, connections and listenerRequest. The address and
  // port are fixed by the constructor and are read without it.
  mutable std::mutex mutex;
  std::map<int, TrpModuleState> modules;
  TrpPlatformState platform;
  std::vector<TrpFault> faults;
  TrpServerStats stats;
  std::vector<TrpCommandRecord> log;
  std::list<std::unique_ptr<TrpConnectionThread>> connections;

  platform::SocketHandle listener = platform::kInvalidSocket;
  // A byte written to wakeWrite wakes every wait of every thread for good
  // (stop); a byte to controlWrite asks the acceptor to open or close the
  // listener.
  platform::SocketHandle wakeRead = platform::kInvalidSocket;
  platform::SocketHandle wakeWrite = platform::kInvalidSocket;
  platform::SocketHandle controlRead = platform::kInvalidSocket;
  platform::SocketHandle controlWrite = platform::kInvalidSocket;
  std::condition_variable controlDone;
  // Goes back to 0 once the acceptor has dealt with the request, which is what the requester waits
  // for.
  int listenerRequest = 0;  // 1 close, 2 open
  std::thread acceptor;
  bool running = false;
};

}  // namespace detail

namespace {

using detail::TrpServerState;

constexpr size_t kLogLimit = 10000;
constexpr uint32_t kFloodCommandFlip = 0x00010000;

enum class Wait { Ready, TimedOut, Stopped };

// Waits for the socket, or for the server to stop.
Wait waitFor(const TrpServerState& s, platform::SocketHandle socket, unsigned events, int timeoutMs) {
  platform::PollEntry entries[2] = {{socket, events, 0}, {s.wakeRead, platform::kPollRead, 0}};
  const size_t count = socket == platform::kInvalidSocket ? 1 : 2;
  platform::PollEntry* first = socket == platform::kInvalidSocket ? entries + 1 : entries;
  int error = 0;
  const int n = platform::pollSockets(first, count, timeoutMs, &error);
  // Stop is checked first, so it wins over a socket that is ready at the same moment. A failed
  // poll also counts as a stop, which ends the caller's loop instead of letting it spin.
  if (entries[1].got != 0 || n < 0) return Wait::Stopped;
  return n == 0 ? Wait::TimedOut : Wait::Ready;
}

bool pauseFor(const TrpServerState& s, std::chrono::milliseconds pause) {
  const auto until = std::chrono::steady_clock::now() + pause;
  for (;;) {
    // Rounding up matters: 0.4 ms left becomes a 1 ms wait, where rounding down would give 0 and
    // end the pause early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (waitFor(s, platform::kInvalidSocket, 0, static_cast<int>(left.count())) == Wait::Stopped) return false;
  }
}

bool sendAll(const TrpServerState& s, platform::SocketHandle socket, const uint8_t* data, size_t size) {
  while (size > 0) {
    int error = 0;
    const long n = platform::sendSome(socket, data, size, &error);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    // A full send buffer is no failure: wait until the socket takes more, then go on from the
    // first unsent byte. Other errors, and a stop during the wait, give up on the connection.
    if (n < 0 && error == platform::wsa::kWouldBlock &&
        waitFor(s, socket, platform::kPollWrite, -1) == Wait::Ready) {
      continue;
    }
    return false;
  }
  return true;
}

// Buffered reading of one connection.
class Reader {
 public:
  Reader(const TrpServerState& state, platform::SocketHandle socket) : s(state), sock(socket) {}
  // Either delivers exactly n bytes or fails and leaves out untouched. One receive may bring
  // several frames; the surplus stays in the buffer for the next call.
  bool read(uint8_t* out, size_t n) {
    while (buffer.size() - pos < n) {
      // Consumed bytes are dropped only when more must be received, so frames that are already
      // buffered are read without moving memory.
      if (pos > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(pos));
        pos = 0;
      }
      uint8_t chunk[4096];
      int error = 0;
      const long got = platform::recvSome(sock, chunk, sizeof chunk, &error);
      if (got > 0) {
        buffer.insert(buffer.end(), chunk, chunk + got);
        continue;
      }
      if (got == 0 || error != platform::wsa::kWouldBlock) return false;
      if (waitFor(s, sock, platform::kPollRead, -1) != Wait::Ready) return false;
    }
    std::copy(buffer.begin() + static_cast<long>(pos), buffer.begin() + static_cast<long>(pos + n), out);
    pos += n;
    return true;
  }

 private:
  const TrpServerState& s;
  platform::SocketHandle sock;
  std::vector<uint8_t> buffer;
  size_t pos = 0;
};

struct Frame {
  uint8_t slot = 0;
  std::vector<uint8_t> data;
};

enum class ReadResult { Ok, Closed, Broken };

// A frame is a mark byte, a slot byte, a two-byte length and the data. Closed covers an end of
// stream, even in the middle of a frame, while Broken means that the bytes themselves broke the
// format.
ReadResult readFrame(Reader& reader, Frame* frame) {
  uint8_t header[4];
  if (!reader.read(header, 4)) return ReadResult::Closed;
  if (header[0] != TRP_FRAME_MARK || (header[2] & 0x80) != 0) return ReadResult::Broken;
  frame->slot = header[1];
  // High byte first: 0x01 0x02 means 258 bytes. The top bit was refused above, so the length is at
  // most 32767.
  frame->data.resize(static_cast<size_t>((header[2] << 8) | header[3]));
  if (!frame->data.empty() && !reader.read(frame->data.data(), frame->data.size())) return ReadResult::Closed;
  return ReadResult::Ok;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void appendFrameHeader(std::vector<uint8_t>& out, uint8_t mark, uint8_t slot, size_t length) {
  out.push_back(mark);
  out.push_back(slot);
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
}

// A reply ready to be framed; markers are taken when it is sent.
struct Outgoing {
  uint8_t slot = 0;
  uint32_t command = 0;
  std::vector<uint8_t> payload;
  bool withPayload = true;
  bool wrongMarker = false;
  bool wrongFrameMark = false;
};

// Frames a reply with the marker of its position on the connection.
std::vector<uint8_t> frameReply(const Outgoing& reply, int32_t* framesSent) {
  std::vector<uint8_t> out;
  uint16_t marker = trpMarker(*framesSent);
  // Flipping one bit guarantees a value that differs from the right one.
  if (reply.wrongMarker) marker ^= 0x0100;
  appendFrameHeader(out, reply.wrongFrameMark ? TRP_FRAME_MARK + 1 : TRP_FRAME_MARK, reply.slot, 8);
  out.push_back(static_cast<uint8_t>(marker >> 8));
  out.push_back(static_cast<uint8_t>(marker));
  out.push_back(0);
  out.push_back(reply.withPayload ? 1 : 0);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(reply.command >> shift));
  ++*framesSent;
  if (reply.withPayload) {
    appendFrameHeader(out, TRP_FRAME_MARK, reply.slot, reply.payload.size());
    out.insert(out.end(), reply.payload.begin(), reply.payload.end());
    ++*framesSent;
  }
  return out;
}

class ConnectionServer {
 public:
  ConnectionServer(TrpServerState& state, detail::TrpConnectionThread& connection)
      : s(state), conn(connection), reader(state, connection.socket) {}

  // The socket is closed before done is set, and the mutex is not needed again afterwards, so
  // whoever sees done under the mutex can join at once.
  void run() {
    while (serveOne()) {
    }
    platform::closeSocket(conn.socket);
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.stats.openConnections;
    conn.done = true;
  }

 private:
  // Reads one command and answers it; false when the connection ends.
  bool serveOne() {
    Frame header;
    ReadResult rr = readFrame(reader, &header);
    if (rr == ReadResult::Ok) {
      ++framesReceived;
      // A command header is exactly 8 bytes: marker, two flag bytes and the command code. Another
      // size ends the connection as a bad frame.
      if (header.data.size() != 8) rr = ReadResult::Broken;
    }
    if (rr != ReadResult::Ok) return broken(rr);
    // Taken before the payload frame is counted, because the marker belongs to the header. The
    // count starts at -1, so the first header has position 0.
    const int32_t position = framesReceived;
    const uint16_t marker = static_cast<uint16_t>((header.data[0] << 8) | header.data[1]);
    const bool payloadFollows = (header.data[3] & 1) != 0;
    const uint32_t command = be32(header.data.data() + 4);
    Frame payload;
    if (payloadFollows) {
      rr = readFrame(reader, &payload);
      if (rr == ReadResult::Ok) {
        ++framesReceived;
        if (payload.slot != header.slot) rr = ReadResult::Broken;
      }
      if (rr != ReadResult::Ok) return broken(rr);
    }
    const bool markerOk = marker == trpMarker(position);

    std::optional<TrpFault> fault;
    TrpReply reply;
    {
      // Logging, answering and choosing the fault happen under one lock, so a test that reads the
      // state sees the whole command or none of it. Sending stays outside, since it may block or
      // pause for long.
      std::lock_guard<std::mutex> lock(s.mutex);
      ++s.stats.commands;
      if (!markerOk) ++s.stats.markerErrors;
      // A full log drops newer commands, but stats still count them.
      if (s.log.size() < kLogLimit) s.log.push_back({header.slot, command, payload.data, markerOk, conn.number});
      reply = answer(header.slot, command, payload.data, markerOk);
      // The fault is taken after the command has run, so a set command takes effect even when its
      // reply is dropped or spoiled.
      fault = takeFault(header.slot, command);
    }
    return respond(header.slot, command, reply, fault);
  }

  bool broken(ReadResult rr) {
    if (rr == ReadResult::Broken) {
      std::lock_guard<std::mutex> lock(s.mutex);
      ++s.stats.badFrames;
    }
    return false;
  }

  // A wrong marker is answered with a status and leaves the connection open; the command itself is
  // not run. The caller must hold the mutex.
  TrpReply answer(int slot, uint32_t command, const std::vector<uint8_t>& request, bool markerOk) {
    if (!markerOk) return TrpReply{device_status::kOutOfSync, {}};
    if (slot == 0) return handlePlatformCommand(s.platform, command, request);
    auto it = s.modules.find(slot);
    if (it == s.modules.end()) return handleEmptySlotCommand(command);
    return handleModuleCommand(it->second, command, request);
  }

  // The first match in the order of adding wins. A negative slot matches every slot, and a missing
  // command matches every command. With times at 2 the fault serves two commands and is then
  // erased; at 0 or below it stays until cleared. The caller must hold the mutex.
  std::optional<TrpFault> takeFault(int slot, uint32_t command) {
    for (auto it = s.faults.begin(); it != s.faults.end(); ++it) {
      if ((it->slot >= 0 && it->slot != slot) || (it->command && *it->command != command)) continue;
      TrpFault fault = *it;
      if (it->times > 0 && --it->times == 0) s.faults.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  // Returns whether the connection goes on. Faults that alter content are applied to the outgoing
  // reply first, and the switch then handles those that alter how or when it is sent.
  bool respond(uint8_t slot, uint32_t command, TrpReply& reply, const std::optional<TrpFault>& fault) {
    using Kind = TrpFault::Kind;
    Outgoing out;
    out.slot = slot;
    // A reply carries the bitwise complement of the command it answers.
    out.command = ~command;
    if (!fault) {
      out.payload = reply.encode();
      return sendReply(out) && sendHeld();
    }
    const Kind kind = fault->kind;
    if (kind == Kind::Status) reply.status = fault->status;
    if (kind == Kind::OtherSlot) out.slot = static_cast<uint8_t>(fault->otherSlot);
    out.payload = kind == Kind::OversizedCount ? reply.encode(&fault->count) : reply.encode();
    if (kind == Kind::ShortPayload) {
      const size_t cut = static_cast<size_t>(fault->shortBy < 0 ? 0 : fault->shortBy);
      // Cutting 3 from 8 bytes leaves 5; cutting 8 or more leaves an empty payload, whose frame is
      // still sent with length 0.
      out.payload.resize(out.payload.size() > cut ? out.payload.size() - cut : 0);
    }
    // Four bytes are the status word, which encode puts first.
    if (kind == Kind::StatusOnly) out.payload.resize(4);
    out.withPayload = kind != Kind::NoPayload;
    out.wrongMarker = kind == Kind::WrongMarker;
    out.wrongFrameMark = kind == Kind::WrongFrameMark;

    switch (kind) {
      // No frame is counted, so the next reply takes the marker this one would have had. A held
      // reply keeps waiting.
      case Kind::Silent: return true;
      case Kind::OutOfOrder:
        // Only one reply can be held, so an older one goes out before this one takes its place.
        // The held reply follows the next one sent and gets its marker then, so the order is wrong
        // but the markers are right.
        if (held && !sendReply(*held)) return false;
        held = out;
        return true;
      case Kind::Delay: return pauseFor(s, fault->pause) && sendReply(out) && sendHeld();
      case Kind::Drip: {
        const std::vector<uint8_t> bytes = frameReply(out, &framesSent);
        for (uint8_t b : bytes) {
          if (!sendAll(s, conn.socket, &b, 1) || !pauseFor(s, fault->pause)) return false;
        }
        return sendHeld();
      }
      case Kind::CloseMidFrame: {
        const std::vector<uint8_t> bytes = frameReply(out, &framesSent);
        // 12 bytes of header frame, 4 of payload frame header and half the payload: with an 8-byte
        // payload, 20 of the 24 bytes go out.
        const size_t half = 12 + 4 + out.payload.size() / 2;
        sendAll(s, conn.socket, bytes.data(), half < bytes.size() ? half : bytes.size() - 1);
        platform::shutdownSend(conn.socket);
        return false;
      }
      case Kind::Flood: {
        Outgoing other = out;
        // Sends replies to a command the client did not issue, over and over, until sending fails
        // or the server stops. The real reply is never sent.
        other.command = ~(command ^ kFloodCommandFlip);
        other.payload = TrpReply{}.encode();
        // Without a pause given, 10 ms keeps the loop from running flat out.
        const auto pause = fault->pause.count() > 0 ? fault->pause : std::chrono::milliseconds(10);
        while (sendReply(other) && pauseFor(s, pause)) {
        }
        return false;
      }
      default: return sendReply(out) && sendHeld();
    }
  }

  bool sendReply(const Outgoing& out) {
    const std::vector<uint8_t> bytes = frameReply(out, &framesSent);
    return sendAll(s, conn.socket, bytes.data(), bytes.size());
  }

  bool sendHeld() {
    if (!held) return true;
    // Copied and cleared before sending, so the reply cannot go out twice.
    const Outgoing out = *held;
    held.reset();
    return sendReply(out);
  }

  TrpServerState& s;
  detail::TrpConnectionThread& conn;
  Reader reader;
  int32_t framesReceived = -1;
  int32_t framesSent = 0;
  std::optional<Outgoing> held;
};

void openListener(TrpServerState& s) {
  int error = 0;
  s.listener = platform::openListener(s.address, s.port, 64, &error);
  if (s.listener == platform::kInvalidSocket) {
    const int systemError = errno;  // the system's own error, for its text
    throw std::system_error(std::error_code(systemError, std::system_category()),
                            "cannot listen on " + s.address + ":" + std::to_string(s.port));
  }
}

// Runs under the mutex on each new connection. Joining there cannot deadlock, because a thread
// sets done while it holds the mutex and never takes it again.
void reapFinished(TrpServerState& s) {
  for (auto it = s.connections.begin(); it != s.connections.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = s.connections.erase(it);
    } else {
      ++it;
    }
  }
}

void handleControl(TrpServerState& s) {
  uint8_t drain[64];
  int error = 0;
  // Drained before the request is read: a byte that arrives later wakes the next poll, where a
  // request already handled is 0 and does nothing.
  while (platform::recvSome(s.controlRead, drain, sizeof drain, &error) > 0) {
  }
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.listenerRequest == 1) {
    platform::closeSocket(s.listener);
    s.listener = platform::kInvalidSocket;
  } else if (s.listenerRequest == 2 && s.listener == platform::kInvalidSocket) {
    // An exception that left the acceptor thread would terminate the process, so a failed open
    // just leaves the listener closed. The request still completes and its waiter is released.
    try {
      openListener(s);
    } catch (const std::runtime_error&) {
      s.listener = platform::kInvalidSocket;
    }
  }
  s.listenerRequest = 0;
  s.controlDone.notify_all();
}

void acceptLoop(TrpServerState& s) {
  for (;;) {
    // The listener comes last so that a count of 2 leaves it out while connections are refused.
    platform::PollEntry entries[3] = {{s.wakeRead, platform::kPollRead, 0},
                                      {s.controlRead, platform::kPollRead, 0},
                                      {s.listener, platform::kPollRead, 0}};
    const size_t count = s.listener == platform::kInvalidSocket ? 2 : 3;
    int error = 0;
    if (platform::pollSockets(entries, count, -1, &error) < 0) return;
    if (entries[0].got != 0) return;
    if (entries[1].got != 0) {
      handleControl(s);
      // The listener may have just been closed or replaced, so its poll result is stale and must
      // not be used.
      continue;
    }
    if (count < 3 || entries[2].got == 0) continue;
    const platform::SocketHandle socket = platform::acceptConnection(s.listener, &error);
    if (socket == platform::kInvalidSocket) continue;
    // Replies go out at once: a client that sends several commands before it
    // reads must not wait for the delayed acknowledgement of the first.
    platform::setNoDelay(socket);
    // Held until the entry is in the list. A connection that ends at once waits for this mutex
    // before it sets done.
    std::lock_guard<std::mutex> lock(s.mutex);
    reapFinished(s);
    auto conn = std::make_unique<detail::TrpConnectionThread>();
    // The socket must be set before the thread starts, because ConnectionServer copies it into its
    // reader.
    conn->socket = socket;
    conn->number = ++s.stats.acceptedConnections;
    ++s.stats.openConnections;
    detail::TrpConnectionThread* raw = conn.get();
    conn->thread = std::thread([&s, raw] { ConnectionServer(s, *raw).run(); });
    s.connections.push_back(std::move(conn));
  }
}

}  // namespace

TrpServer::TrpServer(std::string address, std::vector<int> slots, uint16_t port)
    : impl(std::make_unique<detail::TrpServerState>()) {
  impl->address = std::move(address);
  impl->port = port;
  impl->slots = std::move(slots);
  for (int slot : impl->slots) {
    // The slot travels as one byte, and slot 0 answers as the platform, which leaves 1 to 255 for
    // modules.
    if (slot < 1 || slot > 255) throw std::invalid_argument("module slot out of range 1-255");
    impl->modules[slot] = TrpModuleState{};
    impl->modules[slot].serial = "TR5500-" + std::to_string(1000 + slot);
  }
}

TrpServer::~TrpServer() { stop(); }

void TrpServer::start() {
  TrpServerState& s = *impl;
  if (s.running) return;
  // Opened on the caller's thread, so an address or port that cannot be used is reported as an
  // exception before any thread exists.
  openListener(s);
  if (platform::socketPair(&s.wakeRead, &s.wakeWrite) != 0 ||
      platform::socketPair(&s.controlRead, &s.controlWrite) != 0) {
    platform::closeSocket(s.listener);
    throw std::runtime_error("cannot create the emulator's wake sockets");
  }
  s.running = true;
  s.acceptor = std::thread([&s] { acceptLoop(s); });
}

// Does nothing when the server is not running, so the destructor can call it after an explicit
// stop.
void TrpServer::stop() {
  TrpServerState& s = *impl;
  if (!s.running) return;
  const uint8_t byte = 1;
  int error = 0;
  // Nobody reads this byte, so the wake socket stays readable and every later wait ends too.
  platform::sendSome(s.wakeWrite, &byte, 1, &error);
  // The acceptor goes first, so no connection can be added once the list is taken.
  s.acceptor.join();
  std::list<std::unique_ptr<detail::TrpConnectionThread>> connections;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // The threads are joined outside the lock: each needs the mutex to finish, and joining while
    // holding it would deadlock.
    connections.swap(s.connections);
  }
  for (auto& c : connections) c->thread.join();
  // Closed only after all joins, since the threads poll these sockets until they end.
  for (platform::SocketHandle* h : {&s.listener, &s.wakeRead, &s.wakeWrite, &s.controlRead, &s.controlWrite}) {
    platform::closeSocket(*h);
    *h = platform::kInvalidSocket;
  }
  s.running = false;
}

const std::string& TrpServer::address() const { return impl->address; }
uint16_t TrpServer::port() const { return impl->port; }

void TrpServer::addFault(TrpFault fault) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->faults.push_back(fault);
}

// Affects commands still to come; a fault already taken, such as a running flood, goes on.
void TrpServer::clearFaults() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->faults.clear();
}

// Returns once the acceptor has handled the request. Connections that are already open stay open.
void TrpServer::setRefuseConnections(bool refuse) {
  TrpServerState& s = *impl;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.running) return;
  s.listenerRequest = refuse ? 1 : 2;
  const uint8_t byte = 1;
  int error = 0;
  platform::sendSome(s.controlWrite, &byte, 1, &error);
  // The wait releases the mutex, which the acceptor needs to handle the request.
  s.controlDone.wait(lock, [&s] { return s.listenerRequest == 0; });
}

// Returns a copy, so the caller sees one consistent moment. A slot without a module throws
// std::out_of_range.
TrpModuleState TrpServer::module(int slot) const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->modules.at(slot);
}

// The callback runs under the mutex, so connection threads never see a half-made change. It must
// not call back into this server's locking methods, because the mutex is not recursive.
void TrpServer::updateModule(int slot, const std::function<void(TrpModuleState&)>& change) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  change(impl->modules.at(slot));
}

TrpPlatformState TrpServer::platform() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->platform;
}

TrpServerStats TrpServer::stats() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->stats;
}

std::vector<TrpCommandRecord> TrpServer::commands() const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  return impl->log;
}

void TrpServer::clearCommands() {
  std::lock_guard<std::mutex> lock(impl->mutex);
  impl->log.clear();
}

}  // namespace emulator
