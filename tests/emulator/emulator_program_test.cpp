// The ohmlane-emulator program run as a process of its own, as a user or a
// test of another language would run it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "emulator/trp_module.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "support/loopback.h"
#include "support/program_run.h"

// POSIX leaves it to the program to declare this variable; it is passed on so the child inherits
// the test's environment.
extern char** environ;

namespace {

// Owns one child process and the read end of a pipe on its standard output. Check spawned first,
// optionally read until ready, then call stop or wait once for the exit code; the destructor
// cleans up if neither was reached.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end, and the read end, which belongs
    // to the parent, is closed. Standard error stays inherited, so messages appear in the test's
    // own output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = OHMLANE_EMULATOR_PATH;
    // argv needs writable char pointers. They point into program and args, which both live until
    // posix_spawn has returned.
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number instead of setting errno, with 0 for success.
    spawned = posix_spawn(&pid, OHMLANE_EMULATOR_PATH, &actions, nullptr, argv.data(), environ) == 0;
    // The parent also gives up its write end here. While it held that open, read would not report
    // end of file after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = fds[0];
  }
  ~Program() {
    // Reached with a live child when an ASSERT leaves the test early; killing and reaping it
    // avoids a stray server and a zombie. An already reaped pid must not be signalled, as the
    // system may have reused it.
    if (spawned && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(out);
  }

  // Lines of its standard output up to "ready" (or its end), within 10 s.
  std::string readUntilReady() {
    std::string text;
    const auto deadline = platform::Deadline::after(std::chrono::seconds(10));
    // The whole accumulated text is searched each time, so a "ready" line split across two reads
    // is still found.
    while (text.find("ready\n") == std::string::npos && !deadline.passed()) {
      platform::PollEntry e{out, platform::kPollRead, 0};
      int error = 0;
      // Ends the loop on timeout or poll error. The text so far is returned in those cases too, so
      // the caller must check that it contains "ready".
      if (platform::pollSockets(&e, 1, deadline.remainingMs(), &error) <= 0) break;
      char buf[256];
      const ssize_t n = ::read(out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }

  // Has no time limit of its own: it blocks until the child has exited after the signal.
  int stop(int sig) {
    ::kill(pid, sig);
    return wait();
  }
  int wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    reaped = true;
    // Gives -1 when a signal ended the process, so a caller expecting 0 after SIGTERM is checking
    // that the program handled it and exited normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Must be true before stop or wait is used, because kill and waitpid give a pid of 0 a meaning
  // that covers the whole process group.
  bool spawned = false;

 private:
  pid_t pid = 0;
  int out = -1;
  bool reaped = false;
};

TEST(EmulatorProgram, ServesTheGivenSlotsUntilTerminated) {
  const std::string host = ohmlane_test::claimLoopbackHost();
  Program program({"--host", host, "--trp-slots", "2,6"});
  ASSERT_TRUE(program.spawned);
  const std::string banner = program.readUntilReady();
  EXPECT_NE(banner.find("TRP " + host + ":7117 slots 2,6"), std::string::npos) << banner;
  // Fatal, unlike the check before it: there is no point connecting to a server that has not
  // reported ready.
  ASSERT_NE(banner.find("ready"), std::string::npos) << banner;

  TrpLineList lines;
  TrpLineList ok;
  TrpLineList failed;
  // The line names the host and slot 6, one of the two slots given on the command line.
  trp_append_line(&lines, trp_make_line((host + " 6").c_str()));
  TrpClient* client = nullptr;
  ASSERT_EQ(trp_open(&client, 0, &lines, &ok, &failed), 0);
  ASSERT_NE(trp_first_line(&ok), nullptr);
  client->timeoutSeconds = 5;
  ASSERT_EQ(trp_send_command(client, 0, emulator::trp_command::kIdentify, ""), 0);
  int index = 0;
  // Starting at -1 keeps a reply that fills in nothing from passing as a valid module id.
  int32_t status = -1;
  int32_t id = -1;
  // The reply is expected under the bitwise complement of the command code. The result 2 matches
  // the two fields in the format, status and id.
  EXPECT_EQ(trp_receive_reply(client, &index, ~emulator::trp_command::kIdentify, "%4 %4", &status, &id), 2);
  EXPECT_EQ(id, emulator::kModuleId);
  trp_close(client);
  trp_free_lines(&ok);
  trp_free_lines(&failed);

  EXPECT_EQ(program.stop(SIGTERM), 0);
}

TEST(EmulatorProgram, RejectsABadCommandLine) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"--trp-slots", "3"}, {"--host", "127.0.0.1", "--trp-slots", "300"}, {"--host"}, {"--bogus", "1"}}) {
    Program program(args);
    ASSERT_TRUE(program.spawned);
    // No signal is sent, so the program has to end by itself with the command-line error code.
    EXPECT_EQ(program.wait(), 2);
  }
}

// What the program says and how it exits, case by case: standard output and
// standard error apart.
TEST(EmulatorProgram, MessagesAndExitCodes) {
  const std::string host = ohmlane_test::claimLoopbackHost();
  // A port already taken on this host.
  int error = 0;
  // Held open through the loop so that the cases reaching the listen step on port 7117 find it in
  // use. The cases with status 2 fail earlier, while the options are checked.
  const platform::SocketHandle taken = platform::openListener(host, 7117, 1, &error);
  ASSERT_NE(taken, platform::kInvalidSocket) << error;
  const std::string tryHelp = "Try 'ohmlane-emulator --help'.\n";
  struct Case {
    std::vector<std::string> args;
    // 2 stands for a rejected command line, 1 for accepted options whose server could not start.
    // Only the first kind is followed by the help hint.
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "ohmlane-emulator: no --host given\n" + tryHelp},
      {{"--bogus", "1"}, 2, "ohmlane-emulator: unknown option --bogus\n" + tryHelp},
      {{"--trp-slots", "3"}, 2, "ohmlane-emulator: --trp-slots before any --host\n" + tryHelp},
      {{"--dds"}, 2, "ohmlane-emulator: --dds before any --host\n" + tryHelp},
      {{"--host"}, 2, "ohmlane-emulator: --host needs a value\n" + tryHelp},
      {{"--host", "localhost"}, 2, "ohmlane-emulator: --host: not an IPv4 address: localhost\n" + tryHelp},
      {{"--host", host, "--http-port", "abc"}, 2,
       "ohmlane-emulator: --http-port: not a port number (1 to 65535): abc\n" + tryHelp},
      {{"--host", host, "--http-port", "8080x"}, 2,
       "ohmlane-emulator: --http-port: not a port number (1 to 65535): 8080x\n" + tryHelp},
      {{"--host", host, "--trp-port", "0"}, 2,
       "ohmlane-emulator: --trp-port: not a port number (1 to 65535): 0\n" + tryHelp},
      {{"--host", host, "--trp-port", "65536"}, 2,
       "ohmlane-emulator: --trp-port: not a port number (1 to 65535): 65536\n" + tryHelp},
      {{"--host", host, "--dds-domain", "-1"}, 2,
       "ohmlane-emulator: --dds-domain: not a DDS domain (0 to 232): -1\n" + tryHelp},
      {{"--host", host, "--trp-slots", "300"}, 2,
       "ohmlane-emulator: --trp-slots: slot out of range 1-255: 300\n" + tryHelp},
      {{"--host", host, "--http-cards", "a,a"}, 2, "ohmlane-emulator: --http-cards: card listed twice: a\n" + tryHelp},
      // The system's texts when a server cannot listen (an address of a
      // documentation network, never this machine's).
      {{"--host", "192.0.2.1", "--trp-slots", "3"}, 1,
       "ohmlane-emulator: cannot listen on 192.0.2.1:7117: Cannot assign requested address\n"},
      {{"--host", host, "--trp-slots", "3"}, 1,
       "ohmlane-emulator: cannot listen on " + host + ":7117: Address already in use\n"},
      {{"--host", host, "--http-cards", "slot1_1", "--http-port", "7117"}, 1,
       "ohmlane-emulator: cannot serve HTTP on " + host + ":7117: Address already in use\n"},
  };
  for (const Case& c : cases) {
    const ohmlane_test::ProgramRun r = ohmlane_test::runProgram(OHMLANE_EMULATOR_PATH, c.args);
    // The cases share the same check lines, so the expected message is attached to tell which one
    // failed.
    SCOPED_TRACE(c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Released only after the loop, since the address-in-use cases depend on it.
  platform::closeSocket(taken);

  const ohmlane_test::ProgramRun help = ohmlane_test::runProgram(OHMLANE_EMULATOR_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the usage line.
  EXPECT_EQ(help.out.rfind("usage: ohmlane-emulator --host ADDRESS", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--http-port PORT   the HTTP port (default 80, which needs privileges)"), std::string::npos);
}

// HTTP on its default port 80, for a user who may not bind it: the system's
// text and the option that helps.
TEST(EmulatorProgram, PrivilegedDefaultPortNamesTheOption) {
  ohmlane_test::RunOptions asUser;
  // Root may bind port 80, so the program is run under another uid to provoke the refusal.
  if (::geteuid() == 0) asUser.uid = 65534;
  asUser.limit = std::chrono::seconds(5);  // where the port is free to bind, it serves until killed
  const std::string host = ohmlane_test::claimLoopbackHost();
  const ohmlane_test::ProgramRun r =
      ohmlane_test::runProgram(OHMLANE_EMULATOR_PATH, {"--host", host, "--http-cards", "slot1_1"}, asUser);
  // Seeing "ready" means the bind succeeded, as on systems that let ordinary users have low ports;
  // the refusal cannot be tested there.
  if (r.out.find("ready") != std::string::npos) GTEST_SKIP() << "port 80 needs no privilege here";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Two lines are expected: the system's reason for the failure, then advice naming the option
  // that selects another port.
  EXPECT_EQ(r.err, "ohmlane-emulator: cannot serve HTTP on " + host +
                       ":80: Permission denied\n"
                       "ohmlane-emulator: ports below 1024 need privileges: choose another with --http-port, "
                       "e.g. --http-port 8080\n");
}

}  // namespace
