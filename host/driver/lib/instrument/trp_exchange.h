#pragma once
// One TRP exchange with one node: a command and its reply, with the rules
// by which the results of the two calls become the node's code. The reply is
// read also after a failed send, and its code wins.
#include <array>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "comm/client_manager.h"
#include "trp/trp.h"

namespace trp_exchange {

// The code of a send: a negative result is the code; 0 or the request's item
// count is success; any other count is 0xBAAD002C.
int32_t sendCode(int result, int requestItems);
// The code of a receive: a negative result is the code; 0 (a reply without
// values) or the reply's item count gives the reply's status; any other count
// is 0xBAAD002C.
int32_t replyCode(int result, int replyItems, int32_t status);
// The node's code: the reply code when that is nonzero, else the send code.
inline int32_t nodeCode(int32_t send, int32_t reply) { return reply != 0 ? reply : send; }

// The items of a format as the TRP calls count them: one per "%n" item, two
// per "%an" array (its length and its data).
constexpr int formatItems(const char* format) { return TrpParsedFormat<>(format).format().argumentCount; }

// The most items a command's format has: "%4 %a1 %a1" (status and two texts)
// has three.
inline constexpr int kCommandFormatItems = 3;
using CommandFormat = TrpParsedFormat<kCommandFormatItems>;

// The command, its formats and their item counts. The formats are read once,
// when the command is made: by the compiler for a constexpr command (a
// format with more than kCommandFormatItems items does not compile then).
struct Command {
  uint32_t code;
  CommandFormat request;
  CommandFormat reply;  // begins with the "%4" status
  int requestItems;
  int replyItems;       // the status included

  constexpr Command(uint32_t command, const char* requestFormat, const char* replyFormat)
      : code(command),
        request(requestFormat),
        reply(replyFormat),
        requestItems(request.format().argumentCount),
        replyItems(reply.format().argumentCount) {}

  // The same formats for another command code.
  constexpr Command withCode(uint32_t other) const {
    Command command = *this;
    command.code = other;
    return command;
  }
};

struct Outcome {
  int32_t code;     // the node's code
  int replyResult;  // the receive's own result (negative: nothing was read)
};

// The exchanges of one operation as one call of the session's TRP client
// (trp_begin_call): once a wait on a host's socket has failed, the later
// modules on it fail at once with the same code instead of each waiting out
// the time-out, and the socket is reset when the call ends. Does nothing
// without a client; a client closed during the call is not touched again.
class Call {
 public:
  explicit Call(ClientManager& manager);
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

 private:
  ClientManager& transport;
  TrpClient* client;
};

// The values of a typed exchange as the pointers the TRP calls take.
template <class... Values>
std::array<void*, sizeof...(Values)> itemPointers(Values*... values) {
  return {const_cast<void*>(static_cast<const void*>(values))...};
}

// The send half: queues the command with the request values (pointers) on
// the connection of the session's TRP client and gives the send code. The
// frames leave with the client's next receive.
template <class... Request>
int32_t send(ClientManager& manager, int32_t connection, const Command& command, std::tuple<Request*...> request) {
  const auto args = std::apply([](auto*... values) { return itemPointers(values...); }, request);
  const TrpFormat format = command.request.format();
  const int sent = trp_send_parsed(manager.trpClient(), connection, command.code, &format, args.data(),
                                   static_cast<int>(args.size()));
  return sendCode(sent, command.requestItems);
}

// The receive half: reads the connection's reply into the status (preset 0)
// and the reply values; `sent` is the code of the command's send.
template <class... Reply>
Outcome receive(ClientManager& manager, int32_t connection, const Command& command, int32_t sent,
                std::tuple<Reply*...> reply) {
  int index = connection;
  int32_t status = 0;
  const auto args = std::apply([&](auto*... values) { return itemPointers(&status, values...); }, reply);
  const TrpFormat format = command.reply.format();
  const int received = trp_receive_parsed(manager.trpClient(), &index, ~command.code, &format, args.data(),
                                          static_cast<int>(args.size()));
  return Outcome{nodeCode(sent, replyCode(received, command.replyItems, status)), received};
}

// Sends the command, then reads its reply. The client is asked for anew on
// every call.
template <class... Request, class... Reply>
Outcome exchange(ClientManager& manager, int32_t connection, const Command& command, std::tuple<Request*...> request,
                 std::tuple<Reply*...> reply) {
  const int32_t sent = send(manager, connection, command, request);
  return receive(manager, connection, command, sent, reply);
}

// Commands of one kind for several nodes, queued before the first reply is
// read (the client's first receive sends them all); their replies, which
// carry the status alone, are then read in the order the commands were
// queued.
class Pipeline {
 public:
  Pipeline(ClientManager& sessionManager, const Command& pipelined, size_t expected)
      : manager(sessionManager), command(pipelined) {
    awaited.reserve(expected);
  }

  template <class... Request>
  void send(int32_t connection, std::tuple<Request*...> request) {
    awaited.emplace_back(connection, trp_exchange::send(manager, connection, command, request));
  }

  // Reads every awaited reply and hands each node's code to `take`, in
  // order; afterwards nothing is awaited.
  template <class Take>
  void collect(Take take) {
    for (const auto& [connection, sent] : awaited) take(receive(manager, connection, command, sent, std::tuple<>()).code);
    awaited.clear();
  }

 private:
  ClientManager& manager;
  const Command& command;
  std::vector<std::pair<int32_t, int32_t>> awaited;  // connection and send code
};

}  // namespace trp_exchange
