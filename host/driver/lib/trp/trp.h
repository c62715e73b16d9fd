#pragma once
// TRP: the binary command protocol of the modules, over TCP (port 7117).
//
// A client is a numbered set of connection indices, one per line given to
// trp_open; indices to the same host and port share one socket and tell
// their frames apart by the slot byte. A command is a header frame (sequence
// marker, flags, command code) and a payload frame packed by a format such as
// "%4 %8"; the reply carries the complement of the command code. Every
// function returns an int status (a count or 0 on success, a negative
// TRP_E_* code on failure) and none throws. A client must not be used by two
// threads at the same time.
//
// Format language: items separated by spaces. "%n" is one value of n bytes
// (1, 2, 4 or 8), big-endian on the wire; "%84" sends an 8-byte value as two
// 32-bit words, the first four bytes in memory first. "%an" is an array: a
// 32-bit count, then count values of n bytes; it takes two arguments, a
// pointer to the int32 count and a pointer to the buffer pointer. Every
// argument is a pointer. On a receive the count variable holds the capacity
// of the caller's buffer (or 0 with a null buffer pointer: the library then
// allocates the array, which the caller frees with trp_free; a 1-byte array
// so allocated carries a terminating NUL after its counted bytes). A call
// reads its format once, into the items of trp/trp_format.h; callers that
// know their formats in advance read them once for good and pass the items
// to trp_send_parsed and trp_receive_parsed.
#include <cstdint>

#include "trp/trp_format.h"
#include "trp/trp_status.h"
#include "platform/heap.h"
#include "platform/socket.h"

inline constexpr int TRP_DEFAULT_PORT = 7117;
inline constexpr int TRP_BUFFER_SIZE = 4096;
inline constexpr int TRP_LINE_SIZE = 128;
inline constexpr int32_t TRP_MAX_FRAME_DATA = 0x7FFF;
inline constexpr uint8_t TRP_FRAME_MARK = 0xB6;
inline constexpr uint16_t TRP_FLAG_PAYLOAD_FOLLOWS = 0x0001;  // header flags bit 0

// Mixed into every sequence marker, in both directions: marks a frame as one
// of this protocol's own. Modules use the same value.
inline constexpr uint16_t TRP_MARKER_CONSTANT = 0x5A3C;

// The sequence marker of a header frame at the given zero-based frame
// position on its socket (frames sent before it by the sender, or the
// receiver's count of frames received before it).
inline constexpr uint16_t trpMarker(int32_t framePosition) {
  return static_cast<uint16_t>(static_cast<uint16_t>(framePosition & 0xFFFF) ^ TRP_MARKER_CONSTANT);
}

// Client flags.
inline constexpr int32_t TRP_FLAG_NO_LINES = 0x01;          // trp_open reads no line
inline constexpr int32_t TRP_FLAG_NO_SHARING = 0x02;        // one socket per line
inline constexpr int32_t TRP_FLAG_SIMULATE = 0x10;          // send and receive do nothing
inline constexpr int32_t TRP_FLAG_SKIP_UNEXPECTED = 0x20;   // receive skips replies it did not ask for

struct TrpConnection;
struct TrpIndexEntry;

// Slot byte to index entry, one per connection.
struct TrpSlotTable {
  TrpIndexEntry** cells = nullptr;
  int32_t size = 0;  // highest slot byte of the connection's entries + 1
  TrpSlotTable* next = nullptr;
};

// One TCP socket to one host and port.
struct TrpConnection {
  char host[TRP_LINE_SIZE] = {};
  int32_t port = 0;
  platform::SocketHandle socket = platform::kInvalidSocket;
  uint8_t sendBuffer[TRP_BUFFER_SIZE] = {};
  int32_t sendUsed = 0;
  int32_t sendCapacity = TRP_BUFFER_SIZE;
  uint8_t recvBuffer[TRP_BUFFER_SIZE] = {};
  int32_t recvPos = 0;
  int32_t recvBuffered = 0;
  int32_t recvCapacity = TRP_BUFFER_SIZE;
  int32_t framesSent = 0;       // frames begun on the socket
  int32_t framesReceived = -1;  // position of the last accepted frame header
  int32_t readTurns = 0;
  int32_t frameBytesLeft = 0;   // unread data bytes of the frame being read
  int32_t status = 0;           // connect result, later the last send result
  TrpSlotTable* slotTable = nullptr;
  // Links and reader state.
  TrpConnection* next = nullptr;
  int32_t payloadPending = 0;  // a header announced a payload frame not yet read
  int32_t flushFailed = 0;     // the current flush gave up on this socket
  int32_t callFailure = 0;     // the code that broke the socket (a failed wait, a frame left unread)
  int32_t reconnect = 0;       // closed by the end of a call: connects again at its next use
  int32_t receiveWaits = 0;    // the socket's receives wait, a slice at a time (trp_detail::kReceiveSliceMs)
};

// One connection index.
struct TrpIndexEntry {
  TrpConnection* connection = nullptr;
  uint8_t slot = 0;
  int32_t index = 0;
  TrpIndexEntry* next = nullptr;
};

struct TrpClient {
  int32_t flags = 0;
  TrpIndexEntry* entries = nullptr;        // newest first
  TrpIndexEntry** indexTable = nullptr;    // entry of each index, null when unusable
  int32_t indexCount = 0;
  int32_t pendingSend = 0;
  int32_t currentIndex = -1;
  int32_t timeoutSeconds = 25;
  int32_t timeoutNanoseconds = 0;
  TrpConnection* connections = nullptr;    // newest first
  TrpSlotTable* slotTables = nullptr;
  int32_t callDepth = 0;                   // open trp_begin_call without their trp_end_call
};

// One connection request: "host slot" or "host port slot". Made and freed by
// the caller; trp_open moves it between the caller's lists.
struct TrpLine {
  char text[TRP_LINE_SIZE] = {};
  int32_t index = 0;
  int32_t status = 0;
  TrpLine* prev = nullptr;
  TrpLine* next = nullptr;
};

struct TrpLineList {
  TrpLine* first = nullptr;
  TrpLine* last = nullptr;
};

// Opens a client from the input lines. 0, or a negative status with *client
// null. Each line ends in the ok list (status 0) or the failed list (its
// status); lines keep their order.
int trp_open(TrpClient** client, int32_t flags, TrpLineList* lines, TrpLineList* ok, TrpLineList* failed);
// Opens a client over a socket that is already connected: one index per
// given slot byte (index i for slots[i]), all on that socket, which the
// client then owns. For tools and tests.
int trp_open_socket(TrpClient** client, int32_t flags, platform::SocketHandle socket, const uint8_t* slots,
                    int slotCount);
int trp_close(TrpClient* client);
int trp_close_index(TrpClient* client, int index);
// The time trp_receive_reply waits for a reply (25 s on a new client).
void trp_set_timeout(TrpClient* client, int32_t seconds, int32_t nanoseconds);
void trp_get_timeout(const TrpClient* client, int32_t* seconds, int32_t* nanoseconds);
TrpLine* trp_first_line(TrpLineList* list);

// Line list helpers for callers.
TrpLine* trp_make_line(const char* text);  // new record (text cut at 128 bytes)
void trp_append_line(TrpLineList* list, TrpLine* line);
void trp_remove_line(TrpLineList* list, TrpLine* line);
void trp_free_lines(TrpLineList* list);  // deletes every record of the list

// Queues a command (header and payload frames) for the index. The number of
// payload items packed, or a negative status; nothing is queued on failure.
int trp_send_command(TrpClient* client, int index, uint32_t command, const char* format, ...);
// Reads the reply `expected` for *index (negative: any index); *index becomes
// the index of the last reply header read. The number of items unpacked, or
// a negative status. A reply without payload frame is an acknowledgement
// without values: 0, and the outputs keep what they held. A payload frame
// that ends between two items gives the number of items it held (fewer than
// the format has), so a caller that expects all of them sees a wrong count.
int trp_receive_reply(TrpClient* client, int* index, uint32_t expected, const char* format, ...);

// Calls: the exchanges of one operation of the caller. Between
// trp_begin_call and its trp_end_call, a socket that a failed wait (time-out,
// lost connection, broken frame) or a frame left unread has broken is not
// waited on again: every later send and receive on its indices returns the
// code that broke it, at once, so a walk over every slot of a silent host
// costs one time-out, also when all commands are queued before the first
// reply is read. The outermost trp_end_call (and trp_begin_call, for what
// broke outside any call) closes such sockets; each connects again at its
// next use, its frame counters back at their start, so no late reply of an
// earlier call is ever read in a later one. Calls nest. Outside a call a
// broken socket is used on as it is.
int trp_begin_call(TrpClient* client);
int trp_end_call(TrpClient* client);

// The same with the item pointers in an array of argCount entries.
int trp_send_command_argv(TrpClient* client, int index, uint32_t command, const char* format,
                          void* const* args, int argCount);
int trp_receive_reply_argv(TrpClient* client, int* index, uint32_t expected, const char* format,
                           void* const* args, int argCount);
// The same with a format read beforehand (trp/trp_format.h; null: no
// items), for callers that read their formats once, such as at build time.
int trp_send_parsed(TrpClient* client, int index, uint32_t command, const TrpFormat* format, void* const* args,
                    int argCount);
int trp_receive_parsed(TrpClient* client, int* index, uint32_t expected, const TrpFormat* format,
                       void* const* args, int argCount);

// Number of argument pointers a format takes (an array item takes two), up
// to its first error.
int trp_format_argument_count(const char* format);
