// How the results of a command's send and of its reply become a node's code.
#include "instrument/trp_exchange.h"

#include <gtest/gtest.h>

namespace {

int32_t code(uint32_t value) { return static_cast<int32_t>(value); }

struct CodeCase {
  int send;          // trp_send_command's result
  int requestItems;  // items of the request format
  int reply;         // trp_receive_reply's result
  int replyItems;    // items of the reply format, the status included
  int32_t status;    // status word the reply carried
  int32_t expected;  // the node's code
};

TEST(TrpExchange, NodeCodeFromTheSendAndReplyResults) {
  const int32_t timeout = code(0xBAAD001A);
  const int32_t lost = code(0xBAAD0011);
  const int32_t mismatch = code(0xBAAD002C);
  const CodeCase cases[] = {
      {2, 2, 1, 1, 0, 0},                      // put: both complete
      {0, 2, 0, 1, 0, 0},                      // nothing packed, reply without values: success
      {1, 1, 2, 2, 0, 0},                      // get: status and value
      {1, 1, 2, 2, 5, 5},                      // a warning status is the code
      {1, 1, 2, 2, code(0x800B8002), code(0x800B8002)},
      {1, 1, 1, 2, 0, mismatch},               // the status alone where a value was due
      {1, 2, 1, 1, 0, mismatch},               // a request packed short
      {lost, 2, 1, 1, 0, lost},                // a failed send with a good reply
      {lost, 2, timeout, 1, 0, timeout},       // both failed: the reply's code wins
      {2, 2, timeout, 1, 0, timeout},
      {3, 2, timeout, 1, 0, timeout},
      {3, 2, 1, 1, 0, mismatch},               // the send's own mismatch when the reply is fine
      {3, 2, 1, 1, 7, 7},                      // a reply status outranks the send's mismatch
      {0, 0, 0, 1, 0, 0},                      // probe: empty request, reply without payload
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "send " << c.send << "/" << c.requestItems << ", reply " << c.reply << "/"
                                    << c.replyItems << ", status " << c.status);
    EXPECT_EQ(trp_exchange::nodeCode(trp_exchange::sendCode(c.send, c.requestItems),
                                     trp_exchange::replyCode(c.reply, c.replyItems, c.status)),
              c.expected);
  }
}

// A command counts the items of its formats the way the TRP calls count the
// arguments they take, arrays as two.
TEST(TrpExchange, CommandsCountTheirItemsAsTheTrpCallsDo) {
  for (const char* format : {"", "%4", "%4 %8", "%4 %1", "%4 %4", "%4 %a1", "%4 %a4", "%4 %4 %a1", "%4 %a1 %a1"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(trp_exchange::formatItems(format), trp_format_argument_count(format));
  }
  constexpr trp_exchange::Command identity{0x7FFF0005u, "", "%4 %a1 %a1"};
  static_assert(identity.requestItems == 0 && identity.replyItems == 5);
}

}  // namespace
