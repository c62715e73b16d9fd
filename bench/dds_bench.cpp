// Configuration requests over DDS against the emulator's DDS node, inside a
// private network namespace (the program starts itself again in one through
// tests/support/netns-run, and says so when none can be made):
//   1. one `get` through DDSClientManager vs a bare Fast DDS request and
//      reply of the same types: a plain writer, a plain reader (no content
//      filter) and a wait set, the same request sample to the same node;
//   2. 1,000 mixed channel reads and writes through ImpOhmlane on a DDS
//      session of two cards vs the bare round trips that carry them (one
//      request per card node and operation, as the driver sends them).
// Driver and bare run in alternating batches; prints the time per round
// trip of each side and the ratio, per round and as the median.
#include <fastdds/dds/core/condition/WaitSet.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/ReadCondition.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>
#include <fastrtps/xmlparser/XMLProfileManager.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dds/configuration_value.h"
#include "dds/dds_client_manager.h"
#include "dds/dds_participant.h"
#include "dds/dds_qos.h"
#include "dds/dds_topic.h"
#include "dds/type_support.h"
#include "dds/typed_endpoints.h"
#include "emulator/emulator.h"
#include "instrument/imp_ohmlane.h"
#include "session/session_options.h"

namespace {

namespace fdds = eprosima::fastdds::dds;
using Clock = std::chrono::steady_clock;

constexpr int kDomain = 11;
const std::string kHost = "127.0.0.5";

// The best plain request and reply: one writer, one reader, one wait set.
class BareRequester {
public:
  BareRequester() {
    participant = fdds::DomainParticipantFactory::get_instance()->create_participant(
        kDomain, ddsParticipantQos("bare", "127.0.0.1"));
    fdds::TypeSupport(new QTLConfigurationTypeSupportImpl()).register_type(participant);
    fdds::TopicQos tq = participant->get_default_topic_qos();
    ddsqos::configure(tq);
    topic = participant->create_topic("QTLConfiguration", "QTLConfiguration", tq);
    auto* pub = participant->create_publisher(fdds::PUBLISHER_QOS_DEFAULT);
    auto* sub = participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    fdds::DataWriterQos wq = pub->get_default_datawriter_qos();
    ddsqos::configure(wq);
    fdds::DataReaderQos rq = sub->get_default_datareader_qos();
    ddsqos::configure(rq);
    writer = pub->create_datawriter(topic, wq);
    reader = sub->create_datareader(topic, rq);
    condition = reader->create_readcondition(fdds::NOT_READ_SAMPLE_STATE, fdds::ANY_VIEW_STATE,
                                             fdds::ALIVE_INSTANCE_STATE);
    waitSet.attach_condition(*condition);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // matched with the node
  }
  ~BareRequester() {
    waitSet.detach_condition(*condition);
    reader->delete_readcondition(condition);
    participant->delete_contained_entities();
    fdds::DomainParticipantFactory::get_instance()->delete_participant(participant);
  }

  // Sends the request and returns the number of values in its reply.
  std::size_t roundTrip(QTLConfiguration& request) {
    request.sequenceNum = ++sequence;
    QTLConfigurationDataWriter::narrow(writer).write(request);
    std::vector<QTLConfiguration> got;
    for (;;) {
      fdds::ConditionSeq active;
      if (waitSet.wait(active, eprosima::fastrtps::Duration_t(5, 0)) != eprosima::fastrtps::types::ReturnCode_t::RETCODE_OK)
        return 0;
      got.clear();
      QTLConfigurationDataReader::narrow(reader).take(got);
      for (const auto& s : got)
        if (s.type == QTLConfigurationResponse && s.sequenceNum == request.sequenceNum) return s.values.size();
    }
  }

  fdds::DomainParticipant* participant = nullptr;
  fdds::Topic* topic = nullptr;
  fdds::DataWriter* writer = nullptr;
  fdds::DataReader* reader = nullptr;
  fdds::ReadCondition* condition = nullptr;
  fdds::WaitSet waitSet;
  uint32_t sequence = 0;
};

class Owner : public ClientManagerOwner {
public:
  bool isSimulated() override { return false; }
  std::vector<std::string>& getSlotLists() override { return slots; }
  std::vector<std::string> GetModuleIdentification() override { return {"ohmlane", "Variable Resistance", "7"}; }
  std::vector<std::string> slots;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double microsPer(int count, F f) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) f(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

struct Op {
  int channel;  // 0 or 1
  int kind;     // 0 read resistance, 1 write resistance, 2 read enabled, 3 write enabled
};

void run() {
  eprosima::fastrtps::LibrarySettingsAttributes settings;
  settings.intraprocess_delivery = eprosima::fastrtps::INTRAPROCESS_OFF;
  eprosima::fastrtps::xmlparser::XMLProfileManager::library_settings(settings);

  emulator::Host host(kHost);
  host.httpCards = {{"slot1_1", "PQM-2104"}, {"slot2_1", "PQM-2104"}};
  host.dds = true;
  host.ddsDomain = kDomain;
  emulator::Emulator node({host});
  node.start();
  BareRequester bare;

  // 1. One read.
  {
    Owner owner;
    DDSSettings options;
    options.domainId = kDomain;
    options.networkInterface = "127.0.0.1";
    DDSClientManager manager(&owner, options);
    manager.resetNodes({kHost});
    const std::string path = kHost + "/card/slot1_1/ohmlane/channels/CH1/resistance";
    QTLConfiguration request = makeConfigurationRequest({kHost}, {path}, nullptr);
    std::printf("One read of %s (median of 7 rounds of 300):\n", path.c_str());
    std::vector<double> d, b, r;
    for (int round = 0; round < 7; ++round) {
      zelm::Object v;
      d.push_back(microsPer(300, [&](int) { manager.get(path, v); }));
      b.push_back(microsPer(300, [&](int) {
        if (bare.roundTrip(request) != 1) std::abort();
      }));
      r.push_back(d.back() / b.back());
    }
    std::printf("  DDSClientManager::get     %9.1f us\n", median(d));
    std::printf("  bare request and reply    %9.1f us\n", median(b));
    std::printf("  ratio driver / bare       %9.3f  (target <= 1.3)\n", median(r));
  }

  // 2. 1,000 mixed channel operations on a session of two cards.
  {
    ImpOhmlane driver;
    driver.Initialize("TCPIP::" + kHost + "::INSTR", false, false,
                      "DriverSetup=DDSControl=true,DDSNetworkInterface=127.0.0.1,DDSDomainID=" + std::to_string(kDomain));
    std::mt19937 random(20261226);
    std::vector<Op> ops(1000);
    for (auto& op : ops) op = Op{static_cast<int>(random() % 2), static_cast<int>(random() % 4)};
    LibOhmlaneChannel* channels[2] = {driver.Channels->get_Item("CH1"), driver.Channels->get_Item("CH2")};
    const char* leaf[] = {"resistance", "resistance", "enabled", "enabled"};
    std::vector<std::vector<QTLConfiguration>> bareOps;
    for (const auto& op : ops) {
      std::vector<QTLConfiguration> requests;
      for (const char* card : {"slot1_1", "slot2_1"}) {
        const std::string path = kHost + "/card/" + card + "/ohmlane/channels/CH" + std::to_string(op.channel + 1) +
                                 "/" + leaf[op.kind];
        std::deque<zelm::Object> values;
        if (op.kind == 1) values.emplace_back(100.0);
        if (op.kind == 3) values.emplace_back(true);
        requests.push_back(makeConfigurationRequest({kHost}, {path}, op.kind % 2 == 1 ? &values : nullptr));
      }
      bareOps.push_back(std::move(requests));
    }
    std::printf("1,000 mixed channel operations, two cards over DDS (median of 5 rounds):\n");
    std::vector<double> d, b, r;
    for (int round = 0; round < 5; ++round) {
      d.push_back(microsPer(1000, [&](int i) {
        LibOhmlaneChannel& ch = *channels[ops[static_cast<std::size_t>(i)].channel];
        double out = 0;
        bool flag = false;
        switch (ops[static_cast<std::size_t>(i)].kind) {
          case 0: ch.get_Output(&out); break;
          case 1: ch.put_Output(100.0); break;
          case 2: ch.get_Enabled(&flag); break;
          default: ch.put_Enabled(true); break;
        }
      }));
      b.push_back(microsPer(1000, [&](int i) {
        for (auto& request : bareOps[static_cast<std::size_t>(i)]) bare.roundTrip(request);
      }));
      r.push_back(d.back() / b.back());
    }
    std::printf("  through ImpOhmlane        %9.0f ops/s\n", 1e6 / median(d));
    std::printf("  bare round trips          %9.0f ops/s\n", 1e6 / median(b));
    std::printf("  ratio driver / bare       %9.3f  (target <= 1.3)\n", median(r));
    driver.Close();
  }
}

}  // namespace

int main(int, char** argv) {
  if (std::getenv("OHMLANE_NETNS") == nullptr) {
    if (std::getenv("OHMLANE_DDS_BENCH_CHILD") != nullptr) {
      std::printf("dds_bench: skipped, no private network namespace can be made here (unshare -n)\n");
      return 0;
    }
    setenv("OHMLANE_DDS_BENCH_CHILD", "1", 1);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
    execl(OHMLANE_NETNS_RUN, OHMLANE_NETNS_RUN, self, static_cast<char*>(nullptr));
    (void)argv;
    return 1;
  }
  run();
  return 0;
}
