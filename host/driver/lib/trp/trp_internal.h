#pragma once
// Internals of the TRP library shared by its source files: the argument
// cursor, byte-order helpers and the socket operations that the frame layer
// calls. Not part of the public interface.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "trp/trp.h"
#include "platform/clock.h"

namespace trp_detail {

using platform::Deadline;

inline constexpr int kFrameHeaderSize = 4;    // mark, slot, 15-bit length
inline constexpr int kCommandHeaderSize = 8;  // data of a header frame

// The item pointers of one call: from an array of listSize entries, or from
// the variable arguments of trp_send_command or trp_receive_reply, one
// va_arg per pointer the format takes (a walk takes each pointer once; a
// second walk needs a cursor of its own, over a va_copy).
class Args {
 public:
  Args(void* const* list, int listSize) : items(list), count(listSize) {}
  explicit Args(va_list* variadic) : arguments(variadic) {}
  // The next pointer, null when the list is used up or the pointer is null.
  void* next() {
    if (arguments != nullptr) return va_arg(*arguments, void*);
    return (items != nullptr && used < count) ? items[used++] : nullptr;
  }

 private:
  void* const* items = nullptr;
  int count = 0;
  int used = 0;
  va_list* arguments = nullptr;
};

// An empty format, for a null one.
inline constexpr TrpFormat kNoItems{nullptr, 0, 0, 0};

// Byte order. Widths 1, 2, 4 and 8; an 8-byte value with `words` travels as
// two 32-bit words, the first four bytes in memory first.
void toWire(uint8_t* wire, const void* value, int width, bool words);
void fromWire(void* value, const uint8_t* wire, int width, bool words);

inline uint32_t readBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint16_t readBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void writeBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void writeBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline Deadline clientDeadline(const TrpClient* client) {
  return Deadline::after(client->timeoutSeconds, client->timeoutNanoseconds);
}

// The entry of an index, null when the index is outside the table or
// unusable.
TrpIndexEntry* entryOf(const TrpClient* client, int index);
// The entry that a slot byte maps to on a connection, or null.
TrpIndexEntry* entryOfSlot(const TrpConnection* connection, uint8_t slot);

// Receives wait in the receive call itself, a slice at a time, while more
// than a slice and its slack are left before the deadline (one system call
// per reply that is on its way); the rest of the time is waited for by poll,
// to the millisecond, so that no wait ends after the deadline.
inline constexpr int kReceiveSliceMs = 250;
inline constexpr int kReceiveSliceSlackMs = 50;  // a slice may end a few clock ticks late

// Lets a connected socket's receives wait (receiveWaits); where the socket
// refuses, its waits are all made by poll.
void letReceivesWait(TrpConnection* connection);

// Receives into the connection's buffer until at least `need` bytes are
// buffered (moving the buffered bytes to the front when the space behind
// them is short). Bytes already arrived are taken at once; missing ones are
// waited for until the deadline, and a deadline that has passed still
// allows one receive that does not wait. 0, TRP_E_TIMEOUT,
// TRP_E_CONNECTION_LOST or a socket status.
int fillReceiveBuffer(TrpConnection* connection, int need, const Deadline& deadline);

// A connection with buffered data, else the first one whose socket becomes
// readable before the deadline; null when none does.
TrpConnection* waitReadable(TrpClient* client, const Deadline& deadline);

// Sends the buffered frames of every connection. A connection that fails is
// marked with flushFailed and its status; the others are still flushed.
// 0, TRP_E_CONNECTION_LOST, TRP_E_CHECK_NODES or TRP_E_TIMEOUT.
int flushAll(TrpClient* client, const Deadline& deadline);
// flushAll when sends are pending (pendingSend), which it clears.
int flushPending(TrpClient* client, const Deadline& deadline);

// Connects every connection of the client that has no socket yet; their
// status becomes the connect result. The number of connections connected,
// or a negative status when the wait itself failed.
int connectAll(TrpClient* client, const Deadline& deadline);
// Connects one connection that has no socket: 0 or the connect status.
int connectOneWithin(TrpConnection* connection, const Deadline& deadline);

// Calls (trp_begin_call). Readies a connection for a send or receive: within
// a call the code that broke it; a socket closed by the end of a call
// connects again here. 0 or a status.
int useConnection(TrpClient* client, TrpConnection* connection);
// A receive on the connection ended with rc: a failed wait, or a frame left
// unread, breaks the socket for the rest of the call.
void noteReceiveEnd(TrpConnection* connection, int rc);
inline bool brokenInCall(const TrpClient* client, const TrpConnection* connection) {
  return client->callDepth > 0 && connection->callFailure != 0;
}

}  // namespace trp_detail
