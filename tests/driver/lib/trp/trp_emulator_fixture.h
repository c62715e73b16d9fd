#pragma once
// The TRP library against the module emulator: a host with modules in slots
// 3 and 5 on its own loopback address, a client with indices for 3, 5 and
// the platform slot 0, and one identify exchange.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "emulator/trp_server.h"
#include "support/loopback.h"
#include "trp_fixtures.h"

namespace trp_test {

class TrpEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    host = ohmlane_test::claimLoopbackHost();
    server = std::make_unique<emulator::TrpServer>(host, std::vector<int>{3, 5});
    server->start();
  }

  // Lines for slots 3, 5 and the platform slot 0 (indices 0, 1, 2); a
  // time-out of 1 s.
  std::unique_ptr<Opened> open(int32_t flags = 0) {
    auto o = std::make_unique<Opened>(
        std::vector<std::string>{host + " 7117 3", host + " 7117 5", host + " 7117 0"}, flags);
    EXPECT_EQ(o->rc, 0);
    EXPECT_EQ(o->indices(o->ok), (std::vector<int32_t>{0, 1, 2}));
    o->client->timeoutSeconds = 1;
    return o;
  }

  std::string host;
  std::unique_ptr<emulator::TrpServer> server;
};

// Two hosts, each on its own address and started: a with a module in
// slot 3, b with one in slot 4.
struct TwoHosts {
  TwoHosts() {
    serverA.start();
    serverB.start();
  }
  const std::string a = ohmlane_test::claimLoopbackHost();
  const std::string b = ohmlane_test::claimLoopbackHost();
  emulator::TrpServer serverA{a, {3}};
  emulator::TrpServer serverB{b, {4}};
};

struct Identify {
  int sent = 0;
  int rc = 0;
  int index = 0;
  int32_t status = -1;
  int32_t id = -1;
};

inline int receiveIdentify(TrpClient* client, Identify& r) {
  r.rc = trp_receive_reply(client, &r.index, ~emulator::trp_command::kIdentify, "%4 %4", &r.status, &r.id);
  return r.rc;
}

inline Identify identify(TrpClient* client, int index) {
  Identify r;
  r.index = index;
  r.sent = trp_send_command(client, index, emulator::trp_command::kIdentify, "");
  receiveIdentify(client, r);
  return r;
}

inline void expectModule(TrpClient* client, int index, int32_t id) {
  const Identify r = identify(client, index);
  EXPECT_EQ(r.sent, 0);
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.index, index);
}

}  // namespace trp_test
