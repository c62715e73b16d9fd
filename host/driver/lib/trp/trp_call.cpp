// Calls of the TRP client: within one call a socket broken by a failed wait
// or a frame left unread fails its later sends and receives at once with the
// code that broke it; the end of the call closes it, and it connects again,
// from fresh frame counters, at its next use.
#include "trp/trp_internal.h"

using namespace trp_detail;

namespace {

// Results after which the stream is still in step: a whole reply was read
// (or skipped) and refused, or the caller's arguments were refused.
bool leavesTheStreamInStep(int rc) {
  switch (rc) {
    case TRP_E_BAD_RESPONSE:
    case TRP_E_UNEXPECTED:
    case TRP_E_BAD_INDEX:
    case TRP_E_ARRAY_TOO_LONG:
    case TRP_E_BAD_FORMAT:
    case TRP_E_BAD_SIZE:
    case TRP_E_BAD_BUFFER:
    case TRP_E_NO_MEMORY:
    case TRP_E_NOTHING_TO_DO: return true;
    default: return false;
  }
}

bool needsReset(const TrpConnection* c) {
  return c->callFailure != 0 || c->frameBytesLeft > 0 || c->payloadPending != 0;
}

// Closes a broken socket and forgets everything it carried: queued frames,
// buffered bytes, the frame in progress and both frame counters. The next
// use connects again.
void resetConnection(TrpClient* client, TrpConnection* c) {
  const TrpIndexEntry* current = entryOf(client, client->currentIndex);
  if (current != nullptr && current->connection == c) client->currentIndex = -1;
  platform::closeSocket(c->socket);
  c->socket = platform::kInvalidSocket;
  c->sendUsed = 0;
  c->recvPos = 0;
  c->recvBuffered = 0;
  c->framesSent = 0;
  c->framesReceived = -1;
  c->frameBytesLeft = 0;
  c->payloadPending = 0;
  c->flushFailed = 0;
  c->readTurns = 0;
  c->status = 0;
  c->callFailure = 0;
  c->reconnect = 1;
  c->receiveWaits = 0;
}

void resetBroken(TrpClient* client) {
  for (TrpConnection* c = client->connections; c != nullptr; c = c->next) {
    if (needsReset(c)) resetConnection(client, c);
  }
}

}  // namespace

namespace trp_detail {

int useConnection(TrpClient* client, TrpConnection* connection) {
  if (brokenInCall(client, connection)) return connection->callFailure;
  if (connection->reconnect == 0) return 0;
  const int rc = connectOneWithin(connection, clientDeadline(client));
  if (rc == 0) {
    connection->reconnect = 0;
    return 0;
  }
  connection->callFailure = rc;
  return rc;
}

void noteReceiveEnd(TrpConnection* connection, int rc) {
  if (rc >= 0) return;
  const bool inFrame = connection->frameBytesLeft > 0 || connection->payloadPending != 0;
  if ((inFrame || !leavesTheStreamInStep(rc)) && connection->callFailure == 0) connection->callFailure = rc;
}

}  // namespace trp_detail

int trp_begin_call(TrpClient* client) {
  if (client == nullptr) return TRP_E_BAD_CLIENT;
  if (client->callDepth++ == 0) resetBroken(client);
  return 0;
}

int trp_end_call(TrpClient* client) {
  if (client == nullptr) return TRP_E_BAD_CLIENT;
  if (client->callDepth > 0 && --client->callDepth == 0) resetBroken(client);
  return 0;
}
