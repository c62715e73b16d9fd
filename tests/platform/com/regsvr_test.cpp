// zrix-regsvr's answers: its messages, exit codes and help.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/process/process.h"
#include "registry_root.h"
#include "support/program_run.h"

namespace {

// A status of -1 means that the tool could not be started through the pipe or did not exit
// normally, for example because a signal ended it.
struct Outcome {
  int status;
  std::string output;
};

// The arguments go through the shell as they are, so callers must quote paths themselves. Both
// output streams arrive mixed in one string.
Outcome run(const std::string& arguments) {
  const std::string command = std::string("'") + ZRIX_REGSVR + "' " + arguments + " 2>&1";
  Outcome result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
  // The pipe has been read to its end by now; closing it earlier could stop the tool in the middle
  // of writing. pclose returns a wait status, from which the exit code must be extracted.
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

using Regsvr = TempRegistry;

TEST_F(Regsvr, RefusesWhatItCannotRegister) {
  Outcome r = run("/nonexistent/libnothing.so");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "zrix-regsvr: /nonexistent/libnothing.so: no such module\n");

  // A library without the entry points: libzrix_com itself.
  const std::string runtime = zrix::modulePath(reinterpret_cast<const void*>(&SysAllocString));
  // The runtime library is found by the address of one of its own functions. It loads, but lacks
  // the entry points, and the message names the one the chosen mode needs: DllRegisterServer
  // machine-wide, DllInstall with --user.
  r = run("'" + runtime + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "zrix-regsvr: " + runtime + " has no DllRegisterServer\n");
  r = run("--user '" + runtime + "'");
  EXPECT_EQ(r.output, "zrix-regsvr: " + runtime + " has no DllInstall\n");

  // A wrong command line exits with 2, a module that fails with 1, so scripts can tell the two
  // apart.
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--bogus x.so").status, 2);
  EXPECT_EQ(run("a.so b.so").status, 2);
}

TEST_F(Regsvr, ReportsSuccessAndTheModule) {
  const Outcome r = run(std::string("'") + ZRIX_TEST_SERVER + "'");
  EXPECT_EQ(r.status, 0);
  // The slash after "registered" shows that the module is reported by its absolute path.
  EXPECT_NE(r.output.find("registered /"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("(DllRegisterServer)"), std::string::npos) << r.output;
}

// What the tool says and how it exits, case by case: standard output and
// standard error apart.
TEST_F(Regsvr, MessagesAndExitCodes) {
  // The tool prints resolved paths, so the expected text must be resolved as well, or a symbolic
  // link in the build folder would break the comparison.
  const std::string server = realPath(ZRIX_TEST_SERVER);
  const std::string unloadable = realPath(ZRIX_TEST_UNLOADABLE_SERVER);
  const std::string machine = (root() / "HKLM").string();
  const std::string user = (root() / "HKCU").string();
  const std::string usage =
      "usage: zrix-regsvr [--user] [--unregister] <module.so>   (zrix-regsvr --help says more)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The rows run in order against one registry: each unregistering row removes what the row before
  // it registered. The unloadable server's message ends in the dynamic loader's own text, which
  // names the library it could not find.
  const Case cases[] = {
      {{}, 2, "", "zrix-regsvr: no module given\n" + usage},
      {{"--bogus", "x.so"}, 2, "", "zrix-regsvr: unknown option --bogus\n" + usage},
      {{"a.so", "b.so"}, 2, "", "zrix-regsvr: one module at a time: a.so and b.so\n" + usage},
      {{"/nonexistent/libnothing.so"}, 1, "", "zrix-regsvr: /nonexistent/libnothing.so: no such module\n"},
      {{ZRIX_TEST_UNLOADABLE_SERVER}, 1, "",
       "zrix-regsvr: cannot load " + unloadable +
           ": libzrix_test_absent.so: cannot open shared object file: No such file or directory\n"},
      {{ZRIX_TEST_SERVER}, 0, "zrix-regsvr: registered " + server + " machine-wide (DllRegisterServer), in " + machine + "\n",
       ""},
      {{"-u", ZRIX_TEST_SERVER}, 0,
       "zrix-regsvr: unregistered " + server + " machine-wide (DllUnregisterServer), in " + machine + "\n", ""},
      {{"--user", ZRIX_TEST_SERVER}, 0,
       "zrix-regsvr: registered " + server + " for this user (DllInstall), in " + user + "\n", ""},
      {{"--user", "--unregister", ZRIX_TEST_SERVER}, 0,
       "zrix-regsvr: unregistered " + server + " for this user (DllInstall), in " + user + "\n", ""},
  };
  for (const Case& c : cases) {
    const ohmlane_test::ProgramRun r = ohmlane_test::runProgram(ZRIX_REGSVR, c.args);
    // Rows have no names, so a failure is traced by the expected message: the error text, or the
    // normal output where no error is expected.
    SCOPED_TRACE(c.err.empty() ? c.out : c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }

  // --help: on standard output, with where the registry lives now.
  const ohmlane_test::ProgramRun help = ohmlane_test::runProgram(ZRIX_REGSVR, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind with position 0 only looks at the start, so this checks that the help begins with the
  // usage line.
  EXPECT_EQ(help.out.rfind("usage: zrix-regsvr [--user] [--unregister] <module.so>\n", 0), 0u) << help.out;
  const std::string parts[] = {"ZRIX_REGISTRY_ROOT", "/var/lib/zrix/registry/HKLM",
                               "${XDG_CONFIG_HOME:-~/.config}/zrix/registry/HKCU",
                               "  machine hive  " + machine + "\n  user hive     " + user + "\n"};
  // The two default places are expected as literal text, with the XDG variable unexpanded. The
  // last part shows the hives in use now, which follow the fixture's ZRIX_REGISTRY_ROOT.
  for (const std::string& part : parts) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
}

// A machine-wide registration the user may not write: the system's reason
// and the way out.
TEST_F(Regsvr, MachineHiveWithoutPermissionIsExplained) {
  // Only root may switch to another user id, so the test is skipped for everyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the tool as another user";
  const std::string server = realPath(ZRIX_TEST_SERVER);
  const std::string machine = (root() / "HKLM").string();
  // The fixture's folder comes from mkdtemp, which opens it to its owner only. Run under another
  // user id, the tool cannot write there, and the server returns 0x80070005, which is
  // E_ACCESSDENIED.
  const ohmlane_test::ProgramRun r = ohmlane_test::runProgram(ZRIX_REGSVR, {ZRIX_TEST_SERVER}, {.uid = 65534});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zrix-regsvr: registering " + server +
                       " machine-wide failed: DllRegisterServer returned 0x80070005: Permission denied\n"
                       "zrix-regsvr: the machine hive " + machine + " needs root; --user registers for this user only\n");
}

}  // namespace
