// The JSON helpers: path forms, setting by path, member collection and text
// output.
#include "zelm/json_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Each Json owns exactly one reference and drops it at the end of its scope. Pointers got from
// jsonGetPath, jsonSetPath or json_object_get are borrowed and stay raw: wrapping one would
// release a reference that its container still counts on.
struct JsonDeleter {
  void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

// With flags 0 Jansson accepts only an array or object as the root. On bad text the expectation
// records a failure, but the test goes on with a null Json.
Json parse(const char* text) {
  json_error_t error;
  Json value(json_loads(text, 0, &error));
  EXPECT_TRUE(value) << error.text << " in " << text;
  return value;
}

std::string dump(json_t* value) {
  // Starts non-empty so that a jsonDump which leaves its output untouched shows up, above all
  // where "" is expected.
  std::string text = "not cleared";
  jsonDump(value, text);
  return text;
}

// The text of what a path finds, or "null" when it finds nothing.
std::string found(json_t* value) {
  // A stored JSON null would print the same way, so documents used with this helper for lookups
  // should hold none.
  if (value == nullptr) {
    return "null";
  }
  // Without JSON_ENCODE_ANY Jansson refuses to print a bare scalar and returns null, which the
  // string below could not take.
  char* text = json_dumps(value, JSON_ENCODE_ANY);
  std::string result = text;
  // Matches Jansson's default allocator only. Don't call this helper while a test has other
  // allocation functions installed.
  std::free(text);
  return result;
}

// Member order matters: the "{i}" paths count from "Mapping" as 0 to "[0]" as 5, so a member
// inserted before the end shifts the expected results.
constexpr const char* kDocument = R"({
  "Mapping": {"CH1": 0, "CH2": 1},
  "list": [10, 20],
  "": {"x": 1},
  "a/b": 5,
  "k": {"n": [{"deep": "yes"}, [7, 8]]},
  "[0]": "unreachable"
})";

struct PathCase {
  const char* path;
  const char* expected;
};

TEST(JsonGetPath, PathForms) {
  const Json doc = parse(kDocument);
  // Expected values are Jansson's text, with ", " and ": " as separators, and strings keep their
  // quotes. In "list/[08]" the leading 0 selects octal, 8 is no octal digit, so the index read is
  // 0 and the result is 10.
  const PathCase cases[] = {
      {"Mapping", R"({"CH1": 0, "CH2": 1})"},
      {"Mapping/CH2", "1"},
      {"mapping", "null"},  // keys are case-sensitive
      {"list/[1]", "20"},
      {"list/[0x1]", "20"},  // strtol with base 0: hexadecimal
      {"list/[01]", "20"},   // and octal
      {"list/[08]", "10"},   // reading stops at the first digit that does not belong
      {"list/[ 1]", "20"},
      {"list/[]", "10"},  // no digits give 0
      {"list/[x]", "10"},
      {"list/[-1]", "null"},
      {"list/[2]", "null"},
      {"list/[99999999999999999999]", "null"},
      {"list/{0}", "null"},                // an array has no members
      {"{0}", R"({"CH1": 0, "CH2": 1})"},  // members counted in document order
      {"{1}/[0]", "10"},
      {"{2}/x", "1"},
      {"{5}", "\"unreachable\""},
      {"{6}", "null"},
      {"{-1}", "null"},
      {"Mapping/[0]", "null"},  // an object has no elements
      {"k/n/[0]/deep", "\"yes\""},
      {"k/n/[1]/[1]", "8"},
      {"k/n/[1]/{0}", "null"},
      {"", R"({"x": 1})"},  // the empty piece is the empty key
      {"/x", "1"},          // a leading "/" looks for the empty key first
      {"/Mapping", "null"},
      {"Mapping//CH1", "null"},  // an empty middle piece
      {"Mapping/", "null"},
      {"a/b", "null"},  // "/" always separates
      {"[0]", "null"},  // a key beginning with "[" cannot be addressed
      {"missing/deeper/still", "null"},
      {"list/[1]/more", "null"},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(found(jsonGetPath(c.path, doc.get())), c.expected) << "path " << c.path;
  }
}

TEST(JsonGetPath, ArrayRootAndNullRoot) {
  const Json array = parse(R"(["first", "second"])");
  EXPECT_EQ(found(jsonGetPath("[1]", array.get())), "\"second\"");
  EXPECT_EQ(found(jsonGetPath("[0x0]", array.get())), "\"first\"");
  // "first" is an element's value here, not a key; a plain piece finds nothing in an array.
  EXPECT_EQ(found(jsonGetPath("first", array.get())), "null");
  EXPECT_EQ(jsonGetPath("x", nullptr), nullptr);
  EXPECT_EQ(jsonGetPath("", nullptr), nullptr);
  // The number sits in an array because parse refuses a bare scalar. The first "[0]" reaches 3,
  // and the second has nothing to index.
  const Json number = parse("[3]");
  EXPECT_EQ(jsonGetPath("[0]/[0]", number.get()), nullptr);
}

TEST(JsonGetPath, ReturnsBorrowedValues) {
  const Json doc = parse(kDocument);
  json_t* mapping = jsonGetPath("Mapping", doc.get());
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping, json_object_get(doc.get(), "Mapping"));
  // The one reference is the document's own. A lookup that added its own would show 2 here and
  // leak, since callers don't release the result.
  EXPECT_EQ(mapping->refcount, 1u);
}

TEST(JsonSetPath, SetsAndReplacesOneRootKey) {
  const Json root(json_object());
  json_t* first = jsonSetPath(root.get(), "3", "PQM-1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dump(root.get()), R"({"3": "PQM-1"})");
  EXPECT_EQ(first->refcount, 1u);  // owned by the root alone
  json_t* second = jsonSetPath(root.get(), "3", "PQM-2");
  // The string object is changed in place, so a pointer kept from the first set stays valid and
  // sees the new text.
  EXPECT_EQ(second, first);
  EXPECT_EQ(dump(root.get()), R"({"3": "PQM-2"})");
  EXPECT_NE(jsonSetPath(root.get(), "103", ""), nullptr);
  EXPECT_EQ(dump(root.get()), R"({"3": "PQM-2", "103": ""})");
}

TEST(JsonSetPath, PathWithSlashBecomesOneKey) {
  const Json root(json_object());
  // The lookup splits the path into "a" and "b" and finds nothing; the member is then added to the
  // root under the whole unsplit path.
  EXPECT_NE(jsonSetPath(root.get(), "a/b", "v"), nullptr);
  EXPECT_EQ(dump(root.get()), R"({"a/b": "v"})");
  // Not found through the path again, so a second set replaces the member.
  EXPECT_NE(jsonSetPath(root.get(), "a/b", "w"), nullptr);
  EXPECT_EQ(dump(root.get()), R"({"a/b": "w"})");
}

TEST(JsonSetPath, FoundValues) {
  const Json doc = parse(R"({"s": "old", "n": 4, "o": {"inner": "x"}, "l": ["e"]})");
  // The result is the value found, not a sign of success: a non-null return can still mean that
  // nothing was set.
  EXPECT_EQ(found(jsonSetPath(doc.get(), "n", "text")), "4");  // not a string: unchanged
  EXPECT_EQ(found(jsonSetPath(doc.get(), "o/inner", "y")), "\"y\"");
  EXPECT_EQ(found(jsonSetPath(doc.get(), "l/[0]", "f")), "\"f\"");
  EXPECT_EQ(found(jsonSetPath(doc.get(), "s", "bad \xff")), "\"old\"");  // invalid UTF-8 keeps the text
  EXPECT_EQ(found(jsonSetPath(doc.get(), "s", "\xc3\xa9t\xc3\xa9")), "\"\xc3\xa9t\xc3\xa9\"");
  EXPECT_EQ(dump(doc.get()), "{\"s\": \"\xc3\xa9t\xc3\xa9\", \"n\": 4, \"o\": {\"inner\": \"y\"}, \"l\": [\"f\"]}");
}

TEST(JsonSetPath, RefusedSets) {
  const Json root(json_object());
  EXPECT_EQ(jsonSetPath(root.get(), "k", "\xff"), nullptr);     // text not UTF-8
  EXPECT_EQ(jsonSetPath(root.get(), "\xfe", "text"), nullptr);  // key not UTF-8
  // Neither refused set may leave a member behind, whether the text or the key was bad.
  EXPECT_EQ(json_object_size(root.get()), 0u);
  const Json array(json_array());
  // Nothing is found at "[0]", and a new member can only be added to an object, so the array must
  // stay empty.
  EXPECT_EQ(jsonSetPath(array.get(), "[0]", "x"), nullptr);
  EXPECT_EQ(json_array_size(array.get()), 0u);
  EXPECT_EQ(jsonSetPath(nullptr, "k", "x"), nullptr);
  const Json number(json_integer(1));
  EXPECT_EQ(jsonSetPath(number.get(), "k", "x"), nullptr);
}

// Collection runs a, b=1, c, d, then the outer b=3, which overwrites the inner one, then arr and
// e: seven visits, six distinct names.
TEST(JsonMembers, NestedObjectsAreCollectedBeforeTheNextMember) {
  const Json doc = parse(R"({"a": {"b": 1, "c": {"d": 2}}, "b": 3, "arr": [{"z": 4}], "e": "s"})");
  const auto members = jsonMembers(doc.get());
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members.at("a"), json_object_get(doc.get(), "a"));
  EXPECT_EQ(found(members.at("b")), "3");  // the top-level member came later
  EXPECT_EQ(found(members.at("c")), R"({"d": 2})");
  EXPECT_EQ(found(members.at("d")), "2");
  EXPECT_EQ(found(members.at("arr")), R"([{"z": 4}])");
  EXPECT_EQ(members.count("z"), 0u);  // arrays are not entered
  EXPECT_EQ(found(members.at("e")), "\"s\"");
}

TEST(JsonMembers, LaterInnerMemberReplacesEarlierOne) {
  // The mirror case of the test above: the outer b=1 is visited first, so the inner b=2 wins.
  const Json doc = parse(R"({"b": 1, "a": {"b": 2}})");
  EXPECT_EQ(found(jsonMembers(doc.get()).at("b")), "2");
}

TEST(JsonMembers, CollectAddsToWhatIsThere) {
  const Json doc = parse(R"({"x": 1})");
  std::map<std::string, json_t*> members;
  members["keep"] = nullptr;
  jsonCollectMembers(members, doc.get());
  jsonCollectMembers(members, nullptr);
  const Json array = parse("[1]");
  jsonCollectMembers(members, array.get());
  // "keep" and "x": the null and the array each added nothing and cleared nothing.
  EXPECT_EQ(members.size(), 2u);
  EXPECT_TRUE(members.count("keep"));
  EXPECT_TRUE(jsonMembers(array.get()).empty());
  EXPECT_TRUE(jsonMembers(nullptr).empty());
}

TEST(JsonMembers, DeepNesting) {
  const Json root(json_object());
  json_t* level = root.get();
  for (int i = 0; i < 1000; ++i) {
    json_t* inner = json_object();
    // The call takes over the reference to inner, so level is only borrowed and releasing the root
    // frees the whole chain. The numbered keys are distinct, otherwise the map would hold fewer
    // than 1000 entries.
    json_object_set_new(level, ("k" + std::to_string(i)).c_str(), inner);
    level = inner;
  }
  EXPECT_EQ(jsonMembers(root.get()).size(), 1000u);
}

TEST(JsonStringValue, Forms) {
  const Json text(json_string("abc"));
  EXPECT_EQ(jsonStringValue(text.get()), "abc");
  // The explicit length 5 keeps the NUL and "cd" inside the JSON string; the returned text ends at
  // the first NUL all the same.
  const Json withNul(json_stringn("ab\0cd", 5));
  EXPECT_EQ(jsonStringValue(withNul.get()), "ab");
  const Json number(json_integer(5));
  EXPECT_EQ(jsonStringValue(number.get()), "");
  EXPECT_EQ(jsonStringValue(nullptr), "");
  const Json object = parse(R"({"s": "x"})");
  EXPECT_EQ(jsonStringValue(object.get()), "");
}

TEST(JsonDump, ContainersOnly) {
  const Json ordered(json_object());
  // "2" goes in before "1" so that output sorted by key would differ from the insertion order
  // expected.
  json_object_set_new(ordered.get(), "2", json_integer(1));
  json_object_set_new(ordered.get(), "1", json_integer(2));
  EXPECT_EQ(dump(ordered.get()), R"({"2": 1, "1": 2})");
  const Json nested = parse(R"({"a":[1,2.5,"x",true,null],"b":{"c":{}},"d":[]})");
  EXPECT_EQ(dump(nested.get()), R"({"a": [1, 2.5, "x", true, null], "b": {"c": {}}, "d": []})");
  const Json array = parse(R"([{"k": "v"}, [1]])");
  EXPECT_EQ(dump(array.get()), R"([{"k": "v"}, [1]])");
  // Each creator hands over a reference, so the loop releases it. For the true and null singletons
  // the release has no effect.
  for (json_t* scalar : {json_integer(3), json_string("s"), json_true(), json_null(), json_real(1.5)}) {
    EXPECT_EQ(dump(scalar), "");
    json_decref(scalar);
  }
  EXPECT_EQ(dump(nullptr), "");
}

// Jansson's output must go back to the allocator Jansson was given, whatever
// that is. This allocator hands out blocks behind a header, so a block
// released with the C library's free would be caught at once.
std::atomic<long> outstanding{0};
// Must equal the size of the tag literal: 15 characters and its NUL. A larger value would make
// memcpy and memcmp read past the literal.
constexpr size_t kHeader = 16;

void* offsetMalloc(size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, "ohmlane-jsonblk", kHeader);
  ++outstanding;
  // Jansson sees only the address behind the header, which is not one that std::free may be given.
  return block + kHeader;
}

void offsetFree(void* pointer) {
  if (pointer == nullptr) {
    return;
  }
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  // On a mismatch ASSERT_EQ returns from this function at once, so a foreign block is neither
  // counted nor passed to std::free.
  ASSERT_EQ(std::memcmp(block, "ohmlane-jsonblk", kHeader), 0);
  --outstanding;
  std::free(block);
}

TEST(JsonDump, FreesWithJanssonsAllocator) {
  json_malloc_t previousMalloc = nullptr;
  json_free_t previousFree = nullptr;
  json_get_alloc_funcs(&previousMalloc, &previousFree);
  // No Jansson block may cross this switch or the one back, since each must be released by the
  // pair that allocated it.
  json_set_alloc_funcs(offsetMalloc, offsetFree);
  {
    // The inner scope destroys doc while the offset functions are still installed and before the
    // count is read.
    const Json doc = parse(R"({"serial": "A1", "rev": [1, 2]})");
    std::string text;
    // Repeated dumps into the same string: output text that was not released would leave one block
    // outstanding per round.
    for (int i = 0; i < 3; ++i) {
      jsonDump(doc.get(), text);
    }
    EXPECT_EQ(text, R"({"serial": "A1", "rev": [1, 2]})");
  }
  const long left = outstanding.load();
  json_set_alloc_funcs(previousMalloc, previousFree);
  EXPECT_EQ(left, 0);
}

}  // namespace
