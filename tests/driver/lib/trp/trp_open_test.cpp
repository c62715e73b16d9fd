// Opening clients: line syntax, shared sockets, duplicate slots, failed
// connects and closing single indices.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "platform/socket.h"
#include "support/loopback.h"
#include "trp/trp_internal.h"
#include "trp_fixtures.h"

namespace {

using trp_test::Opened;

// A host with plain listening sockets: connects complete in the kernel,
// nobody needs to accept them.
class ListeningHost {
 public:
  // Claims a loopback address and opens both listeners on it. The first takes the port a line
  // without a port means; the second asks for port 0, so the system picks a free one.
  ListeningHost() : address(ohmlane_test::claimLoopbackHost()) {
    int error = 0;
    trpListener = platform::openListener(address, TRP_DEFAULT_PORT, 16, &error);
    otherListener = platform::openListener(address, 0, 16, &error);
    if (trpListener == platform::kInvalidSocket || otherListener == platform::kInvalidSocket) {
      throw std::runtime_error("cannot listen on " + address);
    }
    // The number chosen for port 0 is known only once the listener is bound, so it is read back
    // here.
    otherPort = platform::localPort(otherListener);
  }
  ~ListeningHost() {
    platform::closeSocket(trpListener);
    platform::closeSocket(otherListener);
  }
  std::string address;
  platform::SocketHandle trpListener = platform::kInvalidSocket;
  platform::SocketHandle otherListener = platform::kInvalidSocket;
  uint16_t otherPort = 0;
};

// One address line and what opening it must give. For a failing line only the status counts, since
// the test returns before it looks at port and slot.
struct LineCase {
  const char* name;
  std::string text;  // "H" stands for the host, "P" for a second listening port
  int32_t status;
  // A value of -1 stands for the second listener's port, which differs from run to run and so
  // cannot be written in the table.
  int32_t port;  // of the connection when the line is ok
  int slot;
};

// GoogleTest finds this by its argument types and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineSyntax : public ::testing::TestWithParam<LineCase> {};

std::string expand(std::string text, const ListeningHost& host) {
  for (size_t at; (at = text.find('H')) != std::string::npos;) text.replace(at, 1, host.address);
  for (size_t at; (at = text.find('P')) != std::string::npos;) text.replace(at, 1, std::to_string(host.otherPort));
  return text;
}

// Opens a client from the one line, which therefore has index 0, and checks the list it landed in
// and the entry made for it.
TEST_P(LineSyntax, ReadsHostPortAndSlot) {
  const LineCase& c = GetParam();
  ListeningHost host;
  Opened open({expand(c.text, host)});
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.statusOf(0), c.status);
  // The table may have no element 0 when the only line failed, so the count is checked before the
  // table is read. Either way a failed line ends up with a null entry here.
  TrpIndexEntry* entry = open.client->indexCount > 0 ? open.client->indexTable[0] : nullptr;
  // A bad line does not make trp_open itself fail: rc stays 0 and the fault is found only in the
  // line's status and in the failed list.
  if (c.status != 0) {
    EXPECT_EQ(open.indices(open.failed), std::vector<int32_t>{0});
    EXPECT_EQ(entry, nullptr);
    return;
  }
  EXPECT_EQ(open.indices(open.ok), std::vector<int32_t>{0});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->slot, c.slot);
  EXPECT_EQ(entry->connection->port, c.port == -1 ? host.otherPort : c.port);
  EXPECT_EQ(std::string(entry->connection->host), host.address);
}

// With two fields the second is the slot and the port is the default; with three the middle one is
// the port. Slots run from 0 to 255 and ports from 1 to 65535. The port 72653 is 65536 + 7117, so
// a reader that kept just 16 bits would see the listening port 7117 and wrongly succeed; slot 256
// cut to 8 bits would likewise pass as slot 0.
const LineCase kLines[] = {
    {"HostAndSlot", "H 4", 0, 7117, 4},
    {"HostPortAndSlot", "H 7117 5", 0, 7117, 5},
    {"OtherPort", "H P 6", 0, -1, 6},
    {"LeadingAndTrailingBlanks", "   H \t 9  ", 0, 7117, 9},
    {"SlotZero", "H 0", 0, 7117, 0},
    {"Slot255", "H 255", 0, 7117, 255},
    {"HostAlone", "H", TRP_E_BAD_ADDRESS, 0, 0},
    {"HostAndWord", "H word", TRP_E_BAD_ADDRESS, 0, 0},
    {"Slot256", "H 256", TRP_E_BAD_ADDRESS, 0, 0},
    {"NegativeSlot", "H -1", TRP_E_BAD_ADDRESS, 0, 0},
    {"PortAndSlot256", "H 7117 256", TRP_E_BAD_ADDRESS, 0, 0},
    {"PortZero", "H 0 4", TRP_E_BAD_ADDRESS, 0, 0},
    {"PortAbove65535", "H 72653 4", TRP_E_BAD_ADDRESS, 0, 0},
    {"Ipv6Only", "::1 4", TRP_E_BAD_ADDRESS, 0, 0},
    {"Only128Characters", std::string(128, 'h'), TRP_E_BAD_ADDRESS, 0, 0},
};

// The case name becomes part of the test name, so it must be unique in the table and hold no
// blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Lines, LineSyntax, ::testing::ValuesIn(kLines),
                         [](const auto& p) { return std::string(p.param.name); });

// Both lines name the same host and slot and differ by one blank, so the length alone can decide
// between success and failure.
TEST(TrpOpen, Exactly127CharactersIsTheLimit) {
  ListeningHost host;
  std::string text = host.address + " 4";
  text.insert(host.address.size(), 127 - text.size(), ' ');
  ASSERT_EQ(text.size(), 127u);
  Opened ok127({text});
  EXPECT_EQ(ok127.statusOf(0), 0);
  text.insert(host.address.size(), 1, ' ');
  Opened bad128({text});
  EXPECT_EQ(bad128.statusOf(0), TRP_E_BAD_ADDRESS);
}

// Lines with equal host and port get one connection, while each keeps its own index in the order
// of the input.
TEST(TrpOpen, LinesToOneHostShareOneSocket) {
  ListeningHost host;
  const std::string h = host.address;
  Opened open({h + " 7117 3", h + " 7117 5", h + " 7117 0"});
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.indices(open.ok), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(open.connectionCount(), 1);
  EXPECT_EQ(open.client->indexCount, 3);
  EXPECT_EQ(open.client->indexTable[0]->slot, 3);
  EXPECT_EQ(open.client->indexTable[1]->slot, 5);
  EXPECT_EQ(open.client->indexTable[2]->slot, 0);
  EXPECT_EQ(open.client->indexTable[0]->connection, open.client->indexTable[2]->connection);
  // The table is addressed by slot number, so its size follows the highest slot, 5, and not the
  // number of lines or the last line's slot: slots 0 to 5 make 6.
  EXPECT_EQ(open.client->connections->slotTable->size, 6);
  EXPECT_EQ(open.client->timeoutSeconds, 25);
  EXPECT_EQ(open.client->timeoutNanoseconds, 0);
  // Index 0 is a valid line, so a fresh client needs a value outside the table here.
  EXPECT_EQ(open.client->currentIndex, -1);
}

// The same three lines as in the sharing test, so the flag alone accounts for three sockets
// instead of one.
TEST(TrpOpen, NoSharingGivesEveryLineItsSocket) {
  ListeningHost host;
  const std::string h = host.address;
  Opened open({h + " 7117 3", h + " 7117 5", h + " 7117 0"}, TRP_FLAG_NO_SHARING);
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.connectionCount(), 3);
}

// Sharing needs both the host and the port to match. All three lines name slot 3, and none counts
// as a duplicate, because slots are compared within one socket only.
TEST(TrpOpen, OtherPortOrHostIsAnotherSocket) {
  ListeningHost a;
  ListeningHost b;
  Opened open({a.address + " 3", a.address + " " + std::to_string(a.otherPort) + " 3", b.address + " 3"});
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.indices(open.ok), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(open.connectionCount(), 3);
}

// The later line takes the slot over and the earlier one moves to the failed list. Index 0 stays
// as a hole: the remaining lines keep 1 and 2, so a caller's index still equals the line's
// position in the input.
TEST(TrpOpen, RepeatedSlotOnOneSocketKeepsTheLastLine) {
  ListeningHost host;
  const std::string h = host.address;
  Opened open({h + " 7117 3", h + " 7117 3", h + " 7117 4"});
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.indices(open.ok), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(open.indices(open.failed), std::vector<int32_t>{0});
  EXPECT_EQ(open.statusOf(0), TRP_E_DUPLICATE);
  EXPECT_EQ(open.client->indexTable[0], nullptr);
  EXPECT_EQ(trp_send_command(open.client, 0, 0x7FFF0003, ""), TRP_E_BAD_INDEX);
  // The 0 is the number of arguments taken by the empty format, which is how a successful send
  // reports.
  EXPECT_EQ(trp_send_command(open.client, 1, 0x7FFF0003, ""), 0);
}

// An empty line holds its place in the numbering, so the line after it is still index 1. It counts
// as ok, yet there is no entry to send on or to close.
TEST(TrpOpen, EmptyLineIsOkButItsIndexIsUnusable) {
  ListeningHost host;
  Opened open({"", host.address + " 3"});
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.indices(open.ok), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(open.statusOf(0), 0);
  EXPECT_EQ(trp_send_command(open.client, 0, 0x7FFF0003, ""), TRP_E_BAD_INDEX);
  EXPECT_EQ(trp_close_index(open.client, 0), TRP_E_BAD_INDEX);
}

// Both lines to the dead host must get the connect's status, the unreadable line its own, and the
// good line must work regardless.
TEST(TrpOpen, RefusedConnectionFailsItsLinesOnly) {
  ListeningHost up;
  const std::string down = ohmlane_test::claimLoopbackHost();  // nothing listens there
  const auto start = std::chrono::steady_clock::now();
  Opened open({down + " 3", up.address + " 3", down + " 5", "bad"});
  // A refusal is reported by the system at once. The bound lies far below the default limit of 25
  // seconds, so waiting for that limit would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(open.rc, 0);
  EXPECT_EQ(open.indices(open.ok), std::vector<int32_t>{1});
  EXPECT_EQ(open.indices(open.failed), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(open.statusOf(0), TRP_E_REFUSED);
  EXPECT_EQ(open.statusOf(2), TRP_E_REFUSED);
  EXPECT_EQ(open.statusOf(3), TRP_E_BAD_ADDRESS);
  // The refused connection must be gone from the client's list, leaving the one that index 1 uses.
  EXPECT_EQ(open.connectionCount(), 1);
}

// With this flag the lists are not touched and no connect is tried, so the lines may name an
// address where nothing listens. The result is a usable client without indices.
TEST(TrpOpen, NoLinesLeavesTheInputAlone) {
  Opened open({"127.0.0.1 3", "127.0.0.1 4"}, TRP_FLAG_NO_LINES);
  ASSERT_EQ(open.rc, 0);
  ASSERT_NE(open.client, nullptr);
  EXPECT_EQ(open.indices(open.input).size(), 2u);
  EXPECT_EQ(trp_first_line(&open.ok), nullptr);
  EXPECT_EQ(trp_first_line(&open.failed), nullptr);
  EXPECT_EQ(open.client->indexCount, 0);
  EXPECT_EQ(open.client->connections, nullptr);
}

// The client pointer holds a non-null value that is no client, so these calls must fail on their
// arguments without using what it points to. No client comes of them, hence nothing is closed at
// the end.
TEST(TrpOpen, MissingArguments) {
  TrpLineList a;
  TrpLineList b;
  TrpLineList c;
  TrpClient* client = reinterpret_cast<TrpClient*>(&a);
  EXPECT_EQ(trp_open(nullptr, 0, &a, &b, &c), TRP_E_BAD_CLIENT);
  EXPECT_EQ(trp_open(&client, 0, nullptr, &b, &c), TRP_E_BAD_CLIENT);
  EXPECT_EQ(trp_close(nullptr), TRP_E_BAD_CLIENT);
  EXPECT_EQ(trp_close_index(nullptr, 0), TRP_E_BAD_CLIENT);
  EXPECT_EQ(trp_first_line(nullptr), nullptr);
}

// Whether the listener's side of its one accepted connection sees the
// client close it, within a generous bound.
bool peerSeesClose(platform::SocketHandle accepted) {
  platform::PollEntry entry{accepted, platform::kPollRead, 0};
  int error = 0;
  // A timeout gives 0 and an error a negative number; both count as no close seen.
  if (platform::pollSockets(&entry, 1, 5000, &error) <= 0) return false;
  uint8_t byte;
  // Reading 0 bytes means the other end has closed. A byte of data ahead of the close would give 1
  // and so false.
  return platform::recvSome(accepted, &byte, 1, &error) == 0;
}

// The socket belongs to all indices opened on it and must outlive each but the last.
TEST(TrpOpen, ClosingTheLastIndexOfASocketClosesIt) {
  ListeningHost host;
  const std::string h = host.address;
  Opened open({h + " 3", h + " 5"});
  ASSERT_EQ(open.rc, 0);
  platform::PollEntry entry{host.trpListener, platform::kPollRead, 0};
  int error = 0;
  ASSERT_EQ(platform::pollSockets(&entry, 1, 5000, &error), 1);
  // The kernel completed the connect on its own; accepting it gives the test the far end, on which
  // the close can be observed.
  const platform::SocketHandle accepted = platform::acceptConnection(host.trpListener, &error);
  ASSERT_NE(accepted, platform::kInvalidSocket);

  EXPECT_EQ(trp_close_index(open.client, 0), 0);
  EXPECT_EQ(open.connectionCount(), 1) << "index 1 still uses the socket";
  EXPECT_EQ(trp_detail::entryOf(open.client, 1), open.client->indexTable[1]);
  // This command is only queued. Had it gone out before the close, peerSeesClose would read its
  // first byte and report false.
  EXPECT_EQ(trp_send_command(open.client, 1, 0x7FFF0003, ""), 0);
  EXPECT_EQ(trp_close_index(open.client, 1), 0);
  EXPECT_EQ(open.connectionCount(), 0);
  EXPECT_TRUE(peerSeesClose(accepted));
  platform::closeSocket(accepted);
}

TEST(TrpSocketError, WinsockErrorsMapToTrpStatus) {
  // Pairs of error number and expected status. Several errors may share a status, as 10052 to
  // 10054 do, and numbers without a status of their own, such as 12345, give the general network
  // error.
  const std::pair<int, int32_t> table[] = {
      {0, 0},
      {8, TRP_E_NO_RESOURCES},           {10024, TRP_E_NO_RESOURCES},      {10055, TRP_E_NO_RESOURCES},
      {10013, TRP_E_PERMISSION},         {10014, TRP_E_BAD_BUFFER},        {10022, TRP_E_INVALID_CALL},
      {10035, TRP_E_WOULD_BLOCK},        {10037, TRP_E_IN_PROGRESS},       {10038, TRP_E_BAD_SOCKET},
      {10057, TRP_E_BAD_SOCKET},         {10058, TRP_E_BAD_SOCKET},        {10043, TRP_E_TCP_UNSUPPORTED},
      {10047, TRP_E_TCP_UNSUPPORTED},    {10048, TRP_E_ADDRESS_IN_USE},    {10049, TRP_E_ADDRESS_UNAVAILABLE},
      {10050, TRP_E_NETWORK_DOWN},       {10051, TRP_E_NETWORK_UNREACHABLE}, {10052, TRP_E_CONNECTION_LOST},
      {10053, TRP_E_CONNECTION_LOST},    {10054, TRP_E_CONNECTION_LOST},   {10056, TRP_E_ALREADY_CONNECTED},
      {10060, TRP_E_CONNECT_TIMEOUT},    {10061, TRP_E_REFUSED},           {10065, TRP_E_HOST_UNREACHABLE},
      {10093, TRP_E_NOT_INITIALISED},    {10004, TRP_E_NETWORK_UNKNOWN},   {12345, TRP_E_NETWORK_UNKNOWN},
  };
  for (const auto& [wsa, status] : table) EXPECT_EQ(trp_socket_error(wsa), status) << "Winsock error " << wsa;
}

// The upper half sets the sign bit, so each of these codes is negative as an int32_t. That lets
// one return value carry either a count of arguments, 0 or more, or a fault.
TEST(TrpStatus, CodesCarryBaadInTheirUpperHalf) {
  EXPECT_EQ(static_cast<uint32_t>(TRP_E_NO_MEMORY), 0xBAAD0002u);
  EXPECT_EQ(static_cast<uint32_t>(TRP_E_TIMEOUT), 0xBAAD001Au);
  EXPECT_EQ(static_cast<uint32_t>(TRP_E_ARGUMENT_MISMATCH), 0xBAAD002Cu);
  EXPECT_EQ(static_cast<uint32_t>(TRP_E_NOT_SUPPORTED), 0xBAADF00Du);
  EXPECT_LT(TRP_E_PERMISSION, 0);
}

}  // namespace

namespace {

// A listener whose accept queue is full drops further connects: they stay
// pending until the client gives up.
TEST(TrpConnect, PendingConnectEndsAtTheDeadline) {
  const std::string host = ohmlane_test::claimLoopbackHost();
  int error = 0;
  // A backlog of 0 asks for the shortest accept queue, and nothing here ever accepts from it.
  const platform::SocketHandle listener = platform::openListener(host, TRP_DEFAULT_PORT, 0, &error);
  ASSERT_NE(listener, platform::kInvalidSocket);
  uint32_t address = 0;
  ASSERT_TRUE(platform::resolveIPv4(host.c_str(), &address));
  std::vector<platform::SocketHandle> fillers;
  // Takes up the queue before the connect under test. The sockets are non-blocking, as a connect
  // that stays pending would otherwise hold up the test itself.
  for (int i = 0; i < 4; ++i) {
    const platform::SocketHandle s = platform::openTcpSocket(&error);
    platform::setNonBlocking(s);
    platform::startConnect(s, address, TRP_DEFAULT_PORT);
    fillers.push_back(s);
  }
  // Hand-made client of one connection, connected with a short deadline.
  TrpClient client;
  // Linking the connection by hand skips trp_open and lets the test choose the deadline. Both
  // objects live on the stack and are not handed to trp_close, so a socket that did connect is
  // closed below.
  TrpConnection connection;
  std::snprintf(connection.host, sizeof connection.host, "%s", host.c_str());
  connection.port = TRP_DEFAULT_PORT;
  client.connections = &connection;
  const auto start = std::chrono::steady_clock::now();
  // Returns how many connections succeeded: 0 when the deadline of 700 ms ends the wait, 1 when
  // the kernel took the connect after all.
  const int connected = trp_detail::connectAll(&client, platform::Deadline::after(std::chrono::milliseconds(700)));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(5));
  if (connected == 1) {
    platform::closeSocket(connection.socket);
    GTEST_SKIP() << "this kernel accepted the connect despite the full queue";
  }
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(connection.status, TRP_E_CONNECT_TIMEOUT);
  // After the timeout the connection holds no socket, so there is none left for the test to close.
  EXPECT_EQ(connection.socket, platform::kInvalidSocket);
  for (platform::SocketHandle s : fillers) platform::closeSocket(s);
  platform::closeSocket(listener);
}

}  // namespace
