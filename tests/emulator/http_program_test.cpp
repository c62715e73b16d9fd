// One ohmlane-emulator process serving HTTP cards and TRP modules on one
// loopback address, and the in-process emulator doing the same.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zelm/zelm_client.h"
#include "emulator/emulator.h"
#include "support/loopback.h"

extern char** environ;

namespace {

using zelm::Object;

// True when a TCP connection to address:port is accepted.
bool accepts(const std::string& address, uint16_t port) {
  // Connects and closes at once without sending anything, so it tests the listener and not the
  // protocol behind it. A refused connection gives false.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Uses a new client for each call, so the answer cannot come from values an earlier client has
// kept.
std::string firstSerial(const std::string& cardUrl) {
  zelm::Client client;
  std::deque<Object> values;
  client.getPathValues(cardUrl + "common/serial", values);
  return values.front().stringValue();
}

TEST(HttpEmulatorProgram, ServesHttpCardsAndTrpModulesOnOneAddress) {
  ASSERT_STRNE(OHMLANE_EMULATOR_PATH, "");
  const std::string address = ohmlane_test::claimLoopbackHost();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, where the loop below looks for
  // its messages. The child has no use for the read end and closes it.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args{OHMLANE_EMULATOR_PATH, "--host",       address,          "--trp-slots", "3",
                                "--http-cards",        "slot1_1:PQM-2106,slot2_1", "--http-port", "18080"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn.
  // posix_spawn needs the null pointer at the end to know where the list stops.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, OHMLANE_EMULATOR_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);

  std::string out;
  // Output may arrive in pieces, so it is collected until the ready line is complete. The loop
  // also ends after 10 seconds of silence, or at end of file if the child exits early, which is
  // seen only because the parent has closed its own write end.
  while (out.find("ready\n") == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // slot2_1 was given without a model and must be announced with the default, PQM-2104.
  EXPECT_NE(out.find("HTTP " + address + ":18080 cards slot1_1:PQM-2106,slot2_1:PQM-2104\n"), std::string::npos) << out;
  ASSERT_NE(out.find("ready\n"), std::string::npos) << out;

  zelm::Client client;
  std::deque<Object> values;
  client.getPathValues(address + ":18080/card/", values);
  EXPECT_EQ(values.front().size(), 2u);
  values.clear();
  client.getPathValues(address + ":18080/card/slot1_1/ohmlane/channels_count", values);
  EXPECT_EQ(values.front(), Object(int64_t{16}));
  EXPECT_TRUE(accepts(address, 7117));

  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // SIGTERM must lead to an orderly exit with code 0. A process killed by the signal itself would
  // fail WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(HttpEmulatorInProcess, AHostServesItsConfiguredCardsBesideItsTrpModules) {
  emulator::Host config;
  config.address = ohmlane_test::claimLoopbackHost();
  config.trpSlots = {2};
  config.httpPort = 18081;
  config.httpCards = emulator::parseCardList("slot1_1:PQM-2114");
  // The second host has no HTTP cards, so its http() is null while the first host has both servers
  // on one address.
  emulator::Host trpOnly;
  trpOnly.address = ohmlane_test::claimLoopbackHost();
  trpOnly.trpSlots = {1};
  emulator::Emulator emu({config, trpOnly});
  emu.start();
  ASSERT_NE(emu.http(config.address), nullptr);
  EXPECT_EQ(emu.http(trpOnly.address), nullptr);
  EXPECT_NE(emu.trp(config.address), nullptr);
  // The card is edited after start(), so the serial read next proves that changes reach a server
  // that is already running.
  emu.http(config.address)->editCard("slot1_1", [](emulator::PqmCard& c) { c.serial = "SN42"; });
  EXPECT_EQ(firstSerial(config.address + ":18081/card/slot1_1/"), "SN42");
  // A host without HTTP cards refuses HTTP at once.
  EXPECT_FALSE(accepts(trpOnly.address, emulator::kHttpPort));
  // After stop() the port must refuse connections, so the listener has to be closed by the time
  // the call returns.
  emu.stop();
  EXPECT_FALSE(accepts(config.address, 18081));
}

TEST(HttpEmulatorCardList, ParsesNamesAndModels) {
  const auto cards = emulator::parseCardList("slot1_1:PQM-2107,inst5");
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].name, "slot1_1");
  EXPECT_EQ(cards[0].model, "PQM-2107");
  EXPECT_EQ(cards[1].name, "inst5");
  EXPECT_EQ(cards[1].model, "PQM-2104");
  // Each entry breaks one rule: no cards at all, an empty item, a colon without a model, a slash
  // in a name, a name used twice, and a model without a name.
  for (const char* bad : {"", "a,,b", "a:", "a/b", "x,x", ":PQM-2104"})
    EXPECT_THROW(emulator::parseCardList(bad), std::invalid_argument) << bad;
}

}  // namespace
