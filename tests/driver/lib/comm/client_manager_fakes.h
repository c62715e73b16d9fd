/*
 * Provides test doubles for the transport-independent code: an owner whose answers are plain
 * public fields, and a manager that works in memory. A test builds the manager on a TestOwner,
 * sets fields or the discovery callback, runs the code under test and then inspects what was
 * recorded. Address groups really work, path-list reads and writes leave just their paths behind,
 * and the other transfers throw. expectInternal complements these by checking both the code and
 * the message of an expected InternalException.
 */
#pragma once
// A session owner and a transport without network for the tests of the
// transport-independent part of ClientManager.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comm/client_manager.h"
#include "session/session_options.h"

namespace ohmlane_test {

class TestOwner : public ClientManagerOwner {
 public:
  // Read from options on each call, so a test can switch simulation after the manager was built.
  bool isSimulated() override { return options.simulate; }
  // Hands out a reference to the field, so changes made through it show up in the test's
  // slotLists.
  std::vector<std::string>& getSlotLists() override { return slotLists; }
  std::vector<std::string> GetModuleIdentification() override { return identification; }

  SessionOptions options;
  std::vector<std::string> slotLists;
  std::vector<std::string> identification{"ohmlane", "Variable Resistance", "7"};
};

// Keeps address groups in memory; path reads and writes are not offered.
// Its discovery is whatever the test sets.
class FakeClientManager : public ClientManager {
 public:
  using Discovery = std::function<void(FakeClientManager&, const std::deque<std::string>& hosts,
                                       const std::deque<std::string>& slotLists, std::deque<std::string>& trpHostsOut,
                                       std::deque<std::string>& trpSlotListsOut)>;

  // owner is inherited, so it is assigned in the body instead of an initializer list. The pointer
  // is kept, and the owner has to outlive its use by the manager.
  explicit FakeClientManager(ClientManagerOwner* ownerCore) { owner = ownerCore; }
  ~FakeClientManager() override = default;

  // Group numbers start at 0 again afterwards. The recorded paths, the seen hosts and slot lists
  // and the discovery callback stay, so a test reusing the manager must reset those itself.
  void clear() override {
    clearNodeLists();
    groups.clear();
  }
  int32_t addAddressGroup(std::deque<std::string> prefixes) override {
    groups.push_back(std::move(prefixes));
    // The number is the index of the new entry: the first group makes the size 1 and gets 0.
    return static_cast<int32_t>(groups.size() - 1);
  }
  std::deque<std::string> getAddressGroup(int32_t group) override {
    // A negative number becomes a huge index in the cast, so -1 ends in std::out_of_range from
    // at() just like a number past the end.
    return groups.at(static_cast<std::size_t>(group));
  }
  void getGroupPaths(int32_t, Paths, Values&) override { unsupported(); }
  void getGroupFiltered(int32_t, std::string, std::string, zelm::Object&) override { unsupported(); }
  void getGroup(int32_t, std::string, Values&) override { unsupported(); }
  // Paths pile up over successive calls, and the caller's values are left as they were.
  void getPaths(Paths paths, Values&) override { readPaths.insert(readPaths.end(), paths.begin(), paths.end()); }
  void getPathValues(std::string, Values&) override { unsupported(); }
  void get(std::string, zelm::Object&) override { unsupported(); }
  void setGroupPaths(int32_t, Paths, Values) override { unsupported(); }
  void setGroupPathsValue(int32_t, Paths, zelm::Object) override { unsupported(); }
  void setGroupFiltered(int32_t, std::string, std::string, zelm::Object) override { unsupported(); }
  void setGroup(int32_t, std::string, Values) override { unsupported(); }
  void setGroupValue(int32_t, std::string, zelm::Object) override { unsupported(); }
  void setPaths(Paths paths, Values) override { writtenPaths.insert(writtenPaths.end(), paths.begin(), paths.end()); }
  void setPathsValue(Paths paths, zelm::Object) override {
    writtenPaths.insert(writtenPaths.end(), paths.begin(), paths.end());
  }
  void setPathValues(std::string, Values) override { unsupported(); }
  void set(std::string, zelm::Object) override { unsupported(); }
  void discoverCards(std::deque<std::string> hosts, std::deque<std::string> slotLists,
                     std::deque<std::string>& trpHostsOut, std::deque<std::string>& trpSlotListsOut) override {
    // Recorded before the callback runs, so the arguments are there even if it throws. Each call
    // replaces the previous ones; without a callback the output lists stay untouched.
    seenHosts = hosts;
    seenSlotLists = slotLists;
    if (discovery) discovery(*this, hosts, slotLists, trpHostsOut, trpSlotListsOut);
  }

  // Adds a card node the way a discovery does.
  void addCard(const std::string& host, const std::string& name) {
    // Host "h" and name "slot1" give "h/card/slot1/". Adding the same card twice repeats the node,
    // while emplace keeps the first name and module.
    const std::string node = host + "/card/" + name + "/";
    nodes.push_back(node);
    cardNames.emplace(node, name);
    cardModules.emplace(node, "ohmlane");
  }

  std::vector<std::deque<std::string>> groups;
  std::deque<std::string> readPaths;
  std::deque<std::string> writtenPaths;
  std::deque<std::string> seenHosts;
  std::deque<std::string> seenSlotLists;
  Discovery discovery;

 protected:
  Paths expandGroup(int32_t, const Paths&) override { unsupported(); }
  Paths expandGroupFiltered(int32_t, const std::string&, const Paths&) override { unsupported(); }
  void getMany(const Paths&, Values&) override { unsupported(); }
  void setMany(const Paths&, const Values&) override { unsupported(); }
  void setManyValue(const Paths&, const zelm::Object&) override { unsupported(); }

 private:
  // Being noreturn lets the overrides that return Paths call this without a return statement.
  [[noreturn]] static void unsupported() { throw std::logic_error("not offered by the fake transport"); }
};

// Expects an InternalException with the code and message from f.
template <typename F>
void expectInternal(F&& f, int32_t code, const std::string& message) {
  try {
    f();
    // Reached when f returns normally. An exception of another type is not caught here and leaves
    // the helper.
    ADD_FAILURE() << "no exception";
  } catch (const InternalException& e) {
    EXPECT_EQ(e.code, code) << e.message;
    EXPECT_EQ(e.message, message);
  }
}

}  // namespace ohmlane_test
