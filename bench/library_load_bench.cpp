// What the DDS module's type descriptions add to loading the driver
// library: dlopen of libZrixOhmlane_64.so in a fresh process, with the
// descriptions built while it loads, next to the same load in a process
// whose Fast DDS already knows them (the library then builds none). The two
// kinds of process run in turn, alternating which goes first; the medians
// and their ratio are printed.
#include <dlfcn.h>
#include <fastrtps/types/TypeObjectFactory.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dds/idl_descriptions.h"

extern char** environ;

namespace {

// One child: the microseconds its dlopen took, on stdout.
int child(bool described) {
  auto* factory = eprosima::fastrtps::types::TypeObjectFactory::get_instance();
  if (described) {
    idl::descriptions();  // this process's Fast DDS knows the module already
  } else if (factory->get_type_object("Message", true) != nullptr) {
    std::fprintf(stderr, "the module was described before the load\n");
    return 1;
  }
  const auto begin = std::chrono::steady_clock::now();
  void* library = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
  const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", ::dlerror());
    return 1;
  }
  if (factory->get_type_object("Message", true) == nullptr) {
    std::fprintf(stderr, "the library left the module undescribed\n");
    return 1;
  }
  std::printf("%.1f\n", took);
  std::fflush(stdout);
  _exit(0);  // no unload: only the load is measured
}

double run(const char* self, const char* mode) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {self, "--child", mode};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char text[64] = {};
  const ssize_t got = spawned == 0 ? read(out[0], text, sizeof text - 1) : -1;
  close(out[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::strtod(text, nullptr);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return child(std::strcmp(argv[2], "described") == 0);
  const int rounds = 41;
  std::vector<double> building, known, ratio;
  for (int r = 0; r < rounds; ++r) {
    double a = 0, b = 0;
    if (r % 2 == 0) {
      a = run(argv[0], "building");
      b = run(argv[0], "described");
    } else {
      b = run(argv[0], "described");
      a = run(argv[0], "building");
    }
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "a loading process failed\n");
      return 1;
    }
    building.push_back(a);
    known.push_back(b);
    ratio.push_back(a / b);
  }
  std::printf("loading libZrixOhmlane_64.so in a fresh process (%d of each, in turn)\n", rounds);
  std::printf("  %-44s %10.2f ms\n", "building the module's descriptions", median(building) / 1000);
  std::printf("  %-44s %10.2f ms\n", "the module already described to Fast DDS", median(known) / 1000);
  std::vector<double> added;
  for (int r = 0; r < rounds; ++r) added.push_back(building[r] - known[r]);
  std::printf("  added by the descriptions (target under 5 ms) %8.2f ms\n", median(added) / 1000);
  std::printf("  ratio %10.2f\n", median(ratio));
  return 0;
}
