// zrix-regsvr's answers on modules it cannot register.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>

#include "platform/com/bstr.h"
#include "platform/process/process.h"
#include "registry_root.h"

namespace {

struct Outcome {
  int status;
  std::string output;
};

Outcome run(const std::string& arguments) {
  const std::string command = std::string("'") + ZRIX_REGSVR + "' " + arguments + " 2>&1";
  Outcome result{-1, {}};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.output += buffer;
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
  r = run("'" + runtime + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "zrix-regsvr: " + runtime + " has no DllRegisterServer\n");
  r = run("--user '" + runtime + "'");
  EXPECT_EQ(r.output, "zrix-regsvr: " + runtime + " has no DllInstall\n");

  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("--bogus x.so").status, 2);
  EXPECT_EQ(run("a.so b.so").status, 2);
}

TEST_F(Regsvr, ReportsSuccessAndTheModule) {
  const Outcome r = run(std::string("'") + ZRIX_TEST_SERVER + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("DllRegisterServer in /"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("succeeded"), std::string::npos) << r.output;
}

}  // namespace
