#pragma once
// Internals of the TRP library shared by its source files: the format
// reader, the argument cursor, byte-order helpers and the socket operations
// that the frame layer calls. Not part of the public interface.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "comm/trp.h"
#include "platform/clock.h"

namespace trp_detail {

using platform::Deadline;

inline constexpr int kFrameHeaderSize = 4;    // mark, slot, 15-bit length
inline constexpr int kCommandHeaderSize = 8;  // data of a header frame

// One item of a format: "%n", "%nm" or "%an", "%anm".
struct FormatItem {
  bool array = false;
  int size = 0;
  int subSize = 0;
};

// Reads a format item by item. Only the first TRP_FORMAT_LIMIT characters
// are read; a format that ends right after '%' or "%a" ends there.
class FormatReader {
 public:
  explicit FormatReader(const char* format);
  // 1 with *item filled, 0 at the end, TRP_E_BAD_FORMAT for a malformed
  // character.
  int next(FormatItem* item);

 private:
  const char* pos;
  const char* end;
};

inline bool validItemSize(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Checks a whole format: the number of items it describes (an array counts
// as two), TRP_E_BAD_FORMAT or TRP_E_BAD_SIZE at its first fault. A null
// format describes no items.
int checkFormat(const char* format);

// Enough room for the pointers of any format (1024 characters name fewer).
inline constexpr int kMaxFormatArgs = TRP_FORMAT_LIMIT;

// Takes the pointers that a format names from a variable argument list into
// out (kMaxFormatArgs entries); returns their number.
inline int collectArgs(const char* format, va_list ap, void** out) {
  const int count = trp_format_argument_count(format);
  for (int i = 0; i < count; ++i) out[i] = va_arg(ap, void*);
  return count;
}

// The item pointers of one call.
class Args {
 public:
  Args(void* const* list, int listSize) : items(list), count(listSize) {}
  // The next pointer, null when the list is used up or the pointer is null.
  void* next() { return (items != nullptr && used < count) ? items[used++] : nullptr; }

 private:
  void* const* items;
  int count;
  int used = 0;
};

// Byte order. Sizes 1, 2, 4 and 8; size 8 with sub-size 4 travels as two
// 32-bit words, the first four bytes in memory first.
void toWire(uint8_t* wire, const void* value, int size, int subSize);
void fromWire(void* value, const uint8_t* wire, int size, int subSize);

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
