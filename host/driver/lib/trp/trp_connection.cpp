// TRP clients: opening connection indices from text lines over shared
// sockets, and closing them again.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "trp/trp_internal.h"

using namespace trp_detail;

namespace {

// The slot has no usable default: parseLine sets it before it returns true, while the port stays
// at TRP_DEFAULT_PORT when the line has only one number.
struct ParsedLine {
  char host[TRP_LINE_SIZE] = {};
  int32_t port = TRP_DEFAULT_PORT;
  int32_t slot = 0;
};

// The cast to unsigned char is needed because isspace is undefined for negative values, which a
// plain char above 0x7F can have.
const char* skipSpace(const char* p) {
  while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)) != 0) ++p;
  return p;
}

// One decimal integer as scanf's %d reads it; false when none stands here.
bool readInteger(const char** p, long long* value) {
  const char* start = skipSpace(*p);
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise be taken for an overflow of this number.
  errno = 0;
  const long long v = std::strtoll(start, &end, 10);
  // On failure *p stays where it was. parseLine ignores whatever follows its last number, so "box
  // 3 abc" is read as slot 3.
  if (end == start) return false;
  *value = errno == ERANGE ? LLONG_MAX : v;
  *p = end;
  return true;
}

// A number that does not fit becomes -1 instead of being cut to its low 32 bits, which could turn
// it into some other valid-looking port.
int32_t toInt32(long long v) { return (v < INT32_MIN || v > INT32_MAX) ? -1 : static_cast<int32_t>(v); }

// "host slot" or "host port slot", read like "%s %d %d".
bool parseLine(const char* text, ParsedLine* line) {
  const char* p = skipSpace(text);
  size_t n = 0;
  while (p[n] != '\0' && std::isspace(static_cast<unsigned char>(p[n])) == 0) ++n;
  // The limit leaves room for the terminating NUL: a host name has at most 127 characters.
  if (n == 0 || n >= sizeof line->host) return false;
  std::memcpy(line->host, p, n);
  line->host[n] = '\0';
  p += n;
  long long first = 0;
  long long second = 0;
  if (!readInteger(&p, &first)) return false;
  // What the first number means depends on whether a second follows. "box 3" gives slot 3 on the
  // default port; "box 7200 3" gives port 7200 and slot 3.
  long long slot = first;
  if (readInteger(&p, &second)) {
    line->port = toInt32(first);
    slot = second;
  }
  // The slot is read as unsigned: a negative number is out of range too.
  if (slot < 0 || slot > 255) return false;
  line->slot = static_cast<int32_t>(slot);
  return true;
}

// The line must be in this list, as that is not checked. Both links are cleared so that the line
// can go into another list.
void unlinkLine(TrpLineList* list, TrpLine* line) {
  if (line->prev != nullptr) line->prev->next = line->next; else list->first = line->next;
  if (line->next != nullptr) line->next->prev = line->prev; else list->last = line->prev;
  line->prev = line->next = nullptr;
}

// Inserts a line by its index, so that a list stays in line order.
void insertInOrder(TrpLineList* list, TrpLine* line) {
  // The search runs from the end, so trp_open, which adds lines with rising indices, finds the
  // place at once. Inserting index 2 into 0, 1, 4 steps back over 4 and stops at 1; with no
  // smaller index the line becomes the first.
  TrpLine* after = list->last;
  while (after != nullptr && after->index > line->index) after = after->prev;
  line->prev = after;
  line->next = after != nullptr ? after->next : list->first;
  if (line->next != nullptr) line->next->prev = line; else list->last = line;
  if (after != nullptr) after->next = line; else list->first = line;
}

TrpLine* lineOfIndex(TrpLineList* list, int32_t index) {
  for (TrpLine* l = list->first; l != nullptr; l = l->next) {
    if (l->index == index) return l;
  }
  return nullptr;
}

// Does nothing when the line is not in the ok list, so a line that has already failed keeps its
// first status.
void moveToFailed(TrpLineList* ok, TrpLineList* failed, int32_t index, int32_t status) {
  TrpLine* line = lineOfIndex(ok, index);
  if (line == nullptr) return;
  line->status = status;
  unlinkLine(ok, line);
  insertInOrder(failed, line);
}

// Hosts are compared as text, without resolving them: two spellings of the same machine get two
// sockets.
TrpConnection* findConnection(TrpClient* client, const ParsedLine& line) {
  for (TrpConnection* c = client->connections; c != nullptr; c = c->next) {
    if (c->port == line.port && std::strcmp(c->host, line.host) == 0) return c;
  }
  return nullptr;
}

bool connectionInUse(const TrpClient* client, const TrpConnection* connection) {
  for (const TrpIndexEntry* e = client->entries; e != nullptr; e = e->next) {
    if (e->connection == connection) return true;
  }
  return false;
}

// No entry may refer to the connection any more. Its slot table, if it has one yet, is also linked
// in the client's list and has to leave that list here, or trp_close would delete it a second
// time.
void freeConnection(TrpClient* client, TrpConnection* connection) {
  TrpSlotTable* table = connection->slotTable;
  if (table != nullptr) {
    for (TrpSlotTable** t = &client->slotTables; *t != nullptr; t = &(*t)->next) {
      if (*t == table) {
        *t = table->next;
        break;
      }
    }
    delete[] table->cells;
    delete table;
  }
  for (TrpConnection** c = &client->connections; *c != nullptr; c = &(*c)->next) {
    if (*c == connection) {
      *c = connection->next;
      break;
    }
  }
  platform::closeSocket(connection->socket);
  delete connection;
}

// Gives every connection its slot table and every entry its cell; an entry
// whose cell an entry made after it took already is dropped (its status is
// reported through `duplicate`, when given).
template <typename OnDuplicate>
int buildSlotTables(TrpClient* client, OnDuplicate duplicate) {
  // First pass: each table is sized by the highest slot in use, so slots 2 and 9 on one socket
  // give 10 cells, all null at first.
  for (TrpConnection* c = client->connections; c != nullptr; c = c->next) {
    int32_t size = 0;
    for (TrpIndexEntry* e = client->entries; e != nullptr; e = e->next) {
      if (e->connection == c && e->slot + 1 > size) size = e->slot + 1;
    }
    auto* table = new (std::nothrow) TrpSlotTable;
    auto* cells = size > 0 ? new (std::nothrow) TrpIndexEntry*[static_cast<size_t>(size)]() : nullptr;
    if (table == nullptr || (size > 0 && cells == nullptr)) {
      delete table;
      delete[] cells;
      return TRP_E_NO_MEMORY;
    }
    table->cells = cells;
    table->size = size;
    table->next = client->slotTables;
    client->slotTables = table;
    c->slotTable = table;
  }
  for (TrpIndexEntry* e = client->entries; e != nullptr;) {
    TrpIndexEntry* next = e->next;
    TrpIndexEntry*& cell = e->connection->slotTable->cells[e->slot];
    if (cell == nullptr) {
      cell = e;
    } else {
      const int32_t index = e->index;
      trp_close_index(client, index);
      duplicate(index);
    }
    e = next;
  }
  return 0;
}

// Must run after the entries are made and before buildSlotTables, whose trp_close_index calls
// write to this table. Cells start null, so an index whose line failed or was empty stays unusable
// without shifting the others.
int allocateIndexTable(TrpClient* client, int32_t count) {
  client->indexCount = count;
  if (count == 0) return 0;
  client->indexTable = new (std::nothrow) TrpIndexEntry*[static_cast<size_t>(count)]();
  if (client->indexTable == nullptr) return TRP_E_NO_MEMORY;
  for (TrpIndexEntry* e = client->entries; e != nullptr; e = e->next) client->indexTable[e->index] = e;
  return 0;
}

TrpIndexEntry* addEntry(TrpClient* client, TrpConnection* connection, uint8_t slot, int32_t index) {
  auto* entry = new (std::nothrow) TrpIndexEntry;
  if (entry == nullptr) return nullptr;
  entry->connection = connection;
  entry->slot = slot;
  entry->index = index;
  // Adding at the front gives the newest-first order by which buildSlotTables decides between
  // duplicates.
  entry->next = client->entries;
  client->entries = entry;
  return entry;
}

TrpClient* newClient(int32_t flags) {
  auto* client = new (std::nothrow) TrpClient;
  if (client != nullptr) client->flags = flags;
  return client;
}

// Reads one line into the client: its entry and, when no socket to its host
// and port exists yet, a new connection. The line's status for now.
int32_t addLine(TrpClient* client, TrpLine* line) {
  // No NUL within the array means the text was too long: trp_make_line copies at most 128 bytes,
  // and a text of that length or more leaves no terminator. A text of 127 characters still passes.
  if (::strnlen(line->text, TRP_LINE_SIZE) >= TRP_LINE_SIZE) return TRP_E_BAD_ADDRESS;
  // An empty line counts as ok and uses up its index, but gets no entry.
  if (line->text[0] == '\0') return 0;
  ParsedLine parsed;
  if (!parseLine(line->text, &parsed)) return TRP_E_BAD_ADDRESS;
  TrpConnection* connection =
      (client->flags & TRP_FLAG_NO_SHARING) != 0 ? nullptr : findConnection(client, parsed);
  const bool made = connection == nullptr;
  if (made) {
    connection = new (std::nothrow) TrpConnection;
    if (connection == nullptr) return TRP_E_NO_MEMORY;
    std::memcpy(connection->host, parsed.host, sizeof parsed.host);
    connection->port = parsed.port;
    connection->next = client->connections;
    client->connections = connection;
  }
  if (addEntry(client, connection, static_cast<uint8_t>(parsed.slot), line->index) == nullptr) {
    // Only a connection made for this line is freed; a shared one still serves earlier entries.
    if (made) freeConnection(client, connection);
    return TRP_E_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int trp_open(TrpClient** out, int32_t flags, TrpLineList* lines, TrpLineList* ok, TrpLineList* failed) {
  if (out == nullptr || lines == nullptr || ok == nullptr || failed == nullptr) return TRP_E_BAD_CLIENT;
  *out = nullptr;
  TrpClient* client = newClient(flags);
  if (client == nullptr) return TRP_E_NO_MEMORY;
  *ok = TrpLineList{};
  *failed = TrpLineList{};
  if ((flags & TRP_FLAG_NO_LINES) != 0) {
    *out = client;
    return 0;
  }

  int32_t count = 0;
  while (TrpLine* line = lines->first) {
    unlinkLine(lines, line);
    // Failed lines are numbered too, so an index is always the line's position in the input.
    line->index = count++;
    line->status = addLine(client, line);
    insertInOrder(line->status == 0 ? ok : failed, line);
  }
  int rc = allocateIndexTable(client, count);
  if (rc == 0) {
    const int connected = connectAll(client, clientDeadline(client));
    if (connected < 0) rc = connected;
  }
  if (rc == 0) {
    rc = buildSlotTables(client, [&](int32_t index) { moveToFailed(ok, failed, index, TRP_E_DUPLICATE); });
  }
  // The lines are not the client's: after a failure they remain in the ok and failed lists for the
  // caller to free.
  if (rc < 0) {
    trp_close(client);
    return rc;
  }
  // Connect failures are sorted out per entry, so one unreachable host does not fail the others.
  // The status is read before trp_close_index, which frees the connection along with its last
  // entry.
  for (TrpIndexEntry* e = client->entries; e != nullptr;) {
    TrpIndexEntry* next = e->next;
    const int32_t status = e->connection->status;
    if (status != 0) {
      moveToFailed(ok, failed, e->index, status);
      trp_close_index(client, e->index);
    }
    e = next;
  }
  *out = client;
  return 0;
}

int trp_open_socket(TrpClient** out, int32_t flags, platform::SocketHandle socket, const uint8_t* slots,
                    int slotCount) {
  if (out == nullptr || socket == platform::kInvalidSocket || slotCount < 0 ||
      (slotCount > 0 && slots == nullptr)) {
    return TRP_E_BAD_CLIENT;
  }
  *out = nullptr;
  TrpClient* client = newClient(flags);
  auto* connection = client != nullptr ? new (std::nothrow) TrpConnection : nullptr;
  if (connection == nullptr) {
    delete client;
    return TRP_E_NO_MEMORY;
  }
  // From here the client owns the socket, and trp_close closes it on a later failure. The returns
  // above leave it open with the caller.
  connection->socket = socket;
  letReceivesWait(connection);
  client->connections = connection;
  int rc = 0;
  for (int i = 0; i < slotCount && rc == 0; ++i) {
    if (addEntry(client, connection, slots[i], i) == nullptr) rc = TRP_E_NO_MEMORY;
  }
  if (rc == 0) rc = allocateIndexTable(client, slotCount);
  // Duplicate slots are dropped without a report: with slots {3, 3} index 1 works and index 0 is
  // unusable.
  if (rc == 0) rc = buildSlotTables(client, [](int32_t) {});
  if (rc < 0) {
    trp_close(client);
    return rc;
  }
  *out = client;
  return 0;
}

int trp_close(TrpClient* client) {
  if (client == nullptr) return TRP_E_BAD_CLIENT;
  // Entries go first, since they point at connections; freeConnection then unlinks the head each
  // time, which ends the loop below.
  while (TrpIndexEntry* e = client->entries) {
    client->entries = e->next;
    delete e;
  }
  while (client->connections != nullptr) freeConnection(client, client->connections);
  while (TrpSlotTable* t = client->slotTables) {
    client->slotTables = t->next;
    delete[] t->cells;
    delete t;
  }
  delete[] client->indexTable;
  delete client;
  return 0;
}

int trp_close_index(TrpClient* client, int index) {
  if (client == nullptr) return TRP_E_BAD_CLIENT;
  TrpIndexEntry* entry = entryOf(client, index);
  if (entry == nullptr) return TRP_E_BAD_INDEX;
  TrpConnection* connection = entry->connection;
  // The cell is cleared only if it holds this very entry. A duplicate being dropped finds the
  // newer entry there, which must stay.
  if (entryOfSlot(connection, entry->slot) == entry) connection->slotTable->cells[entry->slot] = nullptr;
  for (TrpIndexEntry** e = &client->entries; *e != nullptr; e = &(*e)->next) {
    if (*e == entry) {
      *e = entry->next;
      break;
    }
  }
  client->indexTable[index] = nullptr;
  delete entry;
  // Closing the last index of a socket closes the socket too. The remaining indices keep their
  // numbers.
  if (!connectionInUse(client, connection)) freeConnection(client, connection);
  return 0;
}

TrpLine* trp_first_line(TrpLineList* list) { return list == nullptr ? nullptr : list->first; }

// A null text gives an empty line; the result is null when memory runs out.
TrpLine* trp_make_line(const char* text) {
  auto* line = new (std::nothrow) TrpLine;
  if (line != nullptr && text != nullptr) std::memcpy(line->text, text, ::strnlen(text, TRP_LINE_SIZE));
  return line;
}

// The line's index is not looked at, as trp_open assigns its own in list order.
void trp_append_line(TrpLineList* list, TrpLine* line) {
  line->next = nullptr;
  line->prev = list->last;
  if (list->last != nullptr) list->last->next = line; else list->first = line;
  list->last = line;
}

void trp_remove_line(TrpLineList* list, TrpLine* line) { unlinkLine(list, line); }

void trp_free_lines(TrpLineList* list) {
  while (TrpLine* line = list->first) {
    unlinkLine(list, line);
    delete line;
  }
}

void trp_set_timeout(TrpClient* client, int32_t seconds, int32_t nanoseconds) {
  client->timeoutSeconds = seconds;
  client->timeoutNanoseconds = nanoseconds;
}

void trp_get_timeout(const TrpClient* client, int32_t* seconds, int32_t* nanoseconds) {
  *seconds = client->timeoutSeconds;
  *nanoseconds = client->timeoutNanoseconds;
}
