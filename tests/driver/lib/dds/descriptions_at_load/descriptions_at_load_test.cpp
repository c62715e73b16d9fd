// A program that knows nothing of the driver's types but Fast DDS loads the
// driver library (libZrixOhmlane_64.so) and finds every type of the
// instrument's module in Fast DDS's process-wide type-object factory, by
// name, described as the instrument declares it; builds dynamic types from
// those descriptions; and reads the samples the driver writes in a DDS
// session (the reset command, a configuration request) as dynamic data,
// field by field. The session runs against the emulator's DDS node in a
// process of its own, inside the case's private network namespace.
#include <dlfcn.h>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/types/DynamicData.h>
#include <fastrtps/types/DynamicDataFactory.h>
#include <fastrtps/types/DynamicPubSubType.h>
#include <fastrtps/types/DynamicType.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capi/ZrixOhmlane.h"
#include "driver/lib/dds/factory_text.h"
#include "driver/lib/dds/module_text.h"
#include "support/netns_test.h"

// Handed to posix_spawn so that the emulator inherits this process's environment.
extern char** environ;

namespace {

namespace dds = eprosima::fastdds::dds;
namespace xt = eprosima::fastrtps::types;
using factory_text::described;
using factory_text::factory;
using namespace std::chrono_literals;

// RTLD_NOW resolves all functions at load, so an unresolved symbol fails here and not in a later
// call. The handle is never closed, because the descriptions registered by the library must stay
// usable for the rest of the process.
void* loadDriver() {
  void* module = ::dlopen(ZRIX_OHMLANE_SERVER, RTLD_NOW);
  EXPECT_NE(module, nullptr) << ::dlerror();
  return module;
}

// Takes the last word before the body as the name. "typedef sequence<Message> MessageSeq" has no
// brace, so the whole line is searched and gives MessageSeq; a union is first cut at " switch" so
// that its discriminator is not mistaken for the name. The order of expected() is kept, which lets
// callers pair both lists by index.
std::vector<std::string> allNames() {
  std::vector<std::string> names;
  for (const std::string& line : module_text::expected()) {
    const std::size_t brace = line.find(" {");
    const std::string head = brace == std::string::npos ? line : line.substr(0, brace);
    const std::size_t switchAt = head.find(" switch");
    const std::string named = switchAt == std::string::npos ? head : head.substr(0, switchAt);
    names.push_back(named.substr(named.rfind(' ') + 1));
  }
  return names;
}

TEST(DescriptionsAtLoad, EveryNamedTypeOnceTheDriverIsLoaded) {
  const std::vector<std::string> names = allNames();
  ASSERT_EQ(names.size(), 89u);
  // Proves that the descriptions come from the driver, and therefore needs a process in which it
  // has not been loaded yet. The second argument selects the complete form when true and the
  // minimal form when false.
  for (const std::string& name : names) EXPECT_EQ(factory().get_type_object(name, true), nullptr) << name;

  ASSERT_NE(loadDriver(), nullptr);
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(described(names[i]), module_text::expected()[i]);
    EXPECT_NE(factory().get_type_object(names[i], false), nullptr);
    // Building a type resolves the types of its members too, so this fails if a description refers
    // to one the factory lacks.
    const xt::DynamicType_ptr type = factory().build_dynamic_type(
        names[i], factory().get_type_identifier(names[i], true), factory().get_type_object(names[i], true));
    EXPECT_TRUE(type != nullptr);
  }
  for (const auto& t : module_text::topics()) {
    const std::string seq = std::string(t.type) + "Seq";
    EXPECT_EQ(described(seq), "typedef sequence<" + std::string(t.type) + "> " + seq);
  }
  // The nine configuration cases, labelled 0 to 8; the four octets of the
  // parameter values under labels 6, 12 and 13.
  const auto& cases = factory().get_type_object("ConfigurationValue", true)->complete().union_type().member_seq();
  // The count is asserted before the loop because each position is then expected to carry its own
  // index as its only label.
  ASSERT_EQ(cases.size(), 9u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].common().label_seq(), (std::vector<std::int32_t>{static_cast<std::int32_t>(i)}));
  }
  for (const auto& m : factory().get_type_object("ParameterValues", true)->complete().union_type().member_seq()) {
    if (m.detail().name() == "fourOctets") {
      EXPECT_EQ(m.common().label_seq(), (std::vector<std::int32_t>{6, 12, 13}));
    }
  }
}

// The loopback participant of the test, with a reader of dynamic data on a
// topic, built from the factory's description of its type.
class DynamicReader {
public:
  // The topic name doubles as the type name, so it must be one the factory describes; the driver
  // has to be loaded before a reader is built. Topic, subscriber and reader belong to the
  // participant and are released with its contained entities, not by this class.
  DynamicReader(dds::DomainParticipant* participant, const std::string& topicName) {
    type_ = factory().build_dynamic_type(topicName, factory().get_type_identifier(topicName, true),
                                         factory().get_type_object(topicName, true));
    dds::TypeSupport support(new xt::DynamicPubSubType(type_));
    support.register_type(participant);
    dds::TopicQos tq = participant->get_default_topic_qos();
    // Volatile durability delivers nothing written before the reader was matched, so readers must
    // exist before the driver's session starts.
    tq.durability().kind = dds::VOLATILE_DURABILITY_QOS;
    topic_ = participant->create_topic(topicName, topicName, tq);
    dds::Subscriber* sub = participant->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT);
    dds::DataReaderQos rq = sub->get_default_datareader_qos();
    // The session opens before the test takes a sample, so the whole backlog has to be kept:
    // reliable delivery, keep-all history, and limits of zero, which Fast DDS treats as unlimited.
    rq.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
    rq.history().kind = dds::KEEP_ALL_HISTORY_QOS;
    rq.resource_limits().max_instances = 0;
    rq.resource_limits().max_samples = 0;
    rq.resource_limits().max_samples_per_instance = 0;
    reader_ = sub->create_datareader(topic_, rq);
  }
  bool ready() const { return reader_ != nullptr; }

  // The first sample taken within the time for which `match` holds.
  template <class F>
  xt::DynamicData_ptr first(F&& match, std::chrono::seconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      xt::DynamicData_ptr data(xt::DynamicDataFactory::get_instance()->create_data(type_));
      dds::SampleInfo info;
      if (reader_->take_next_sample(data.get(), &info) == eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK) {
        // A sample without valid data only reports a change of instance state and has no fields to
        // match. The loop goes straight on after a rejected sample and sleeps only when the reader
        // is empty.
        if (info.valid_data && match(*data)) return data;
        continue;
      }
      std::this_thread::sleep_for(20ms);
    }
    return xt::DynamicData_ptr(nullptr);
  }

private:
  xt::DynamicType_ptr type_;
  dds::Topic* topic_ = nullptr;
  dds::DataReader* reader_ = nullptr;
};

xt::MemberId idOf(xt::DynamicData& data, const char* name) { return data.get_member_id_by_name(name); }
std::string text(xt::DynamicData& data, const char* name) { return data.get_string_value(idOf(data, name)); }
std::uint32_t number(xt::DynamicData& data, const char* name) { return data.get_uint32_value(idOf(data, name)); }

// The emulator serving one card over DDS, as a process of its own.
class EmulatorProcess {
public:
  // Blocks until the child prints its ready line or its output ends. If the pipe or the spawn
  // fails, pid_ is 0 and ready_ stays false, so the destructor has nothing to stop.
  EmulatorProcess(const std::string& host, int domain) {
    std::vector<std::string> args = {OHMLANE_EMULATOR_PATH, "--host", host, "--http-cards", "slot1_1", "--dds",
                                     "--dds-domain", std::to_string(domain)};
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must not be changed or destroyed before
    // the spawn; the list ends in a null pointer, as posix_spawn requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end. Otherwise a child that exits before it is
    // ready would never cause end of file, and the read loop would hang.
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    char line[256];
    while (pid_ != 0 && std::fgets(line, sizeof line, lines) != nullptr) {
      // fgets keeps the newline, so it is part of the comparison.
      if (std::string(line) == "ready\n") {
        ready_ = true;
        break;
      }
    }
    std::fclose(lines);
  }
  ~EmulatorProcess() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waiting reaps the child and makes sure it has ended before the test goes on.
    waitpid(pid_, &status, 0);
  }
  bool ready() const { return ready_; }

private:
  pid_t pid_ = 0;
  bool ready_ = false;
};

class DescriptionsInASession : public NetnsTest {};

TEST_F(DescriptionsInASession, DriverSamplesReadAsDynamicData) {
  INSIDE_NAMESPACE();
  const std::string registry = (std::filesystem::temp_directory_path() / "zrix-descriptions-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable string. The variable is set
  // before the driver is loaded and the emulator spawned, so both start with it in their
  // environment.
  std::string base = registry;
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  ::setenv("ZRIX_REGISTRY_ROOT", base.c_str(), 1);
  void* driver = loadDriver();
  ASSERT_NE(driver, nullptr);

  constexpr int kDomain = 91;
  const std::string host = "127.0.0.5";
  EmulatorProcess node(host, kDomain);
  ASSERT_TRUE(node.ready());

  dds::DomainParticipantQos qos;
  qos.name("descriptions-test");
  // Without the built-in transports, shared memory included, traffic can only use the UDP
  // transport added below, which the whitelist restricts to loopback.
  qos.transport().use_builtin_transports = false;
  auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
  udp->interfaceWhiteList.push_back("127.0.0.1");
  qos.transport().user_transports.push_back(udp);
  dds::DomainParticipant* participant =
      dds::DomainParticipantFactory::get_instance()->create_participant(kDomain, qos);
  ASSERT_NE(participant, nullptr);
  {
    DynamicReader messages(participant, "Message");
    DynamicReader configurations(participant, "QTLConfiguration");
    ASSERT_TRUE(messages.ready() && configurations.ready());

    // decltype takes the function's type from the header without evaluating the operand, so the
    // test gets a checked signature while the address still comes from the loaded library.
    auto* init = reinterpret_cast<decltype(&ZrixOhmlane_InitWithOptions)>(::dlsym(driver, "ZrixOhmlane_InitWithOptions"));
    auto* closeSession = reinterpret_cast<decltype(&ZrixOhmlane_close)>(::dlsym(driver, "ZrixOhmlane_close"));
    ASSERT_TRUE(init != nullptr && closeSession != nullptr);
    std::string resource = "TCPIP::" + host + "::INSTR";
    const std::string setup =
        "DriverSetup=DDSControl=true,DDSNetworkInterface=127.0.0.1,DDSDomainID=" + std::to_string(kDomain);
    ViSession vi = 0;
    // Taken just before the session opens; the command's timestamp is later compared with it,
    // within 30 seconds.
    const auto started = std::chrono::system_clock::now();
    ASSERT_EQ(init(resource.data(), VI_FALSE, VI_FALSE, setup.c_str(), &vi), VI_SUCCESS);

    // The reset command the driver sent to the host.
    xt::DynamicData_ptr command =
        messages.first([](xt::DynamicData& d) { return text(d, "messageBody") == "COMMAND_QTL_RESET"; }, 10s);
    ASSERT_TRUE(command != nullptr);
    EXPECT_EQ(text(*command, "targetLogicalNodeID"), host);
    EXPECT_EQ(text(*command, "sourceLogicalNodeID"), "127.0.0.1");
    EXPECT_EQ(number(*command, "myReferenceNumber"), 0u);
    EXPECT_EQ(number(*command, "yourReferenceNumber"), 0u);
    EXPECT_EQ(number(*command, "fragmentNumber"), 1u);
    EXPECT_FALSE(command->get_bool_value(idOf(*command, "moreFragments")));
    // A nested structure is reached by loaning it from its parent, and it has to be returned
    // before the parent is used for another loan or released.
    xt::DynamicData* time = command->loan_value(idOf(*command, "time"));
    ASSERT_NE(time, nullptr);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
    EXPECT_NEAR(static_cast<double>(time->get_uint32_value(time->get_member_id_by_name("seconds"))),
                static_cast<double>(seconds), 30.0);
    EXPECT_LT(time->get_uint32_value(time->get_member_id_by_name("nanoseconds")), 1000000000u);
    command->return_loaned_value(time);

    // The request that read the host's card listing: one path, one Get
    // marker, no targets.
    xt::DynamicData_ptr request = configurations.first(
        [&](xt::DynamicData& d) {
          // Other kinds of configuration sample are rejected before anything is loaned. Past this
          // point the path is returned on a mismatch as well as on a match, since the accepted
          // sample is loaned from again below.
          if (d.get_enum_value(idOf(d, "type")) != "QTLConfigurationRequest") return false;
          xt::DynamicData* path = d.loan_value(idOf(d, "path"));
          const bool listing = path->get_item_count() == 1 && path->get_string_value(0) == host + "/card";
          d.return_loaned_value(path);
          return listing;
        },
        10s);
    ASSERT_TRUE(request != nullptr);
    EXPECT_EQ(text(*request, "hosts"), host);
    xt::DynamicData* targets = request->loan_value(idOf(*request, "targets"));
    EXPECT_EQ(targets->get_item_count(), 0u);
    request->return_loaned_value(targets);
    xt::DynamicData* values = request->loan_value(idOf(*request, "values"));
    // Asserted because element 0 is loaned next. Loans are then returned innermost first: the
    // marker to the sequence, the sequence to the request.
    ASSERT_EQ(values->get_item_count(), 1u);
    xt::DynamicData* marker = values->loan_value(0);
    EXPECT_EQ(marker->get_union_label(), 7u) << "ConfigurationTypeGet";
    EXPECT_FALSE(marker->get_bool_value(marker->get_member_id_by_name("getValue")));
    values->return_loaned_value(marker);
    request->return_loaned_value(values);

    EXPECT_EQ(closeSession(vi), VI_SUCCESS);
  }
  // A participant that still contains entities is not deleted, so topics and readers go first. The
  // DynamicReader objects have left scope by now, so none of them holds a dangling pointer.
  participant->delete_contained_entities();
  dds::DomainParticipantFactory::get_instance()->delete_participant(participant);
  std::filesystem::remove_all(base);
}

}  // namespace
