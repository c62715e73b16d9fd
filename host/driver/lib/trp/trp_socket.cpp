// Socket work of the TRP client: connecting, receiving into the connection
// buffers, waiting for a readable socket and flushing the send buffers. All
// waits use poll and end at the caller's deadline.
#include <algorithm>
#include <vector>

#include "trp/trp_internal.h"

namespace trp_detail {

namespace {

int mapped(int wsaError) { return trp_socket_error(wsaError); }

// Takes a snapshot of the chain so that waitReadable can reorder it as a vector and hand it back
// to relink. The pointers are borrowed; nothing is copied or freed.
std::vector<TrpConnection*> listOf(TrpConnection* head) {
  std::vector<TrpConnection*> list;
  for (TrpConnection* c = head; c != nullptr; c = c->next) list.push_back(c);
  return list;
}

// Rewrites the head and every next pointer from the vector's order. The vector has to hold each
// connection of the client exactly once: one left out would drop out of the chain, and a duplicate
// would corrupt it.
void relink(TrpClient* client, const std::vector<TrpConnection*>& list) {
  client->connections = list.empty() ? nullptr : list.front();
  for (size_t i = 0; i < list.size(); ++i) list[i]->next = i + 1 < list.size() ? list[i + 1] : nullptr;
}

// Sends as much of the buffer as the socket takes now. 0 when all is sent,
// TRP_E_WOULD_BLOCK when the socket is full, else a failure status. The
// unsent rest stays at the start of the buffer.
int sendBuffered(TrpConnection* connection) {
  if (connection->socket == platform::kInvalidSocket) return TRP_E_BAD_SOCKET;
  int32_t sent = 0;
  int rc = 0;
  while (sent < connection->sendUsed) {
    int error = 0;
    const long n = platform::sendSome(connection->socket, connection->sendBuffer + sent,
                                      static_cast<size_t>(connection->sendUsed - sent), &error);
    if (n > 0) {
      sent += static_cast<int32_t>(n);
      continue;
    }
    rc = n == 0 ? TRP_E_PARTLY_SENT : mapped(error);
    break;
  }
  // This runs after a failure as well, so that bytes the socket has already taken are not sent
  // twice. With 100 bytes queued, 60 taken and then a full socket, the last 40 move to the front,
  // sendUsed becomes 40 and the result is TRP_E_WOULD_BLOCK.
  if (sent > 0) {
    std::memmove(connection->sendBuffer, connection->sendBuffer + sent,
                 static_cast<size_t>(connection->sendUsed - sent));
    connection->sendUsed -= sent;
  }
  return rc;
}

}  // namespace

TrpIndexEntry* entryOf(const TrpClient* client, int index) {
  if (client == nullptr || index < 0 || index >= client->indexCount || client->indexTable == nullptr) {
    return nullptr;
  }
  // The cell itself may be null, so callers test the result even for an index in range. A
  // currentIndex of -1, meaning no current frame, ends in the null above.
  return client->indexTable[index];
}

TrpIndexEntry* entryOfSlot(const TrpConnection* connection, uint8_t slot) {
  const TrpSlotTable* table = connection->slotTable;
  if (table == nullptr || table->cells == nullptr || slot >= table->size) return nullptr;
  return table->cells[slot];
}

void letReceivesWait(TrpConnection* connection) {
  connection->receiveWaits = platform::setReceiveWaits(connection->socket, kReceiveSliceMs) == 0 ? 1 : 0;
}

namespace {

// One receive of whatever has arrived, up to size bytes, waiting for the
// first of them until the deadline: the byte count, 0 when the peer closed
// its side, or a negative status (TRP_E_TIMEOUT when nothing came in time).
long receiveWithin(TrpConnection* connection, uint8_t* data, size_t size, const Deadline& deadline) {
  // Each pass measures the remaining time afresh. With 620 ms left, two slices of 250 ms run
  // first, leaving about 120 ms; that is below the 300 ms a slice requires, so poll waits for the
  // rest. With no time left both waits are skipped and only the receive below is tried.
  for (;;) {
    int error = 0;
    int waitMs = deadline.remainingMs();
    if (connection->receiveWaits != 0 && waitMs >= kReceiveSliceMs + kReceiveSliceSlackMs) {
      const long n = platform::recvWaiting(connection->socket, data, size, &error);
      if (n >= 0) return n;
      if (error != platform::wsa::kWouldBlock) return mapped(error);
      continue;  // a whole slice without data
    }
    if (waitMs > 0) {
      platform::PollEntry entry{connection->socket, platform::kPollRead, 0};
      const int ready = platform::pollSockets(&entry, 1, waitMs, &error);
      if (ready < 0) return mapped(error);
      // Nothing until the deadline: one last look without waiting.
      if (ready == 0) waitMs = deadline.remainingMs();
    }
    const long n = platform::recvSome(connection->socket, data, size, &error);
    if (n >= 0) return n;
    if (error != platform::wsa::kWouldBlock) return mapped(error);
    // waitMs is 0 only when the deadline had been reached before the receive above, so data that
    // arrived at the last moment is still taken. If time remains, as after a poll that ended early
    // or reported a socket with nothing to read, the loop waits again.
    if (waitMs == 0) return TRP_E_TIMEOUT;
  }
}

}  // namespace

int fillReceiveBuffer(TrpConnection* connection, int need, const Deadline& deadline) {
  if (connection->socket == platform::kInvalidSocket) return TRP_E_BAD_SOCKET;
  if (connection->recvBuffered >= need) return 0;
  // The buffered bytes move only when the wanted ones would run past the end. With a capacity of
  // 1000, recvPos 996, 2 bytes buffered and a need of 8, 1004 exceeds 1000, so the 2 bytes go to
  // the front and 998 are free behind them. A need must not exceed recvCapacity, and pointers into
  // the buffer taken before this call may be stale after it.
  if (connection->recvPos + need > connection->recvCapacity) {
    std::memmove(connection->recvBuffer, connection->recvBuffer + connection->recvPos,
                 static_cast<size_t>(connection->recvBuffered));
    connection->recvPos = 0;
  }
  while (connection->recvBuffered < need) {
    const int32_t end = connection->recvPos + connection->recvBuffered;
    // Asks for all the free space, not just the missing bytes, so one receive can also bring in
    // following frames. They stay counted in recvBuffered for later calls.
    const long n = receiveWithin(connection, connection->recvBuffer + end,
                                 static_cast<size_t>(connection->recvCapacity - end), deadline);
    if (n < 0) return static_cast<int>(n);
    if (n == 0) return TRP_E_CONNECTION_LOST;
    connection->recvBuffered += static_cast<int32_t>(n);
  }
  return 0;
}

TrpConnection* waitReadable(TrpClient* client, const Deadline& deadline) {
  // Buffered bytes have already left the socket, so poll would not report them; without this look
  // a complete reply could sit here until the deadline.
  for (TrpConnection* c = client->connections; c != nullptr; c = c->next) {
    if (c->recvBuffered != 0 && !brokenInCall(client, c)) return c;
  }
  std::vector<TrpConnection*> list = listOf(client->connections);
  std::vector<platform::PollEntry> entries;
  // Runs parallel to entries: polled[i] owns entries[i]. Skipped connections are in neither, so an
  // index into these two does not fit list.
  std::vector<TrpConnection*> polled;
  for (TrpConnection* c : list) {
    if (c->socket == platform::kInvalidSocket || brokenInCall(client, c)) continue;
    entries.push_back({c->socket, platform::kPollRead, 0});
    polled.push_back(c);
  }
  if (entries.empty()) return nullptr;
  for (;;) {
    int error = 0;
    const int n = platform::pollSockets(entries.data(), entries.size(), deadline.remainingMs(), &error);
    if (n < 0) return nullptr;
    if (n > 0) break;
    if (deadline.passed()) return nullptr;
  }
  // A positive poll result means that at least one entry has events, which is what ends this
  // search. The first ready one in chain order wins, so the order set below decides who is
  // preferred next time.
  size_t chosen = 0;
  while (entries[chosen].got == 0) ++chosen;
  TrpConnection* connection = polled[chosen];
  // Fairness: a connection chosen again and again leads the list for nine
  // choices and then gives way to the others.
  auto at = std::find(list.begin(), list.end(), connection);
  // The rotation keeps the cyclic order: A B C D with C chosen becomes C D A B. When the turns run
  // out, C goes to the end instead, giving A B D C, but is still returned for this read.
  if (--connection->readTurns > 0) {
    std::rotate(list.begin(), at, list.end());
  } else {
    connection->readTurns = 10;
    list.erase(at);
    list.push_back(connection);
  }
  relink(client, list);
  return connection;
}

int flushAll(TrpClient* client, const Deadline& deadline) {
  int result = 0;
  // Only the marks of an earlier flush are cleared, so that callers can tell from flushFailed
  // whether this flush failed on their own connection. callFailure stays and keeps a broken
  // connection out of the loop below while a call is open.
  for (TrpConnection* c = client->connections; c != nullptr; c = c->next) c->flushFailed = 0;
  for (;;) {
    std::vector<platform::PollEntry> waiting;
    std::vector<TrpConnection*> waitingConnections;
    for (TrpConnection* c = client->connections; c != nullptr; c = c->next) {
      // Connections that are finished have sendUsed 0 and are passed over, so each new round after
      // a poll retries just those with bytes left.
      if (c->sendUsed <= 0 || c->flushFailed != 0 || brokenInCall(client, c)) continue;
      // Stands for as long as bytes are queued; if the wait below fails, this status is what
      // remains on the connection.
      c->status = TRP_E_NOT_SENT;
      const int rc = sendBuffered(c);
      if (rc == 0) {
        c->status = 0;
      } else if (rc == TRP_E_WOULD_BLOCK) {
        waiting.push_back({c->socket, platform::kPollWrite, 0});
        waitingConnections.push_back(c);
      } else if (rc == TRP_E_CONNECTION_LOST) {
        // These bytes can never be delivered; the other sockets go on.
        c->status = rc;
        c->flushFailed = 1;
        c->callFailure = rc;
        c->sendUsed = 0;
        result = rc;
      } else {
        // The module's side of the stream may now end inside a frame.
        c->status = TRP_E_PARTLY_SENT;
        c->flushFailed = 1;
        c->callFailure = TRP_E_CHECK_NODES;
        // A lost connection takes precedence in the result: it overwrites this code above, while
        // this code never replaces an earlier one.
        if (result == 0) result = TRP_E_CHECK_NODES;
      }
    }
    if (waiting.empty()) return result;
    int error = 0;
    const int n = platform::pollSockets(waiting.data(), waiting.size(), deadline.remainingMs(), &error);
    // A poll that returns 0 before the deadline only leads to another round. On a real failure
    // every connection still waiting is marked, and the wait's status is returned in place of any
    // result gathered so far; the connections that failed earlier keep their own status.
    if (n < 0 || (n == 0 && deadline.passed())) {
      const int failure = n < 0 ? mapped(error) : TRP_E_TIMEOUT;
      for (TrpConnection* c : waitingConnections) {
        c->flushFailed = 1;
        c->callFailure = failure;
      }
      return failure;
    }
  }
}

int flushPending(TrpClient* client, const Deadline& deadline) {
  if (client->pendingSend == 0) return 0;
  // Cleared before the flush, so a failed flush is not repeated by the next receive; the next
  // command sets it again.
  client->pendingSend = 0;
  return flushAll(client, deadline);
}

namespace {

int connectOne(TrpConnection* connection) {
  // The upper bound protects the narrowing to 16 bits below, where 65536 would become port 0.
  if (connection->port <= 0 || connection->port > 65535) return TRP_E_BAD_ADDRESS;
  uint32_t address = 0;
  if (!platform::resolveIPv4(connection->host, &address)) return TRP_E_BAD_ADDRESS;
  int error = 0;
  const platform::SocketHandle s = platform::openTcpSocket(&error);
  if (s == platform::kInvalidSocket) return mapped(error);
  error = platform::setNoDelay(s);
  if (error == 0) error = platform::bindAnyLocal(s);
  // Has to come before startConnect: the connect then returns at once with kWouldBlock, and
  // connectEach can wait for many sockets under one deadline.
  if (error == 0) error = platform::setNonBlocking(s);
  if (error == 0) error = platform::startConnect(s, address, static_cast<uint16_t>(connection->port));
  if (error != 0 && error != platform::wsa::kWouldBlock) {
    platform::closeSocket(s);
    return mapped(error);
  }
  // Stored only once the connect has succeeded or is under way. After an earlier failure the field
  // still holds kInvalidSocket, so connectAll picks the connection up again.
  connection->socket = s;
  return mapped(error);
}

// Connects the given connections together within the deadline; their
// status becomes the connect result. The number connected, or a negative
// status when the wait itself failed.
int connectEach(const std::vector<TrpConnection*>& connections, const Deadline& deadline) {
  int connected = 0;
  std::vector<TrpConnection*> pending;
  for (TrpConnection* c : connections) {
    c->status = connectOne(c);
    if (c->status == 0) {
      letReceivesWait(c);
      ++connected;
    }
    if (c->status == TRP_E_WOULD_BLOCK) pending.push_back(c);
  }
  // Resetting the handle along with the close keeps a closed socket from being used and lets a
  // later connect start over.
  auto fail = [](TrpConnection* c, int status) {
    c->status = status;
    platform::closeSocket(c->socket);
    c->socket = platform::kInvalidSocket;
  };
  while (!pending.empty()) {
    std::vector<platform::PollEntry> entries;
    for (TrpConnection* c : pending) entries.push_back({c->socket, platform::kPollWrite, 0});
    int error = 0;
    const int n = platform::pollSockets(entries.data(), entries.size(), deadline.remainingMs(), &error);
    // Only the pending connections are closed; those already connected stay open, although the
    // caller gets a negative status instead of their number.
    if (n < 0) {
      for (TrpConnection* c : pending) fail(c, mapped(error));
      return mapped(error);
    }
    std::vector<TrpConnection*> still;
    for (size_t i = 0; i < pending.size(); ++i) {
      TrpConnection* c = pending[i];
      if (entries[i].got == 0) {
        still.push_back(c);
        continue;
      }
      // A socket is also reported when its connect failed, so the event alone proves nothing; the
      // socket's pending error tells which it was.
      const int status = mapped(platform::pendingError(c->socket));
      if (status == 0) {
        c->status = 0;
        letReceivesWait(c);
        ++connected;
      } else {
        fail(c, status);
      }
    }
    pending.swap(still);
    // Tested after the poll, so even a deadline that has already passed allows one look at the
    // sockets.
    if (!pending.empty() && deadline.passed()) {
      // No connect waits for ever: what has not connected by now has failed.
      for (TrpConnection* c : pending) fail(c, TRP_E_CONNECT_TIMEOUT);
      pending.clear();
    }
  }
  return connected;
}

}  // namespace

int connectAll(TrpClient* client, const Deadline& deadline) {
  std::vector<TrpConnection*> unconnected;
  for (TrpConnection* c = client->connections; c != nullptr; c = c->next) {
    if (c->socket == platform::kInvalidSocket) unconnected.push_back(c);
  }
  return connectEach(unconnected, deadline);
}

int connectOneWithin(TrpConnection* connection, const Deadline& deadline) {
  const int rc = connectEach({connection}, deadline);
  // A count of 0 is not an error from connectEach, so the reason for a failed connect is taken
  // from the connection's status.
  return rc < 0 ? rc : connection->status;
}

}  // namespace trp_detail

// Several numbers share one status, and the grouping steers the code above: flushAll discards the
// queued bytes only for TRP_E_CONNECTION_LOST, and TRP_E_WOULD_BLOCK means wait and retry in both
// sending and connecting. Moving a case to another status changes that behaviour.
int32_t trp_socket_error(int wsaError) {
  namespace w = platform::wsa;
  switch (wsaError) {
    case 0: return 0;
    case w::kNotEnoughMemory:
    case w::kTooManyOpen:
    case w::kNoBuffers: return TRP_E_NO_RESOURCES;
    case w::kAccess: return TRP_E_PERMISSION;
    case w::kFault: return TRP_E_BAD_BUFFER;
    case w::kInvalid: return TRP_E_INVALID_CALL;
    case w::kWouldBlock: return TRP_E_WOULD_BLOCK;
    case w::kAlready: return TRP_E_IN_PROGRESS;
    case w::kNotSocket:
    case w::kNotConnected:
    case w::kShutdown: return TRP_E_BAD_SOCKET;
    case w::kProtocolNotSupported:
    case w::kAddressFamilyNotSupported: return TRP_E_TCP_UNSUPPORTED;
    case w::kAddressInUse: return TRP_E_ADDRESS_IN_USE;
    case w::kAddressNotAvailable: return TRP_E_ADDRESS_UNAVAILABLE;
    case w::kNetworkDown: return TRP_E_NETWORK_DOWN;
    case w::kNetworkUnreachable: return TRP_E_NETWORK_UNREACHABLE;
    case w::kNetworkReset:
    case w::kConnectionAborted:
    case w::kConnectionReset: return TRP_E_CONNECTION_LOST;
    case w::kIsConnected: return TRP_E_ALREADY_CONNECTED;
    case w::kTimedOut: return TRP_E_CONNECT_TIMEOUT;
    case w::kConnectionRefused: return TRP_E_REFUSED;
    case w::kHostUnreachable: return TRP_E_HOST_UNREACHABLE;
    case w::kNotInitialised: return TRP_E_NOT_INITIALISED;
    default: return TRP_E_NETWORK_UNKNOWN;
  }
}
