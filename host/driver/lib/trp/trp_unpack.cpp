// Receiving: reply headers are read and matched, payload frames unpacked into
// the caller's variables. Every call leaves the stream in step: whatever
// part of a reply it does not hand out (a surplus, a failed payload, a reply
// nobody asked for) is read and dropped, within the client's time-out.
#include <cstdarg>

#include "trp/trp_internal.h"

using namespace trp_detail;

namespace {

struct Frame {
  uint8_t slot = 0;
  int32_t length = 0;
  int32_t position = 0;  // framesReceived once this header was accepted
  TrpIndexEntry* entry = nullptr;
};

struct ReplyHeader {
  uint16_t marker = 0;
  uint16_t flags = 0;
  uint32_t command = 0;
};

// Marks bytes of the current frame as read.
void consume(TrpClient* client, TrpConnection* connection, int32_t n) {
  connection->recvPos += n;
  connection->recvBuffered -= n;
  connection->frameBytesLeft -= n;
  if (connection->recvBuffered == 0) {
    connection->recvPos = 0;
    if (connection->frameBytesLeft == 0) client->currentIndex = -1;
  }
}

int readFrameHeader(TrpClient* client, TrpConnection* connection, Frame* frame, const Deadline& deadline) {
  if (connection->frameBytesLeft > 0) return TRP_E_FRAME_IN_PROGRESS;
  int rc = fillReceiveBuffer(connection, kFrameHeaderSize, deadline);
  if (rc < 0) return (rc == TRP_E_TIMEOUT && connection->status != 0) ? connection->status : rc;
  const uint8_t* bytes = connection->recvBuffer + connection->recvPos;
  const uint8_t mark = bytes[0];
  frame->slot = bytes[1];
  frame->length = readBE16(bytes + 2);
  connection->recvPos += kFrameHeaderSize;
  connection->recvBuffered -= kFrameHeaderSize;
  if (connection->recvBuffered == 0) connection->recvPos = 0;
  connection->payloadPending = 0;
  if (mark != TRP_FRAME_MARK || (frame->length & 0x8000) != 0) return TRP_E_BAD_FRAME;
  frame->entry = entryOfSlot(connection, frame->slot);
  client->currentIndex = frame->entry != nullptr ? frame->entry->index : -1;
  frame->position = ++connection->framesReceived;
  connection->frameBytesLeft = frame->length;
  if (frame->length == 0 && connection->recvBuffered == 0) client->currentIndex = -1;
  return 0;
}

// Drops the unread rest of the current frame. Status of the last receive,
// 0 when the frame is done.
int skipFrame(TrpClient* client, TrpConnection* connection, const Deadline& deadline) {
  connection->status = 0;
  while (connection->frameBytesLeft > 0) {
    if (connection->recvBuffered == 0) {
      const int rc = fillReceiveBuffer(connection, 1, deadline);
      if (rc < 0) return rc;
    }
    const int32_t n = connection->frameBytesLeft < connection->recvBuffered ? connection->frameBytesLeft
                                                                            : connection->recvBuffered;
    consume(client, connection, n);
  }
  return 0;
}

// Drops the payload frame that the last header announced, if any.
int skipAnnouncedPayload(TrpClient* client, TrpConnection* connection, const Deadline& deadline) {
  if (connection->payloadPending == 0) return 0;
  Frame payload;
  const int rc = readFrameHeader(client, connection, &payload, deadline);
  if (rc < 0) return rc;
  return skipFrame(client, connection, deadline);
}

// Brings a connection back to a frame boundary after an earlier call that
// ended inside a reply.
int resync(TrpClient* client, TrpConnection* connection, const Deadline& deadline) {
  int rc = connection->frameBytesLeft > 0 ? skipFrame(client, connection, deadline) : 0;
  if (rc == 0) rc = skipAnnouncedPayload(client, connection, deadline);
  return rc;
}

// Makes n bytes of the current frame available in the buffer.
int needBytes(TrpConnection* connection, int32_t n, const Deadline& deadline) {
  if (connection->frameBytesLeft < n) return TRP_E_BAD_RESPONSE;
  return connection->recvBuffered >= n ? 0 : fillReceiveBuffer(connection, n, deadline);
}

int readReplyHeader(TrpClient* client, TrpConnection* connection, const Frame& frame, ReplyHeader* header,
                    const Deadline& deadline) {
  if (frame.length != kCommandHeaderSize) {
    skipFrame(client, connection, deadline);
    return TRP_E_BAD_RESPONSE;
  }
  const int rc = needBytes(connection, kCommandHeaderSize, deadline);
  if (rc < 0) return rc;
  const uint8_t* bytes = connection->recvBuffer + connection->recvPos;
  header->marker = readBE16(bytes);
  header->flags = readBE16(bytes + 2);
  header->command = readBE32(bytes + 4);
  consume(client, connection, kCommandHeaderSize);
  return 0;
}

int readArray(TrpClient* client, TrpConnection* connection, const TrpFormatItem& item, int32_t* countVar,
              void** bufferVar, const Deadline& deadline) {
  const int32_t capacity = *countVar;
  int rc = needBytes(connection, 4, deadline);
  if (rc < 0) return rc;
  int32_t count;
  fromWire(&count, connection->recvBuffer + connection->recvPos, 4, false);
  consume(client, connection, 4);
  *countVar = count;
  if (capacity > 0 && count > capacity) return TRP_E_ARRAY_TOO_LONG;
  if (count < 0) return TRP_E_BAD_FRAME;
  const int64_t bytes = int64_t{count} * item.width;
  if (bytes > connection->frameBytesLeft) return TRP_E_BAD_FRAME;
  if (count == 0) return 0;

  auto* out = static_cast<uint8_t*>(*bufferVar);
  if (out == nullptr) {
    // One byte more for text: a received text always ends in a NUL.
    out = static_cast<uint8_t*>(platform::heapAlloc(static_cast<size_t>(bytes) + (item.width == 1 ? 1 : 0)));
    if (out == nullptr) return TRP_E_NO_MEMORY;
    if (item.width == 1) out[bytes] = 0;
    *bufferVar = out;
  } else if (capacity <= 0) {
    // A caller's buffer of unknown size is never written.
    return TRP_E_BAD_BUFFER;
  }

  if (item.width == 1) {
    for (int32_t done = 0; done < count;) {
      if (connection->recvBuffered == 0 && (rc = fillReceiveBuffer(connection, 1, deadline)) < 0) return rc;
      const int32_t left = count - done;
      const int32_t n = left < connection->recvBuffered ? left : connection->recvBuffered;
      std::memcpy(out + done, connection->recvBuffer + connection->recvPos, static_cast<size_t>(n));
      consume(client, connection, n);
      done += n;
    }
    return 0;
  }
  for (int32_t i = 0; i < count; ++i) {
    if ((rc = needBytes(connection, item.width, deadline)) < 0) return rc;
    fromWire(out + int64_t{i} * item.width, connection->recvBuffer + connection->recvPos, item.width, item.words);
    consume(client, connection, item.width);
  }
  return 0;
}

// Unpacks the items of a format without fault from the current payload
// frame: the number of items read, or a negative status. A frame that ends
// between two items (a status alone where a value should follow) gives the
// count of the items it holds, so the caller sees the shortfall; the items
// after it keep their values. A frame that ends inside an item, or holds no
// byte at all (not even the status every reply begins with), is malformed.
int unpackItems(TrpClient* client, TrpConnection* connection, const TrpFormat& format, Args& args,
                const Deadline& deadline) {
  int items = 0;
  for (int k = 0; k < format.itemCount; ++k) {
    const TrpFormatItem& item = format.items[k];
    if (connection->frameBytesLeft == 0) return items > 0 ? items : TRP_E_BAD_RESPONSE;
    if (!item.array) {
      void* value = args.next();
      if (value == nullptr) return TRP_E_BAD_BUFFER;
      const int rc = needBytes(connection, item.width, deadline);
      if (rc < 0) return rc;
      fromWire(value, connection->recvBuffer + connection->recvPos, item.width, item.words);
      consume(client, connection, item.width);
      items += 1;
      continue;
    }
    auto* countVar = static_cast<int32_t*>(args.next());
    auto* bufferVar = static_cast<void**>(args.next());
    if (countVar == nullptr || bufferVar == nullptr) return TRP_E_BAD_BUFFER;
    const int rc = readArray(client, connection, item, countVar, bufferVar, deadline);
    if (rc < 0) return rc;
    items += 2;
  }
  return items;
}

int readPayload(TrpClient* client, TrpConnection* connection, const Frame& header, const ReplyHeader& reply,
                const TrpFormat& format, Args& args, const Deadline& deadline) {
  const int formatItems = format.result();
  if ((reply.flags & TRP_FLAG_PAYLOAD_FOLLOWS) == 0) {
    // An acknowledgement without values: the outputs stay as they are.
    return formatItems < 0 ? formatItems : 0;
  }
  Frame payload;
  int rc = readFrameHeader(client, connection, &payload, deadline);
  if (rc < 0) return rc;
  if (formatItems < 0) {
    rc = formatItems;
  } else if (payload.slot != header.slot) {
    rc = TRP_E_BAD_RESPONSE;
  } else {
    rc = unpackItems(client, connection, format, args, deadline);
  }
  // The surplus of a longer payload, or the rest after a failure.
  skipFrame(client, connection, deadline);
  return rc;
}

int chooseConnection(TrpClient* client, int wanted, TrpConnection** chosen, const Deadline& deadline) {
  if (client->connections == nullptr) return TRP_E_NOTHING_TO_DO;
  TrpIndexEntry* entry = wanted >= 0 ? entryOf(client, wanted) : nullptr;
  TrpConnection* connection = entry != nullptr ? entry->connection : nullptr;
  // What is queued goes out first, whichever index the receive names.
  const int rc = flushPending(client, deadline);
  // A socket that failed to send reports to its own receives; the others
  // read on.
  if (rc < 0 && (connection == nullptr || connection->flushFailed != 0)) return rc;
  if (wanted >= 0 && entry == nullptr) return TRP_E_BAD_INDEX;
  if (connection != nullptr) {
    *chosen = connection;
    return useConnection(client, connection);
  }
  TrpIndexEntry* current = entryOf(client, client->currentIndex);
  connection = current != nullptr && !brokenInCall(client, current->connection) ? current->connection
                                                                                 : waitReadable(client, deadline);
  if (connection == nullptr) return TRP_E_TIMEOUT;
  *chosen = connection;
  return 0;
}

// The receive itself; *used names the connection it read on, if any.
int receiveReply(TrpClient* client, int* index, uint32_t expected, const TrpFormat& format, Args& args,
                 TrpConnection** used) {
  const Deadline deadline = clientDeadline(client);
  const int wanted = *index;
  for (bool first = true;; first = false) {
    // Unexpected replies may keep coming: the time-out bounds the whole call.
    if (!first && deadline.passed()) return TRP_E_TIMEOUT;
    TrpConnection* connection = nullptr;
    int rc = chooseConnection(client, wanted, &connection, deadline);
    *used = connection;
    if (rc < 0) return rc;
    if ((rc = resync(client, connection, deadline)) < 0) return rc;
    Frame frame;
    if ((rc = readFrameHeader(client, connection, &frame, deadline)) < 0) return rc;
    if (frame.entry != nullptr) *index = frame.entry->index;
    ReplyHeader reply;
    if ((rc = readReplyHeader(client, connection, frame, &reply, deadline)) < 0) return rc;
    if ((reply.flags & TRP_FLAG_PAYLOAD_FOLLOWS) != 0) connection->payloadPending = 1;

    if (frame.entry == nullptr) {
      // No index of this socket uses the slot byte.
      skipAnnouncedPayload(client, connection, deadline);
      return TRP_E_BAD_INDEX;
    }
    if (reply.marker != trpMarker(frame.position)) {
      skipAnnouncedPayload(client, connection, deadline);
      return TRP_E_BAD_RESPONSE;
    }
    if (reply.command == expected && (wanted < 0 || wanted == frame.entry->index)) {
      return readPayload(client, connection, frame, reply, format, args, deadline);
    }
    skipAnnouncedPayload(client, connection, deadline);
    if ((client->flags & TRP_FLAG_SKIP_UNEXPECTED) == 0) return TRP_E_UNEXPECTED;
  }
}

// The receive with the format read once.
int receive(TrpClient* client, int* index, uint32_t expected, const TrpFormat& format, Args args) {
  if (client == nullptr) return TRP_E_BAD_CLIENT;
  if ((client->flags & TRP_FLAG_SIMULATE) != 0) return 0;
  if (index == nullptr) return TRP_E_BAD_INDEX;
  TrpConnection* used = nullptr;
  const int rc = receiveReply(client, index, expected, format, args, &used);
  if (used != nullptr) noteReceiveEnd(used, rc);
  return rc;
}

}  // namespace

int trp_receive_parsed(TrpClient* client, int* index, uint32_t expected, const TrpFormat* format,
                       void* const* args, int argCount) {
  return receive(client, index, expected, format != nullptr ? *format : kNoItems, Args(args, argCount));
}

int trp_receive_reply_argv(TrpClient* client, int* index, uint32_t expected, const char* format,
                           void* const* args, int argCount) {
  const TrpParsedFormat<> parsed(format);
  return receive(client, index, expected, parsed.format(), Args(args, argCount));
}

int trp_receive_reply(TrpClient* client, int* index, uint32_t expected, const char* format, ...) {
  const TrpParsedFormat<> parsed(format);
  va_list items;
  va_start(items, format);
  const int rc = receive(client, index, expected, parsed.format(), Args(&items));
  va_end(items);
  return rc;
}
