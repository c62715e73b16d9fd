// What discovery says of the driver's endpoints once the module's
// descriptions are in Fast DDS's factory: still no type identifier, type
// object or type information. A node that announces descriptions of its
// own, in another form, matches the driver as one that announces none, its
// samples are read with the driver's types, and the factory keeps the
// driver's descriptions.
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastrtps/types/TypeObjectFactory.h>
#include <gtest/gtest.h>

#include <compare>
#include <map>
#include <mutex>
#include <set>

#include "dds/dds_participant.h"
#include "dds_fixture.h"
#include "factory_text.h"
#include "module_text.h"

namespace {

using namespace dds_test;
namespace fdds = eprosima::fastdds::dds;
namespace xt = eprosima::fastrtps::types;
using namespace std::chrono_literals;

// One discovered endpoint: its participant's name, topic and what it said
// of its type.
struct Seen {
  std::string participant;
  std::string topic;
  bool typeId;
  bool typeObject;
  bool typeInformation;
  auto operator<=>(const Seen&) const = default;
};

// A participant that only listens to discovery.
class Observer : public fdds::DomainParticipantListener {
public:
  explicit Observer(int domain) {
    participant_ = fdds::DomainParticipantFactory::get_instance()->create_participant(
        domain, ddsParticipantQos("observer", "127.0.0.1"), this);
  }
  ~Observer() override {
    if (participant_ != nullptr) fdds::DomainParticipantFactory::get_instance()->delete_participant(participant_);
  }
  void on_participant_discovery(fdds::DomainParticipant*, eprosima::fastrtps::rtps::ParticipantDiscoveryInfo&& info) override {
    std::lock_guard<std::mutex> hold(lock_);
    names_[info.info.m_guid.guidPrefix] = info.info.m_participantName.to_string();
  }
  void on_publisher_discovery(fdds::DomainParticipant*, eprosima::fastrtps::rtps::WriterDiscoveryInfo&& info) override {
    record(info.info);
  }
  void on_subscriber_discovery(fdds::DomainParticipant*, eprosima::fastrtps::rtps::ReaderDiscoveryInfo&& info) override {
    record(info.info);
  }
  // The endpoints seen of participants of that name (and digits after it).
  std::set<Seen> of(const std::string& prefix) const {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<Seen> out;
    for (const auto& [guid, seen] : seen_) {
      auto name = names_.find(guid);
      if (name == names_.end() || name->second.compare(0, prefix.size(), prefix) != 0 ||
          name->second.find_first_not_of("0123456789", prefix.size()) != std::string::npos) {
        continue;
      }
      for (Seen s : seen) {
        s.participant = prefix;
        out.insert(s);
      }
    }
    return out;
  }

private:
  // What the data says, not whether Fast DDS keeps a place for it: its
  // proxy data keep the places of an earlier endpoint's type data, emptied.
  template <class Data>
  void record(const Data& d) {
    const bool id = d.has_type_id() && d.type_id().m_type_identifier._d() != 0;
    const bool object = d.has_type() && d.type().m_type_object._d() != 0;
    const bool information = d.has_type_information() && d.type_information().assigned();
    std::lock_guard<std::mutex> hold(lock_);
    seen_[d.guid().guidPrefix].push_back({"", d.topicName().to_string(), id, object, information});
  }

  fdds::DomainParticipant* participant_ = nullptr;
  mutable std::mutex lock_;
  std::map<eprosima::fastrtps::rtps::GuidPrefix_t, std::string> names_;
  std::map<eprosima::fastrtps::rtps::GuidPrefix_t, std::vector<Seen>> seen_;
};

class PeerDescriptions : public DdsTransportTest {
protected:
  // Handshake, a write and a read back, with the node's card state checked.
  void converse() {
    DDSClientManager& m = readyManager({5});
    EXPECT_EQ(node().commandsSeen(host(5)), 1) << "the handshake reached the node";
    m.set(channelPath(5, "CH2", "resistance"), zelm::Object(812.5));
    EXPECT_EQ(emu->http(host(5))->card("slot1_1").channels.at(1).resistance, 812.5);
    emu->http(host(5))->editCard("slot1_1", [](emulator::PqmCard& c) { c.channels.at(1).resistance = 47.0; });
    zelm::Object v;
    m.get(channelPath(5, "CH2", "resistance"), v);
    EXPECT_EQ(v.asReal(), 47.0);
  }
};

const std::set<Seen> kNothingSaid = {{"QTLRtpsConfig", "Message", false, false, false},
                                     {"QTLRtpsConfig", "QTLConfiguration", false, false, false}};

TEST_F(PeerDescriptions, NobodyAnnouncesByDefault) {
  INSIDE_NAMESPACE();
  serve(57, {5});
  Observer observer(57);
  converse();
  EXPECT_EQ(observer.of("QTLRtpsConfig"), kNothingSaid);
  EXPECT_EQ(observer.of("ohmlane-emulator"), (std::set<Seen>{{"ohmlane-emulator", "Message", false, false, false},
                                                              {"ohmlane-emulator", "QTLConfiguration", false, false, false}}));
}

TEST_F(PeerDescriptions, ANodeAnnouncingItsOwnIsReadWithOurTypes) {
  INSIDE_NAMESPACE();
  xt::TypeObjectFactory* factory = xt::TypeObjectFactory::get_instance();
  const xt::TypeIdentifier before = *factory->get_type_identifier("QTLConfiguration", true);
  serve(58, {5}, {{"slot1_1", "PQM-2104"}}, true);
  Observer observer(58);
  converse();
  EXPECT_EQ(observer.of("QTLRtpsConfig"), kNothingSaid) << "the driver still says nothing";
  EXPECT_EQ(observer.of("ohmlane-emulator"), (std::set<Seen>{{"ohmlane-emulator", "Message", true, true, true},
                                                              {"ohmlane-emulator", "QTLConfiguration", true, true, true}}))
      << "the node announces descriptions of its own";
  // The node's descriptions are another form (another identifier); the
  // factory still holds the driver's under the names.
  const auto* announced = factory->get_type_object("QTLConfiguration", true);
  ASSERT_NE(announced, nullptr);
  EXPECT_FALSE(announced->complete().struct_type().struct_flags().IS_APPENDABLE());
  EXPECT_TRUE(*factory->get_type_identifier("QTLConfiguration", true) == before);
  const std::size_t at = 71;  // QTLConfiguration's line of the module
  ASSERT_EQ(module_text::expected()[at].substr(0, 23), "struct QTLConfiguration");
  EXPECT_EQ(factory_text::described("QTLConfiguration"), module_text::expected()[at]);
}

}  // namespace
