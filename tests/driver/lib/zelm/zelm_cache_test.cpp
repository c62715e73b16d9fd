/*
 * Checks a tree of stored reply bodies keyed by the segments of a path: what a lookup finds after
 * storing, invalidating and clearing, and which path an invalidation entry stands for. Values go
 * in as encoded text and come back decoded into the caller's Object. An entry is first resolved
 * against the URL of the reply that carried it, and the resulting path, which may hold "*", is
 * then given to invalidate. Each test builds its own tree, so none relies on another having run.
 */
#include "zelm/zelm_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "zelm/zelm_encoder.h"

namespace {

using zelm::CacheNode;
using zelm::Object;

// A failed encode marks the test as failed but does not stop it, so the caller then stores
// whatever text was produced.
std::string body(const Object& value) {
  std::string out;
  EXPECT_TRUE(zelm::encode(value, out));
  return out;
}

// Tells only hit from miss: the decoded value is dropped, and a stored empty body counts as a hit
// too.
bool cached(const CacheNode& cache, const std::string& path) {
  Object value;
  return cache.lookup(path, value);
}

TEST(ZelmCache, StoredRepliesAreFoundByTheirPath) {
  CacheNode cache;
  cache.store("host/a/b", body(Object(42)));
  // Starting with a text makes a lookup that reports a hit without writing the value show up in
  // the comparison.
  Object value("previous");
  ASSERT_TRUE(cache.lookup("host/a/b", value));
  EXPECT_EQ(value, Object(42));
  // Doubled and leading "/" make no empty segments.
  EXPECT_TRUE(cached(cache, "host//a///b"));
  EXPECT_TRUE(cached(cache, "/host/a/b"));
  // A final "/" is a final empty segment: another node.
  EXPECT_FALSE(cached(cache, "host/a/b/"));
  EXPECT_FALSE(cached(cache, "host/a/c"));
  EXPECT_FALSE(cached(cache, "other/a/b"));
}

TEST(ZelmCache, NodesOnTheWayToAStoredPathAreMisses) {
  CacheNode cache;
  cache.store("host/a/b", body(Object(1)));
  // Both lookups pass through nodes that exist only as steps towards "b", so a node alone must not
  // count as a stored reply, and a miss must not write to the value.
  Object value("untouched");
  EXPECT_FALSE(cache.lookup("host/a", value));
  EXPECT_FALSE(cache.lookup("host", value));
  EXPECT_EQ(value, Object("untouched"));
}

// A hit therefore does not promise that the value was written. An empty body has nothing to
// decode, yet it must stay distinct from a path that was never stored.
TEST(ZelmCache, AStoredEmptyReplyIsAHitThatLeavesTheValue) {
  CacheNode cache;
  cache.store("host/empty", "");
  Object value(7);
  EXPECT_TRUE(cache.lookup("host/empty", value));
  EXPECT_EQ(value, Object(7));
}

TEST(ZelmCache, StoringAPathRemovesWhatWasBelowIt) {
  CacheNode cache;
  cache.store("host/a/b", body(Object(1)));
  cache.store("host/a/c/d", body(Object(2)));
  // The order matters: storing the parent last drops both "b" and "c/d", while "host/a/e", stored
  // after its parent further down, lives beside it.
  cache.store("host/a", body(Object(3)));
  EXPECT_FALSE(cached(cache, "host/a/b"));
  EXPECT_FALSE(cached(cache, "host/a/c/d"));
  Object value;
  ASSERT_TRUE(cache.lookup("host/a", value));
  EXPECT_EQ(value, Object(3));
  // Storing below a stored path keeps the stored parent.
  cache.store("host/a/e", body(Object(4)));
  EXPECT_TRUE(cached(cache, "host/a"));
  EXPECT_TRUE(cached(cache, "host/a/e"));
}

TEST(ZelmCache, InvalidatingAPathRemovesItsSubtreeOnly) {
  CacheNode cache;
  cache.store("host/a/b", body(Object(1)));
  cache.store("host/a/c", body(Object(2)));
  cache.store("host/x", body(Object(3)));
  cache.invalidate("host/a/b");
  EXPECT_FALSE(cached(cache, "host/a/b"));
  EXPECT_TRUE(cached(cache, "host/a/c"));
  cache.invalidate("host/a");
  EXPECT_FALSE(cached(cache, "host/a/c"));
  EXPECT_TRUE(cached(cache, "host/x"));
  // Nothing happens for paths that are not there.
  cache.invalidate("host/q/r");
  cache.invalidate("elsewhere");
  EXPECT_TRUE(cached(cache, "host/x"));
  // The bodies of nodes above an invalidated path stay.
  cache.store("host/p", body(Object(5)));
  cache.store("host/p/q", body(Object(6)));
  cache.invalidate("host/p/q");
  EXPECT_TRUE(cached(cache, "host/p"));
}

TEST(ZelmCache, Wildcards) {
  CacheNode cache;
  for (const char* path : {"h/x/y", "h/x/z/1", "h/w/z", "h/v/k", "h/*/z", "h/s/*"}) cache.store(path, body(Object(1)));
  // A last "*" with no child of that name removes every child.
  cache.invalidate("h/x/*");
  EXPECT_FALSE(cached(cache, "h/x/y"));
  EXPECT_FALSE(cached(cache, "h/x/z/1"));
  EXPECT_TRUE(cached(cache, "h/w/z"));
  // A child literally named "*" is matched by its name first.
  cache.invalidate("h/*/z");
  EXPECT_FALSE(cached(cache, "h/*/z"));
  EXPECT_TRUE(cached(cache, "h/w/z"));
  cache.invalidate("h/s/*");
  EXPECT_FALSE(cached(cache, "h/s/*"));
  // While a child named "*" exists, an inner "*" goes only there.
  cache.store("h/w/q", body(Object(1)));
  // The node "*" is still below "h" although its "z" went above: invalidating takes away the named
  // node, not the emptied parent. That leftover node is enough to keep the wildcard from reaching
  // "h/w".
  cache.invalidate("h/*/q");
  EXPECT_TRUE(cached(cache, "h/w/q"));
  // An inner "*" with no such child continues in every child.
  CacheNode fresh;
  // A new tree is needed, because the first one still has a child of "h" literally named "*".
  fresh.store("h/a/q", body(Object(1)));
  fresh.store("h/b/q", body(Object(1)));
  fresh.store("h/b/r", body(Object(1)));
  fresh.invalidate("h/*/q");
  EXPECT_FALSE(cached(fresh, "h/a/q"));
  EXPECT_FALSE(cached(fresh, "h/b/q"));
  EXPECT_TRUE(cached(fresh, "h/b/r"));
}

TEST(ZelmCache, ResolvingInvalidationEntries) {
  struct Case {
    const char* url;
    const char* entry;
    const char* path;
  };
  const Case cases[] = {
      {"host/card/C/ohmlane/channels/CH1/enabled", "resistance", "host/card/C/ohmlane/channels/CH1/resistance"},
      {"host/card/C/ohmlane/channels/CH1/enabled", "../*", "host/card/C/ohmlane/channels/*"},
      {"host/card/C/ohmlane/channels/CH1/enabled", "/card/C/common/", "host/card/C/common/"},
      {"host/x/y", "*", "host/x/*"},
      {"host/x/y", "/", "host/"},
      {"host/x/y", "..", "host"},
      {"host/x/y", "../../../..", "host"},
      {"host:8080/x/y", "./a//b/./c", "host:8080/x/a/b/c"},
      {"host/x/y/", "z", "host/x/y/z"},
      {"host//x/y", "z/", "host/x/z/"},
      {"host/x/y", "/a/../..", "host"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zelm::resolveInvalidation(c.url, c.entry), c.path) << c.url << " + " << c.entry;
  }
}

TEST(ZelmCache, InvalidationEntriesAppliedToTheCache) {
  const std::string url = "host/card/C/ohmlane/channels/CH1/enabled";
  CacheNode cache;
  for (const char* path : {"host/card/C/ohmlane/channels/CH1/enabled", "host/card/C/ohmlane/channels/CH1/resistance",
                           "host/card/C/ohmlane/channels/CH2/resistance", "host/card/C/common/", "host/card/C/common/serial",
                           "host/card/D/common/serial", "host/", "host/x"}) {
    cache.store(path, body(Object("v")));
  }
  cache.invalidate(zelm::resolveInvalidation(url, "resistance"));
  EXPECT_FALSE(cached(cache, "host/card/C/ohmlane/channels/CH1/resistance"));
  EXPECT_TRUE(cached(cache, "host/card/C/ohmlane/channels/CH1/enabled"));

  // "/card/C/common/" names the final empty segment below common.
  cache.invalidate(zelm::resolveInvalidation(url, "/card/C/common/"));
  EXPECT_FALSE(cached(cache, "host/card/C/common/"));
  EXPECT_TRUE(cached(cache, "host/card/C/common/serial"));

  cache.invalidate(zelm::resolveInvalidation(url, "../*"));
  EXPECT_FALSE(cached(cache, "host/card/C/ohmlane/channels/CH1/enabled"));
  EXPECT_FALSE(cached(cache, "host/card/C/ohmlane/channels/CH2/resistance"));
  EXPECT_TRUE(cached(cache, "host/card/D/common/serial"));

  // "/" removes only the host's child with the empty name.
  cache.invalidate(zelm::resolveInvalidation(url, "/"));
  EXPECT_FALSE(cached(cache, "host/"));
  EXPECT_TRUE(cached(cache, "host/x"));

  // Only ".." pieces: the host alone, so everything of that host goes.
  cache.store("other/x", body(Object(1)));
  // Five ".." already reach the host once "enabled" is replaced; the three left over change
  // nothing.
  cache.invalidate(zelm::resolveInvalidation(url, "../../../../../../../.."));
  EXPECT_FALSE(cached(cache, "host/x"));
  EXPECT_FALSE(cached(cache, "host/card/D/common/serial"));
  EXPECT_TRUE(cached(cache, "other/x"));
}

TEST(ZelmCache, ClearEmptiesTheTree) {
  CacheNode cache;
  cache.store("host/a", body(Object(1)));
  cache.store("host/b/c", body(Object(2)));
  cache.clear();
  EXPECT_FALSE(cached(cache, "host/a"));
  EXPECT_FALSE(cached(cache, "host/b/c"));
  // Looks at the nodes themselves, since failed lookups alone would also fit a tree whose nodes
  // stayed behind without bodies.
  EXPECT_TRUE(cache.children.empty());
}

// The path makes a chain of 200001 nodes, one below the other, so releasing it with one nested
// call per level could exhaust the stack. The chain is released in three ways: by invalidate, by
// the destructor and by clear.
TEST(ZelmCache, VeryLongPathsAreReleasedWithoutDeepRecursion) {
  std::string path = "host";
  for (int i = 0; i < 200000; ++i) path += "/s";
  {
    CacheNode cache;
    cache.store(path, body(Object(1)));
    EXPECT_TRUE(cached(cache, path));
    // The prefix is "host/s". The inner "*" steps into its only child and the last "*" removes
    // what is below that, so 199998 nodes go at once.
    cache.invalidate(path.substr(0, 6) + "/*/*");
    EXPECT_FALSE(cached(cache, path));
    // Stored again so that the end of this scope has a full chain to destroy.
    cache.store(path, body(Object(1)));
  }
  CacheNode cache;
  cache.store(path, body(Object(1)));
  cache.clear();
}

}  // namespace
