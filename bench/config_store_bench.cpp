// Loading the configuration store file at 1,000, 10,000 and 100,000
// sessions with as many logical names, next to the least a reader of the
// same file must do: read it and parse it with Jansson (the tree freed
// again), in alternating batches. Prints the time per entry (sessions plus
// logical names) of both, the ratio store / bare, and the store's time per
// entry against the smallest size: near 1.0 when loading is linear.
// Options: --seconds=S per size (default 2).
#include <jansson.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "platform/config_store/config_store.h"

namespace {

// Sessions, every tenth on a hardware asset, and one logical name each.
std::string storeText(int count) {
  std::string out = "{\"hardwareAssets\": [{\"name\": \"Rack\", \"ioResourceDescriptor\": \"TCPIP::127.0.0.1::INSTR\"}],\n"
                    "\"sessions\": [";
  for (int i = 0; i < count; ++i) {
    out += (i ? ",\n" : "") + std::string("{\"name\": \"Session") + std::to_string(i) + "\"" +
           (i % 10 == 0 ? ", \"hardwareAsset\": \"rack\"" : "") + ", \"simulate\": true}";
  }
  out += "],\n\"logicalNames\": [";
  for (int i = 0; i < count; ++i) {
    out += (i ? ",\n" : "") + std::string("{\"name\": \"Bench") + std::to_string(i) + "\", \"session\": \"session" +
           std::to_string(count - 1 - i) + "\"}";
  }
  return out + "]}\n";
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) seconds = std::atof(argv[i] + 10);
  }
  char folder[] = "/tmp/zrix-store-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(folder) + "/store.json";
  double firstPerEntry = 0.0;
  for (const int count : {1000, 10000, 100000}) {
    { std::ofstream(path, std::ios::binary) << storeText(count); }
    config_store::ConfigStore store;
    const auto loaded = store.Deserialize(path);
    if (loaded.status != config_store::LoadStatus::Loaded || store.FindDriverSession("bench0") == nullptr) {
      std::fprintf(stderr, "the store did not load: %s\n", loaded.error.c_str());
      return 1;
    }
    const auto medians = bench::measure(
        [&] { store.Deserialize(path); },
        [&] {
          const std::string text = readWhole(path);
          json_error_t error;
          json_t* root = json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES, &error);
          if (root == nullptr) throw std::runtime_error("bare parse failed");
          json_decref(root);
        },
        seconds, 1, 1);
    const double entries = 2.0 * count;
    const double perEntry = medians.driver / entries;
    if (firstPerEntry == 0.0) firstPerEntry = perEntry;
    std::printf("%7d sessions + %7d logical names   store %8.3f us/entry   bare read+parse %8.3f us/entry   "
                "store/bare %5.2f   per entry vs 1k %5.2f\n",
                count, count, perEntry, medians.bare / entries, medians.driver / medians.bare, perEntry / firstPerEntry);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
