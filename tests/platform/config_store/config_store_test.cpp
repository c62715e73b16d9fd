// The configuration store file: what a valid file gives, where it is found,
// the missing file that means no store, and every malformed file refused
// with a text naming the file and the place of the fault; the store as a
// COM class created by its class id.
#include "platform/config_store/config_store.h"

#include "platform/com/runtime.h"
#include "platform/config_store/config_store_class.h"
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using config_store::ComponentKind;
using config_store::ConfigStore;
using config_store::LoadStatus;

// Exercises the configuration store from JSON text up to its COM class. Parsing is tested on text
// held in memory, first on this sample and then on malformed variants whose error texts are
// compared. The StoreFile fixture adds a directory and a registry root of its own for tests that
// need files, locations or COM. They cover where the store is looked for, how long a very large
// store takes to load, and which kinds of file are refused. Throughout, a failed load must leave
// the store empty, and names match without regard to case.
const char* kStore = R"({
  "logicalNames": [{"name": "Bench1", "session": "PQM-Session"}],
  "hardwareAssets": [{"name": "Rack3", "ioResourceDescriptor": "TCPIP::127.0.0.5::INSTR"}],
  "softwareModules": [{"name": "ZrixOhmlane", "physicalNames": ["Channel!!CH1", "Channel!!CH2"],
                       "dataComponents": [{"name": "Configurable Initial Settings", "type": "Structure",
                         "components": [{"name": "model", "type": "String", "value": "PQM-2106"},
                                        {"name": "Count", "type": "Integer", "value": -5},
                                        {"name": "Level", "type": "Real", "value": 2.5},
                                        {"name": "On", "type": "Boolean", "value": true},
                                        {"name": "Api", "type": "APIReference", "value": 17}]}]}],
  "sessions": [{"name": "PQM-Session", "hardwareAsset": "Rack3", "softwareModule": "ZrixOhmlane",
                "simulate": true, "cache": false, "driverSetup": "Model=PQM-2105",
                "virtualNames": [{"name": "Ch", "mapTo": "CH",
                                  "ranges": [{"min": 1, "max": 4, "startingPhysicalIndex": 1}]},
                                 {"name": "Out", "mapTo": "CH9"}]},
               {"name": "Bare"}]
})";

TEST(ConfigStore, ReadsEveryPartOfAStore) {
  ConfigStore store;
  // The second argument is only a label that error texts begin with. No file of that name is
  // opened.
  const auto result = store.Parse(kStore, "store.json");
  ASSERT_EQ(result.status, LoadStatus::Loaded) << result.error;
  // Bench1 is a logical name, so the lookup goes from it to the session it names, here
  // PQM-Session, and ignores case.
  const auto* session = store.FindDriverSession("bench1");
  ASSERT_NE(session, nullptr);
  // The same pointer, not just equal contents: a logical name and a session name lead to one
  // object.
  EXPECT_EQ(session, store.FindDriverSession("PQM-SESSION"));
  EXPECT_EQ(session->name, "PQM-Session");
  ASSERT_NE(session->hardwareAsset, nullptr);
  EXPECT_EQ(session->hardwareAsset->ioResourceDescriptor, "TCPIP::127.0.0.5::INSTR");
  ASSERT_NE(session->softwareModule, nullptr);
  EXPECT_EQ(session->softwareModule->physicalNames, (std::vector<std::string>{"Channel!!CH1", "Channel!!CH2"}));
  EXPECT_TRUE(session->simulate);
  EXPECT_FALSE(session->cache);
  // The sample gives neither rangeCheck nor interchangeCheck, so these two lines check the
  // defaults, true and false. The cache value above is an explicit false that overrides a default
  // of true, as Bare shows below.
  EXPECT_TRUE(session->rangeCheck);
  EXPECT_FALSE(session->interchangeCheck);
  EXPECT_EQ(session->driverSetup, "Model=PQM-2105");
  ASSERT_EQ(session->virtualNames.size(), 2u);
  ASSERT_EQ(session->virtualNames[0].ranges.size(), 1u);
  EXPECT_EQ(session->virtualNames[0].ranges[0].maximum, 4);
  // Out has no ranges entry at all, which is read as an empty list and not as an error.
  EXPECT_TRUE(session->virtualNames[1].ranges.empty());

  const auto* bare = store.FindDriverSession("Bare");
  ASSERT_NE(bare, nullptr);
  // A session without references is valid. Callers have to expect null for both the hardware asset
  // and the software module.
  EXPECT_EQ(bare->hardwareAsset, nullptr);
  EXPECT_EQ(bare->softwareModule, nullptr);
  EXPECT_TRUE(bare->cache);
  EXPECT_EQ(store.FindDriverSession("Nobody"), nullptr);

  const auto* module = store.FindSoftwareModule("zrixohmlane");
  ASSERT_NE(module, nullptr);
  const auto* settings = config_store::FindComponent(module->dataComponents, "Configurable Initial Settings");
  ASSERT_NE(settings, nullptr);
  ASSERT_EQ(settings->kind, ComponentKind::Structure);
  // Ends the test before the subscripts below, which follow the order of the components in the
  // text.
  ASSERT_EQ(settings->components.size(), 5u);
  EXPECT_EQ(settings->components[0].stringValue, "PQM-2106");
  EXPECT_EQ(settings->components[1].integerValue, -5);
  EXPECT_EQ(settings->components[2].realValue, 2.5);
  EXPECT_TRUE(settings->components[3].booleanValue);
  // APIReference has no kind of its own here, but the component is kept as Other and the load does
  // not fail.
  EXPECT_EQ(settings->components[4].kind, ComponentKind::Other);
}

// Each case pairs a text with the start of its error: the file label, then either the path of the
// entry with zero-based indices or, for broken JSON, a line and column. Ranges are limited both in
// their ends and in how many indices they name: 0 to 2147483647 has valid ends but far more than
// 65536 indices.
TEST(ConfigStore, MalformedFilesAreRefusedWithTheirPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{", "s.json: line 1, column 1: "},
      {"[]", "s.json: the store must be a JSON object"},
      {R"({"session": []})", "s.json: session: is not a member of this entry"},
      {R"({"sessions": {}})", "s.json: sessions: must be an array"},
      {R"({"sessions": [{"name": ""}]})", "s.json: sessions[0].name: must not be empty"},
      {R"({"sessions": [{}]})", "s.json: sessions[0].name: is missing"},
      {R"({"sessions": [{"name": "A"}, {"name": "a"}]})", "s.json: sessions[1].name: session 'a' is given twice"},
      {R"({"sessions": [{"name": "A", "simulate": 1}]})", "s.json: sessions[0].simulate: must be true or false"},
      {R"({"sessions": [{"name": "A", "hardwareAsset": "R"}]})",
       "s.json: sessions[0].hardwareAsset: names no hardware asset of the store: 'R'"},
      {R"({"sessions": [{"name": "A", "softwareModule": "M"}]})",
       "s.json: sessions[0].softwareModule: names no software module of the store: 'M'"},
      {R"({"logicalNames": [{"name": "L", "session": "S"}]})",
       "s.json: logicalNames[0].session: names no session of the store: 'S'"},
      {R"({"sessions": [{"name": "A", "virtualNames": [{"name": "v", "mapTo": "p",
          "ranges": [{"min": 5, "max": 4}]}]}]})",
       "s.json: sessions[0].virtualNames[0].ranges[0].max: the range ends before it starts"},
      {R"({"sessions": [{"name": "A", "virtualNames": [{"name": "v", "mapTo": "p",
          "ranges": [{"min": 0, "max": 2147483647}]}]}]})",
       "s.json: sessions[0].virtualNames[0].ranges[0].max: the range names more than 65536 indices"},
      {R"({"sessions": [{"name": "A", "virtualNames": [{"name": "v", "mapTo": "p",
          "ranges": [{"min": 0, "max": 2147483648}]}]}]})",
       "s.json: sessions[0].virtualNames[0].ranges[0].max: must be an integer from -2147483648 to 2147483647"},
      {R"({"softwareModules": [{"name": "M", "physicalNames": [3]}]})",
       "s.json: softwareModules[0].physicalNames[0]: a physical name must be a text"},
      {R"({"softwareModules": [{"name": "M", "dataComponents": [{"name": "x", "type": "Real", "value": "1"}]}]})",
       "s.json: softwareModules[0].dataComponents[0].value: must be a number"},
      {R"({"softwareModules": [{"name": "M", "dataComponents": [{"name": "x", "type": "Structure",
          "components": [{"name": "y", "type": "Integer"}]}]}]})",
       "s.json: softwareModules[0].dataComponents[0].components[0].value: is missing"},
      {R"({"sessions": [], "sessions": []})", "s.json: line 1, column"},
  };
  for (const auto& [text, error] : cases) {
    ConfigStore store;
    const auto result = store.Parse(text, "s.json");
    EXPECT_EQ(result.status, LoadStatus::Invalid) << text;
    // Compares only as many characters as the expected text has, because some errors go on with
    // details from the JSON reader that are not fixed here.
    EXPECT_EQ(result.error.substr(0, error.size()), error) << text;
    // Several texts hold a valid entry before the faulty one, such as session A before its
    // duplicate. Nothing of it may remain in the store.
    EXPECT_TRUE(store.Sessions().empty() && store.SoftwareModules().empty() && store.HardwareAssets().empty());
  }
}

// Gives each test its own directory and registry root. Both location sources are process-wide, so
// what a test sets has to be undone in TearDown.
class StoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps tests that run at the same time in separate processes out of each
    // other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("zrix-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // Points the registry at an empty directory, so locations set on the machine cannot change
    // what the tests expect.
    setenv("ZRIX_REGISTRY_ROOT", (dir_ / "registry").c_str(), 1);
  }
  void TearDown() override {
    // A location left in the environment would override the registry and the default in tests that
    // run later in this process.
    unsetenv(config_store::kLocationVariable);
    unsetenv("ZRIX_REGISTRY_ROOT");
    std::filesystem::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // The unnamed stream closes at the end of the statement, so the file is complete before its
    // path is returned. Binary mode writes the text byte for byte.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(StoreFile, LocationFromTheEnvironmentElseTheMasterFile) {
  // The variable may come from the environment the tests are started in, so it is removed before
  // the fallback is checked.
  unsetenv(config_store::kLocationVariable);
  EXPECT_EQ(ConfigStore::ProcessDefaultLocation(), "");
  // With no process default, Location falls back to the master location, which is the built-in one
  // as long as the registry names no other.
  EXPECT_EQ(ConfigStore::Location(), config_store::kDefaultMasterLocation);
  setenv(config_store::kLocationVariable, "/tmp/x.json", 1);
  EXPECT_EQ(ConfigStore::Location(), "/tmp/x.json");
}

// Adds the sources one at a time from weakest to strongest, so each step shows the new one
// overriding those before it: master location, process default in the registry, then the
// environment.
TEST_F(StoreFile, LocationsFromTheRegistry) {
  unsetenv(config_store::kLocationVariable);
  using zrix::registry::Root;
  using zrix::registry::Value;
  ASSERT_EQ(zrix::registry::setValue(Root::LocalMachine, config_store::kRegistryKey, "MasterLocation",
                                     Value::string("/srv/master.json")),
            S_OK);
  EXPECT_EQ(ConfigStore::Location(), "/srv/master.json");
  ASSERT_EQ(zrix::registry::setValue(Root::LocalMachine, config_store::kRegistryKey, "ProcessDefaultLocation",
                                     Value::string("/srv/process.json")),
            S_OK);
  EXPECT_EQ(ConfigStore::Location(), "/srv/process.json");
  // The environment overrides the registry.
  setenv(config_store::kLocationVariable, "/tmp/env.json", 1);
  EXPECT_EQ(ConfigStore::Location(), "/tmp/env.json");
}

// A large store: `sessions` sessions, every hundredth on one of 100
// hardware assets and software modules, and `logical` logical names, the
// i-th naming session i (modulo the sessions); `edit` may change the text
// of entry i of a list before it is written.
struct LargeStore {
  // Must be above 0 whenever logical is, because the logical names are spread with i % sessions.
  int sessions = 0;
  int logical = 0;
  // Left empty, it changes nothing. Otherwise it gets the list's name, the index and the finished
  // entry, and returns the text to write in its place.
  std::function<std::string(const char* list, int i, std::string entry)> edit;

  // Builds the JSON by hand, with a comma before each entry but the first. Only sessions and
  // logical names pass through edit.
  std::string text() const {
    auto entry = [this](const char* list, int i, std::string e) { return edit ? edit(list, i, std::move(e)) : e; };
    std::string out = "{\"hardwareAssets\": [";
    for (int i = 0; i < 100; ++i) {
      out += (i ? "," : "") + std::string("{\"name\": \"Rack") + std::to_string(i) +
             "\", \"ioResourceDescriptor\": \"TCPIP::127.0.0." + std::to_string(i + 1) + "::INSTR\"}";
    }
    out += "], \"softwareModules\": [";
    for (int i = 0; i < 100; ++i) {
      out += (i ? "," : "") + std::string("{\"name\": \"Module") + std::to_string(i) + "\"}";
    }
    out += "],\n\"sessions\": [";
    for (int i = 0; i < sessions; ++i) {
      // Session 54300 gets asset 54300 / 100 % 100 = 43. The references are written as rack and
      // MODULE while the definitions say Rack and Module, so resolving them also has to ignore
      // case.
      const std::string place = i % 100 == 0 ? ", \"hardwareAsset\": \"rack" + std::to_string(i / 100 % 100) +
                                                   "\", \"softwareModule\": \"MODULE" + std::to_string(i / 100 % 100) + "\""
                                             : "";
      out += (i ? ",\n" : "") + entry("sessions", i, "{\"name\": \"Session" + std::to_string(i) + "\"" + place + "}");
    }
    out += "],\n\"logicalNames\": [";
    for (int i = 0; i < logical; ++i) {
      out += (i ? ",\n" : "") + entry("logicalNames", i,
                                      "{\"name\": \"Bench" + std::to_string(i) + "\", \"session\": \"session" +
                                          std::to_string(i % sessions) + "\"}");
    }
    return out + "]}\n";
  }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers with these macros, while Clang answers through __has_feature. That
// query stands in a nested #if because a compiler without __has_feature could not parse it on the
// #elif line.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Processor time used by the calling thread alone. It does not advance while the thread sleeps or
// waits, so it measures work and not delay.
std::chrono::nanoseconds threadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST_F(StoreFile, OneHundredThousandSessionsAndLogicalNamesLoadInLinearTime) {
  // Sanitized builds run much slower and get a wider limit. Both limits are far below what
  // comparing each name with all earlier ones would take.
  const auto bound = kSanitized ? std::chrono::seconds(30) : std::chrono::seconds(1);
  // The last entry repeats or misses a name: found only after every name
  // before it was entered.
  auto last = [](const char* which, std::string replacement) {
    // Captures by copy, because the returned function is called long after last has returned.
    return [which, replacement](const char* list, int i, std::string entry) {
      // Index 99999 is the last of 100000 entries, so the replacement hits the end of the chosen
      // list and leaves the other list alone.
      return std::string(list) == which && i == 99999 ? replacement : entry;
    };
  };
  // An empty error marks a case that must load. The others give the error without the path, which
  // is put in front when comparing.
  const struct {
    const char* name;
    LargeStore store;
    std::string error;
  } cases[] = {
      {"valid", {100000, 100000, nullptr}, ""},
      {"sessions only", {100000, 0, nullptr}, ""},
      {"session given twice", {100000, 100000, last("sessions", "{\"name\": \"SESSION0\"}")},
       ": sessions[99999].name: session 'SESSION0' is given twice"},
      {"logical name given twice", {100000, 100000, last("logicalNames", R"({"name": "bench0", "session": "Session1"})")},
       ": logicalNames[99999].name: logical name 'bench0' is given twice"},
      {"logical name of no session", {100000, 100000, last("logicalNames", R"({"name": "Bench", "session": "Nobody"})")},
       ": logicalNames[99999].session: names no session of the store: 'Nobody'"},
      {"session of no asset", {100000, 100000, last("sessions", R"({"name": "S", "hardwareAsset": "Rack100"})")},
       ": sessions[99999].hardwareAsset: names no hardware asset of the store: 'Rack100'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file. Building and writing the text happens before the clock
    // starts, so only the load is timed.
    const std::string path = write("large.json", c.store.text());
    ConfigStore store;
    // The thread's own processor time: other tests running beside this one
    // on a loaded machine do not count, a quadratic load still takes minutes.
    const auto start = threadCpuTime();
    const auto result = store.Deserialize(path);
    const auto took = threadCpuTime() - start;
    EXPECT_LT(took, bound) << std::chrono::duration<double>(took).count() << " s";
    if (!c.error.empty()) {
      EXPECT_EQ(result.status, LoadStatus::Invalid);
      // Compared in full here, unlike the malformed texts above, since these errors contain
      // nothing that comes from the JSON reader.
      EXPECT_EQ(result.error, path + c.error);
      // Session1 is a valid entry in each failing text, so finding it would mean that a refused
      // file had left data behind.
      EXPECT_EQ(store.FindDriverSession("Session1"), nullptr);
      continue;
    }
    ASSERT_EQ(result.status, LoadStatus::Loaded) << result.error;
    ASSERT_EQ(store.Sessions().size(), 100000u);
    // Samples both ends and the middle. 0 and 99900 are multiples of 100 and take the branch with
    // an asset and a module.
    for (const int i : {0, 1, 54321, 99900, 99999}) {
      const auto* session = store.FindDriverSession("SESSION" + std::to_string(i));
      ASSERT_NE(session, nullptr) << i;
      EXPECT_EQ(session->name, "Session" + std::to_string(i));
      if (i % 100 == 0) {
        ASSERT_NE(session->hardwareAsset, nullptr);
        EXPECT_EQ(session->hardwareAsset->name, "Rack" + std::to_string(i / 100 % 100));
        ASSERT_NE(session->softwareModule, nullptr);
        EXPECT_EQ(session->softwareModule->name, "Module" + std::to_string(i / 100 % 100));
      } else {
        EXPECT_EQ(session->hardwareAsset, nullptr);
      }
      // Logical name i points to session i % 100000, which is i itself for these samples. In the
      // case without logical names the lookup must give null.
      EXPECT_EQ(store.FindDriverSession("bench" + std::to_string(i)), c.store.logical ? session : nullptr) << i;
    }
    // One past the last index, for sessions and for logical names.
    EXPECT_EQ(store.FindDriverSession("Session100000"), nullptr);
    EXPECT_EQ(store.FindDriverSession("Bench100000"), nullptr);
    EXPECT_EQ(store.FindSoftwareModule("module99")->name, "Module99");
    EXPECT_EQ(store.FindHardwareAsset("RACK7")->ioResourceDescriptor, "TCPIP::127.0.0.8::INSTR");
  }
}

// Opening or reading a FIFO can wait forever, so the file's kind has to be found out without
// blocking. Each path here is refused at once, with an error and not as a missing store.
TEST_F(StoreFile, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  const std::string fifo = (dir_ / "store.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The same FIFO with a writer that never writes.
  const std::string held = (dir_ / "held.fifo").string();
  ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
  // The order matters: opening a FIFO for writing with O_NONBLOCK fails while nobody has it open
  // for reading, so the reader comes first.
  const int reader = ::open(held.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(held.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  const std::string socketPath = (dir_ / "store.sock").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  // Binding creates the socket's entry in the file system. Nothing ever connects, so the socket is
  // not set listening.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string link = (dir_ / "link.json").string();
  // Links are followed, so this path must be judged by the FIFO it points to.
  std::filesystem::create_symlink(fifo, link);
  // Readable and empty, so without a check of the file's kind it would be taken for an empty store
  // file.
  const std::string device = "/dev/null";

  for (const std::string& path : {fifo, held, socketPath, link, device}) {
    SCOPED_TRACE(path);
    // Should the read block after all, a writer ends it, late.
    std::promise<void> done;
    // Keeps a regression from hanging the whole run: if the load is not finished after 3 seconds,
    // opening the other end of the FIFO releases it.
    std::thread watchdog([path, finished = done.get_future()] {
      if (finished.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
        // O_NONBLOCK keeps the watchdog itself from waiting when nobody is reading. For paths
        // where the open fails there is nothing to close.
        const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0) ::close(unblock);
      }
    });
    ConfigStore store;
    // Wall-clock time, unlike in the large load, because a blocked read uses no processor time and
    // would go unnoticed.
    const auto start = std::chrono::steady_clock::now();
    const auto result = store.Deserialize(path);
    const auto took = std::chrono::steady_clock::now() - start;
    // Wakes the watchdog at once. It has to be joined before the loop goes on, since destroying a
    // joinable thread ends the program.
    done.set_value();
    watchdog.join();
    // The limit lies below the watchdog's 3 seconds, so a load that had to be released still fails
    // the test.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(result.status, LoadStatus::Invalid);
    // A socket cannot be opened at all, so its error is the system's own text. The other paths are
    // refused for their kind.
    EXPECT_EQ(result.error, path + (path == socketPath ? ": cannot be read: No such device or address"
                                                        : ": cannot be read: not a regular file"));
  }
  ::close(listener);
  ::close(writer);
  ::close(reader);

  // A link to a regular store file is that file.
  const std::string good = write("good.json", kStore);
  const std::string goodLink = (dir_ / "good-link.json").string();
  // Shows that links are not refused as such: what counts is the file at the other end.
  std::filesystem::create_symlink(good, goodLink);
  ConfigStore store;
  EXPECT_EQ(store.Deserialize(goodLink).status, LoadStatus::Loaded);
  EXPECT_NE(store.FindDriverSession("Bench1"), nullptr);
}

TEST_F(StoreFile, MissingFileIsNoStoreAndOtherFailuresAreErrors) {
  ConfigStore store;
  EXPECT_EQ(store.Deserialize((dir_ / "absent.json").string()).status, LoadStatus::NoStore);
  // A missing directory on the way counts as a missing file too, so it means no store and not an
  // error.
  EXPECT_EQ(store.Deserialize((dir_ / "absent" / "deeper.json").string()).status, LoadStatus::NoStore);
  // The path exists but is no regular file. That is a fault to report, unlike a path where nothing
  // exists.
  const auto asDirectory = store.Deserialize(dir_.string());
  EXPECT_EQ(asDirectory.status, LoadStatus::Invalid);
  EXPECT_EQ(asDirectory.error, dir_.string() + ": cannot be read: not a regular file");

  // Loads a valid store first, so that the failed load below has something to clear.
  const auto loaded = store.Deserialize(write("good.json", kStore));
  ASSERT_EQ(loaded.status, LoadStatus::Loaded) << loaded.error;
  EXPECT_NE(store.FindDriverSession("Bench1"), nullptr);

  // The comma before the closing brace is the fault, and it stands on the third line of the text.
  const std::string bad = write("bad.json", "{\n  \"sessions\": [\n    {\"name\": \"A\",}\n  ]\n}\n");
  const auto invalid = store.Deserialize(bad);
  EXPECT_EQ(invalid.status, LoadStatus::Invalid);
  EXPECT_EQ(invalid.error.substr(0, bad.size() + 9), bad + ": line 3,") << invalid.error;
  // The same object held Bench1 a moment ago: a failed load drops the earlier contents and does
  // not keep them.
  EXPECT_EQ(store.FindDriverSession("Bench1"), nullptr);

  // One byte over the limit. The error must speak of the size, so the limit applies before the
  // blanks are judged as JSON.
  const auto big = store.Deserialize(write("big.json", std::string(config_store::kMaxFileBytes + 1, ' ')));
  EXPECT_EQ(big.status, LoadStatus::Invalid);
  EXPECT_NE(big.error.find("larger than"), std::string::npos);
}

TEST_F(StoreFile, TheComClassLoadsAndAnswersLikeTheStore) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    // The inner scope releases the COM pointers before CoUninitialize runs at the end of the test.
    zrix::ComPtr<IZrixConfigStore> store;
    ASSERT_EQ(CoCreateInstance(CLSID_ZrixConfigStore, nullptr, CLSCTX_ALL, IID_IZrixConfigStore, store.putVoid()),
              S_OK);
    zrix::ComPtr<IUnknown> aggregated;
    // A non-null outer object asks for aggregation, which the class refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_ZrixConfigStore, store.get(), CLSCTX_ALL, IID_IUnknown, aggregated.putVoid()),
              CLASS_E_NOAGGREGATION);

    setenv(config_store::kLocationVariable, "/tmp/env.json", 1);
    std::string location;
    EXPECT_EQ(store->get_ProcessDefaultLocation(&location), S_OK);
    EXPECT_EQ(location, "/tmp/env.json");
    // The master location ignores the environment variable, which just answered as the process
    // default.
    EXPECT_EQ(store->get_MasterLocation(&location), S_OK);
    EXPECT_EQ(location, config_store::kDefaultMasterLocation);

    config_store::LoadResult result;
    // The outcome arrives twice, as a distinct HRESULT and as the status inside result, and the
    // two must agree.
    EXPECT_EQ(store->Deserialize((dir_ / "absent.json").string(), &result), config_store::kNoStoreFile);
    EXPECT_EQ(result.status, LoadStatus::NoStore);
    const std::string bad = write("bad.json", "{\"sessions\": 3}");
    // An invalid file has another code than a missing one, so a caller can tell them apart without
    // reading result.
    EXPECT_EQ(store->Deserialize(bad, &result), config_store::kInvalidStoreFile);
    EXPECT_EQ(result.status, LoadStatus::Invalid);
    EXPECT_EQ(result.error.substr(0, bad.size()), bad);

    ASSERT_EQ(store->Deserialize(write("good.json", kStore), &result), S_OK) << result.error;
    // The session is lent as a plain pointer and is not released by the caller.
    const config_store::DriverSession* session = nullptr;
    EXPECT_EQ(store->GetDriverSession("bench1", &session), S_OK);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->name, "PQM-Session");
    // Not found is S_FALSE, which counts as success for SUCCEEDED, so callers must compare the
    // code or the pointer. The pointer still held the earlier session and must be reset to null.
    EXPECT_EQ(store->GetDriverSession("Bench9", &session), S_FALSE);
    EXPECT_EQ(session, nullptr);
    const config_store::SoftwareModule* module = nullptr;
    EXPECT_EQ(store->GetSoftwareModule("zrixohmlane", &module), S_OK);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->name, "ZrixOhmlane");
    EXPECT_EQ(store->GetSoftwareModule("Other", &module), S_FALSE);
    EXPECT_EQ(module, nullptr);
    // A missing output pointer is reported as an error of its own, even for a name that would not
    // be found.
    EXPECT_EQ(store->GetSoftwareModule("Other", nullptr), E_POINTER);
    EXPECT_EQ(store->Deserialize("x", nullptr), E_POINTER);
  }
  CoUninitialize();
}

}  // namespace
