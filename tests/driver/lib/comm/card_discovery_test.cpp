// The card discovery that HTTP and DDS share, over a scripted source: what
// it reads in which order, which cards become nodes, the hosts handed back,
// and the two ways a repeated card name or node is mapped.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comm/card_discovery.h"
#include "driver/lib/comm/client_manager_fakes.h"

namespace {

using ohmlane_test::TestOwner;
using Strings = std::deque<std::string>;

zelm::Object listing(const std::vector<std::string>& entries) {
  zelm::Object value;
  value.setType(zelm::Object::ARRAY);
  for (unsigned i = 0; i < entries.size(); ++i) value.element(i) = zelm::Object(entries[i]);
  return value;
}

// Paths answer with the values set for them; a path without any fails.
// A listing names its cards by their entries: the card's path is the
// listing, "/" and the entry, its key the path with "/".
class ScriptedSource : public CardSource {
 public:
  std::string folded(const std::string& path) const override { return path; }
  std::string listingPath(const std::string& host) const override { return host + "/card"; }
  bool readListing(const std::string& path, Values& values) override { return read(path, values); }
  bool readCard(const std::string& path, Values& values) override { return read(path, values); }
  void readDirectories(const std::deque<std::string>& paths, Values& values) override {
    batch = paths;
    values = directories;
  }
  std::vector<ListedCard> listedCards(const std::string& path, const Values& values) const override {
    std::vector<ListedCard> cards;
    for (const auto& value : values)
      for (const auto& element : value.elements()) {
        const std::string name = element.asString();
        cards.push_back({path + "/" + name, path + "/" + name + "/", name});
      }
    return cards;
  }
  bool handBackEmptyListing(bool before) const override {
    emptyListings.push_back(before);
    return handBackEmpty;
  }
  std::string slotCardName(const std::string& piece) const override { return "slot" + piece; }
  std::string moduleEntry(const std::string& id) const override { return id; }
  bool keepsFirstMapping() const override { return keepFirst; }

  bool read(const std::string& path, Values& values) {
    reads.push_back(path);
    const auto found = answers.find(path);
    if (found == answers.end()) return false;
    values = found->second;
    return true;
  }

  std::map<std::string, Values> answers;
  Values directories;
  bool keepFirst = true;
  bool handBackEmpty = true;
  Strings reads;
  Strings batch;
  mutable std::vector<bool> emptyListings;
};

class Manager : public ohmlane_test::FakeClientManager {
 public:
  using FakeClientManager::FakeClientManager;
  using ClientManager::discoverCardsFrom;
};

class CardDiscovery : public ::testing::Test {
 protected:
  void discover(const Strings& hosts, const Strings& lists) {
    manager.discoverCardsFrom(source, hosts, lists, trpHosts, trpLists);
  }

  TestOwner owner;
  Manager manager{&owner};
  ScriptedSource source;
  Strings trpHosts;
  Strings trpLists;
};

TEST_F(CardDiscovery, ListedAndNamedCardsThenOneBatch) {
  source.answers["a/card"] = {listing({"x", "y"})};
  source.answers["b/card/slot1/"] = {listing({})};
  source.directories = {listing({"common", "ohmlane"}), listing({"7"}), listing({"ohmlane"})};
  discover({"a", "b", "c"}, {"", "1,2", ""});
  EXPECT_EQ(source.reads, (Strings{"a/card", "b/card/slot1/", "b/card/slot2/", "c/card"}));
  EXPECT_EQ(source.batch, (Strings{"a/card/x", "a/card/y", "b/card/slot1/"}));
  EXPECT_EQ(manager.nodes, (Strings{"a/card/x/", "a/card/y/", "b/card/slot1//"}));
  EXPECT_EQ(manager.cardModules.at("a/card/y/"), "7");
  EXPECT_EQ(manager.cardNames.at("b/card/slot1/"), "slot1");
  // Slot 2 failed: b goes back with its whole list; c could not be read.
  EXPECT_EQ(trpHosts, (Strings{"b", "c"}));
  EXPECT_EQ(trpLists, (Strings{"1,2", ""}));
}

// A slot whose card answers with no value counts only once an earlier slot
// of the same host brought one.
TEST_F(CardDiscovery, SlotWithoutValue) {
  source.answers["h/card/slot1/"] = {listing({})};
  source.answers["h/card/slot2/"] = {};
  source.directories = {listing({"ohmlane"}), listing({"ohmlane"})};
  discover({"h"}, {"1,2"});
  EXPECT_EQ(manager.nodes, (Strings{"h/card/slot1//", "h/card/slot2//"}));
  EXPECT_TRUE(trpHosts.empty());

  manager.clear();
  discover({"h"}, {"2,1"});
  EXPECT_TRUE(manager.nodes.empty());
  EXPECT_EQ(trpHosts, (Strings{"h"}));
  EXPECT_EQ(trpLists, (Strings{"2,1"}));
}

TEST_F(CardDiscovery, NamedCardOfAnotherModuleFailsListedOneIsSkipped) {
  source.answers["a/card"] = {listing({"x"})};
  source.answers["b/card/slot3/"] = {listing({})};
  source.directories = {listing({"dmm"}), listing({"dmm"})};
  discover({"a"}, {""});
  EXPECT_TRUE(manager.nodes.empty());
  ohmlane_test::expectInternal([&] { discover({"b"}, {"3"}); }, error_codes::unsupportedModel,
                               "The device at the specified slot (slot3) is not a model supported by this driver.");
}

TEST_F(CardDiscovery, EmptyListingAsTheSourceSays) {
  source.answers["a/card"] = {listing({"x"})};
  source.answers["b/card"] = {listing({})};
  source.directories = {listing({"ohmlane"})};
  discover({"b", "a", "b"}, {"", "", ""});
  EXPECT_EQ(source.emptyListings, (std::vector<bool>{false, true})) << "whether cards came before";
  EXPECT_EQ(trpHosts, (Strings{"b", "b"}));

  source.handBackEmpty = false;
  trpHosts.clear();
  trpLists.clear();
  manager.clear();
  discover({"b"}, {""});
  EXPECT_TRUE(trpHosts.empty());
}

// Cards without a directory in the batch are neither nodes nor failures.
TEST_F(CardDiscovery, PairsCardsWithTheDirectoriesThatCame) {
  source.answers["h/card/slot1/"] = {listing({})};
  source.answers["h/card/slot2/"] = {listing({})};
  source.directories = {listing({"ohmlane"})};
  discover({"h"}, {"1,2"});
  EXPECT_EQ(manager.nodes, (Strings{"h/card/slot1//"}));
}

// A card name or a node already mapped: HTTP keeps the first mapping, DDS
// the last.
TEST_F(CardDiscovery, RepeatedKeysKeepTheFirstOrTheLast) {
  for (const bool keepFirst : {true, false}) {
    SCOPED_TRACE(keepFirst ? "keeps the first" : "keeps the last");
    manager.clear();
    source.keepFirst = keepFirst;
    // "y" is listed twice, and its two directories name different modules.
    source.answers["h/card"] = {listing({"y", "y"})};
    source.directories = {listing({"ohmlane"}), listing({"7"})};
    discover({"h"}, {""});
    EXPECT_EQ(manager.nodes, (Strings{"h/card/y/", "h/card/y/"}));
    EXPECT_EQ(manager.cardModules.at("h/card/y/"), keepFirst ? "ohmlane" : "7");

    manager.clear();
    manager.cardNames["h/card/slotz/"] = "before";
    source.answers["h/card/slotz/"] = {listing({})};
    source.directories = {listing({"ohmlane"})};
    discover({"h"}, {"z"});
    EXPECT_EQ(manager.cardNames.at("h/card/slotz/"), keepFirst ? "before" : "slotz");
  }
}

}  // namespace
