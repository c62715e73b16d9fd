// Sending: commands are packed into the connection's send buffer as a header
// frame and a payload frame; they go out with the next receive or when the
// buffer fills.
#include <cstdarg>

#include "trp/trp_internal.h"

using namespace trp_detail;

namespace {

struct PayloadSize {
  int items = 0;
  int64_t bytes = 0;
};

// The size pass: checks every pointer and sums the payload bytes, before
// anything is written. The format's fault, if any, counts after its items.
int sizePayload(const TrpFormat& format, Args& args, PayloadSize* size) {
  for (int k = 0; k < format.itemCount; ++k) {
    const TrpFormatItem& item = format.items[k];
    if (!item.array) {
      if (args.next() == nullptr) return TRP_E_BAD_BUFFER;
      size->bytes += item.width;
      size->items += 1;
      continue;
    }
    const auto* count = static_cast<const int32_t*>(args.next());
    const auto* buffer = static_cast<void* const*>(args.next());
    if (count == nullptr || buffer == nullptr) return TRP_E_BAD_BUFFER;
    if (*count < 0) return TRP_E_BAD_SIZE;
    if (*buffer == nullptr) return TRP_E_BAD_BUFFER;
    size->bytes += 4 + int64_t{*count} * item.width;
    size->items += 2;
  }
  return format.fault;
}

// Appends bytes to the connection's send buffer, flushing the client's
// sockets whenever the buffer is full.
int putBytes(TrpClient* client, TrpConnection* connection, const void* data, int64_t size,
             const Deadline& deadline) {
  const auto* src = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (connection->sendUsed >= connection->sendCapacity) {
      client->pendingSend = 0;
      const int rc = flushAll(client, deadline);
      if (rc < 0 && connection->flushFailed != 0) return rc;
      if (connection->sendUsed >= connection->sendCapacity) return TRP_E_INTERNAL;
    }
    const int64_t room = connection->sendCapacity - connection->sendUsed;
    const int64_t n = size < room ? size : room;
    std::memcpy(connection->sendBuffer + connection->sendUsed, src, static_cast<size_t>(n));
    connection->sendUsed += static_cast<int32_t>(n);
    src += n;
    size -= n;
  }
  return 0;
}

int putFrameHeader(TrpClient* client, TrpConnection* connection, uint8_t slot, int32_t length,
                   const Deadline& deadline) {
  uint8_t header[kFrameHeaderSize] = {TRP_FRAME_MARK, slot, 0, 0};
  writeBE16(header + 2, static_cast<uint16_t>(length));
  ++connection->framesSent;
  return putBytes(client, connection, header, kFrameHeaderSize, deadline);
}

// The put pass over a format that sizePayload accepted, with the pointers
// it checked.
int putItems(TrpClient* client, TrpConnection* connection, const TrpFormat& format, Args& args,
             const Deadline& deadline) {
  uint8_t wire[8];
  for (int k = 0; k < format.itemCount; ++k) {
    const TrpFormatItem& item = format.items[k];
    if (!item.array) {
      const void* value = args.next();
      if (value == nullptr) return TRP_E_BAD_BUFFER;
      toWire(wire, value, item.width, item.words);
      const int rc = putBytes(client, connection, wire, item.width, deadline);
      if (rc < 0) return rc;
      continue;
    }
    const auto* countVar = static_cast<const int32_t*>(args.next());
    const auto* bufferVar = static_cast<void* const*>(args.next());
    if (countVar == nullptr || bufferVar == nullptr || *bufferVar == nullptr) return TRP_E_BAD_BUFFER;
    const int32_t count = *countVar;
    const auto* values = static_cast<const uint8_t*>(*bufferVar);
    writeBE32(wire, static_cast<uint32_t>(count));
    int rc = putBytes(client, connection, wire, 4, deadline);
    if (rc < 0) return rc;
    if (item.width == 1) {
      rc = putBytes(client, connection, values, count, deadline);
      if (rc < 0) return rc;
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      toWire(wire, values + int64_t{i} * item.width, item.width, item.words);
      rc = putBytes(client, connection, wire, item.width, deadline);
      if (rc < 0) return rc;
    }
  }
  return 0;
}

// A command with the format read once: the size pass and the put pass take
// the pointers from cursors of their own.
int sendCommand(TrpClient* client, int index, uint32_t command, const TrpFormat& format, Args sizing,
                Args packing) {
  if (client == nullptr) return TRP_E_BAD_CLIENT;
  if ((client->flags & TRP_FLAG_SIMULATE) != 0) return 0;
  TrpIndexEntry* entry = entryOf(client, index);
  if (entry == nullptr || entry->connection == nullptr) return TRP_E_BAD_INDEX;

  PayloadSize payload;
  int rc = sizePayload(format, sizing, &payload);
  if (rc < 0) return rc;
  if (payload.bytes > TRP_MAX_FRAME_DATA) return TRP_E_BAD_SIZE;

  TrpConnection* connection = entry->connection;
  if ((rc = useConnection(client, connection)) < 0) return rc;
  const Deadline deadline = clientDeadline(client);
  // A command that fits the buffer is queued whole: flush first when the
  // buffer lacks the room.
  const int64_t commandBytes = 2 * kFrameHeaderSize + kCommandHeaderSize + payload.bytes;
  if (commandBytes <= connection->sendCapacity &&
      connection->sendUsed + commandBytes > connection->sendCapacity) {
    client->pendingSend = 0;
    rc = flushAll(client, deadline);
    if (rc < 0 && connection->flushFailed != 0) return rc;
  }

  uint8_t header[kCommandHeaderSize];
  writeBE16(header, trpMarker(connection->framesSent));
  writeBE16(header + 2, TRP_FLAG_PAYLOAD_FOLLOWS);
  writeBE32(header + 4, command);
  rc = putFrameHeader(client, connection, entry->slot, kCommandHeaderSize, deadline);
  if (rc == 0) rc = putBytes(client, connection, header, kCommandHeaderSize, deadline);
  if (rc == 0) rc = putFrameHeader(client, connection, entry->slot, static_cast<int32_t>(payload.bytes), deadline);
  if (rc == 0) rc = putItems(client, connection, format, packing, deadline);
  client->pendingSend = 1;
  return rc < 0 ? rc : payload.items;
}

}  // namespace

int trp_send_parsed(TrpClient* client, int index, uint32_t command, const TrpFormat* format, void* const* args,
                    int argCount) {
  const TrpFormat& items = format != nullptr ? *format : kNoItems;
  return sendCommand(client, index, command, items, Args(args, argCount), Args(args, argCount));
}

int trp_send_command_argv(TrpClient* client, int index, uint32_t command, const char* format,
                          void* const* args, int argCount) {
  const TrpParsedFormat<> parsed(format);
  return sendCommand(client, index, command, parsed.format(), Args(args, argCount), Args(args, argCount));
}

int trp_send_command(TrpClient* client, int index, uint32_t command, const char* format, ...) {
  const TrpParsedFormat<> parsed(format);
  va_list sizing;
  va_start(sizing, format);
  va_list packing;
  va_copy(packing, sizing);
  const int rc = sendCommand(client, index, command, parsed.format(), Args(&sizing), Args(&packing));
  va_end(packing);
  va_end(sizing);
  return rc;
}
