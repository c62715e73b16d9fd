// zelm::Client without a network: the transfer exceptions, queue keys,
// address groups and the argument checks that come before any transfer.
#include "zelm/zelm_client.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zelm::BadTransfer;
using zelm::CheckTransfer;
using zelm::Client;
using zelm::EmptyTransfer;
using zelm::Object;

TEST(ZelmTransferErrors, TextListsTheDistinctCodesAscending) {
  EXPECT_STREQ(BadTransfer("plain").what(), "plain");
  EXPECT_TRUE(BadTransfer("plain").codes().empty());
  EXPECT_STREQ(BadTransfer("invalid address group", -1).what(), "invalid address group (-1)");
  EXPECT_EQ(BadTransfer("x", 7).codes(), std::set<int32_t>{7});
  // The codes go in unsorted with 23 twice. The set behind codes() sorts them and drops the
  // repeat, and the text is built to match.
  const BadTransfer many("error during transfer", {404, 23, 500, 23});
  EXPECT_STREQ(many.what(), "error during transfer (23, 404, 500)");
  EXPECT_EQ(many.codes(), (std::set<int32_t>{23, 404, 500}));
  // An empty set leaves the text without parentheses, just as a construction without codes does.
  EXPECT_STREQ(BadTransfer("none", std::set<int32_t>{}).what(), "none");
  EXPECT_STREQ(CheckTransfer("warning during transfer", {204}).what(), "warning during transfer (204)");
  EXPECT_STREQ(EmptyTransfer("empty arguments").what(), "empty arguments");
}

// Callers may catch every transfer failure as BadTransfer and still tell the kinds apart, as long
// as they catch by reference.
TEST(ZelmTransferErrors, CheckAndEmptyAreBadTransfers) {
  try {
    throw CheckTransfer("w", {204, 302});
  } catch (const BadTransfer& e) {
    EXPECT_NE(dynamic_cast<const CheckTransfer*>(&e), nullptr);
    EXPECT_TRUE(e.hasCode(302));
  }
  try {
    throw EmptyTransfer("e");
  } catch (const BadTransfer& e) {
    EXPECT_NE(dynamic_cast<const EmptyTransfer*>(&e), nullptr);
    // The copy keeps only the BadTransfer part, yet the text must survive it.
    const BadTransfer copy = e;
    EXPECT_STREQ(copy.what(), "e");
  }
}

// The key ends before the slash that follows the card name, or before the first slash found when
// the URL has no card part. In "a/b/c/d" the slashes at offsets 1 and 3 lie before the start of
// the search, so the one at offset 5 ends the key.
TEST(ZelmClientQueueKey, IsTheUrlUpToTheCardName) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"10.0.0.5/card/slot1_2/ohmlane/channels/CH1/resistance", "10.0.0.5/card/slot1_2"},
      {"10.0.0.5/card/slot1_2/common/serial", "10.0.0.5/card/slot1_2"},
      {"10.0.0.5/card/slot1_2/", "10.0.0.5/card/slot1_2"},
      {"10.0.0.5/card/slot1_2", "10.0.0.5/card/slot1_2"},
      {"10.0.0.5/card/", "10.0.0.5/card/"},
      {"10.0.0.5:8080/dds/enabled", "10.0.0.5:8080"},
      {"host", "host"},
      {"a/b/c/d", "a/b/c"},  // the search starts at the fifth character
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Client::queueKey(c.url), c.key) << c.url;
}

TEST(ZelmClientQueueKey, PropertiesOfOneCardShareOneQueue) {
  Client client;
  Client::Queue& a = client.queueFor("h/card/slot1_1/ohmlane/channels/CH1/enabled");
  Client::Queue& b = client.queueFor("h/card/slot1_1/common/temperature");
  Client::Queue& c = client.queueFor("h/card/slot2_1/common/temperature");
  // Addresses are compared because sharing means the same queue object, not two with equal
  // contents. The three URLs have two distinct keys, hence two queues.
  EXPECT_EQ(&a, &b);
  EXPECT_NE(&a, &c);
  EXPECT_EQ(client.queues.size(), 2u);
}

TEST(ZelmClientGroups, ExpandPathByPathThenPrefixByPrefix) {
  Client client;
  EXPECT_EQ(client.addAddressGroup({"h/card/a/", "h/card/b/"}), 0);
  // A group without prefixes is accepted and still takes an index.
  EXPECT_EQ(client.addAddressGroup({}), 1);
  std::deque<std::string> urls{"kept"};
  client.expandGroup(0, {"x", "y"}, urls);
  // Expansion appends to the list, so "kept" stays in front. The paths form the outer loop and the
  // prefixes the inner one: x for both cards, then y for both.
  EXPECT_EQ(urls, (std::deque<std::string>{"kept", "h/card/a/x", "h/card/b/x", "h/card/a/y", "h/card/b/y"}));
  urls.clear();
  // The filter "card/b" is found inside the prefix "h/card/b/", not at its start, and leaves out
  // the other prefix.
  client.expandGroupFiltered(0, "card/b", {"x", "y"}, urls);
  EXPECT_EQ(urls, (std::deque<std::string>{"h/card/b/x", "h/card/b/y"}));
}

TEST(ZelmClientGroups, AnIndexOutsideTheGroupsIsRefusedWithThatIndex) {
  Client client;
  client.addAddressGroup({"p/"});
  std::deque<std::string> urls;
  // With one group, 0 is the only valid index. 1 is the first past the end, and -1 must not turn
  // into a large unsigned index.
  for (int32_t group : {1, -1, 7}) {
    try {
      client.expandGroup(group, {"x"}, urls);
      ADD_FAILURE() << group;
    } catch (const BadTransfer& e) {
      EXPECT_EQ(std::string(e.what()), "invalid address group (" + std::to_string(group) + ")");
      EXPECT_EQ(e.codes(), std::set<int32_t>{group});
    }
    EXPECT_THROW(client.expandGroupFiltered(group, "", {"x"}, urls), BadTransfer);
  }
  // A refused index leaves the output list as it was.
  EXPECT_TRUE(urls.empty());
}

TEST(ZelmClientArguments, EmptyListsAreNothingToTransfer) {
  Client client;
  std::deque<Object> values;
  Object value;
  // Only EmptyTransfer is caught here. A plain BadTransfer would leave the lambda and fail the
  // test, so the exact kind of error is checked too.
  auto expectEmpty = [](auto call) {
    try {
      call();
      ADD_FAILURE();
    } catch (const EmptyTransfer& e) {
      EXPECT_STREQ(e.what(), "empty arguments");
    }
  };
  expectEmpty([&] { client.get({}, values); });
  expectEmpty([&] { client.put({}, {Object(1)}); });
  expectEmpty([&] { client.put({"h/a"}, {}); });
  expectEmpty([&] { client.putValue({}, value); });
  client.addAddressGroup({"h/card/a/"});
  client.addAddressGroup({});
  // Both groups exist, so the index check passes; the URL list is empty because no prefix of group
  // 0 contains "card/z" and group 1 has no prefixes.
  expectEmpty([&] { client.getGroupFiltered(0, "card/z", "x", value); });
  expectEmpty([&] { client.getGroup(1, "x", values); });
}

TEST(ZelmClientArguments, CountsThatAreNoMultiplesAreRefusedBeforeQueueing) {
  Client client;
  std::deque<Object> three(3);
  // The inner handler checks the text and rethrows, so that EXPECT_THROW still sees the exception.
  // Three values cannot be spread evenly over two URLs.
  EXPECT_THROW(
      {
        try {
          client.get({"h/card/a/x", "h/card/a/y"}, three);
        } catch (const BadTransfer& e) {
          EXPECT_STREQ(e.what(), "mismatched argument sizes");
          throw;
        }
      },
      BadTransfer);
  EXPECT_THROW(client.put({"h/a", "h/b", "h/c"}, {Object(1), Object(2)}), BadTransfer);
  // Queues may have been created by then, but none may hold a request, or a later transfer would
  // send part of a refused one.
  for (const auto& entry : client.queues) EXPECT_TRUE(entry.second.requests.empty());
}

TEST(ZelmClientState, ResetForgetsGroupsQueuesAndCache) {
  Client client;
  client.addAddressGroup({"p/"});
  client.queueFor("h/card/a/x");
  client.useCache = true;
  // "~" is the one-byte body of an undefined value, enough to make a cache entry.
  client.cache.store("h/card/a/x", "~");
  client.reset();
  EXPECT_TRUE(client.groups.empty());
  EXPECT_TRUE(client.queues.empty());
  EXPECT_FALSE(client.useCache);
  Object value;
  EXPECT_FALSE(client.cache.lookup("h/card/a/x", value));
  // Group numbering starts again at 0, so indexes handed out before a reset must not be used after
  // it.
  EXPECT_EQ(client.addAddressGroup({"q/"}), 0);
}

}  // namespace
