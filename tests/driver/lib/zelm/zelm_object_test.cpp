/*
 * Pins down the behaviour of a value type that holds one of several kinds of data: scalars,
 * strings, arrays and keyed objects. The tests build values through the mutating accessors, which
 * create elements and members on demand, then read them back through checking accessors that throw
 * instead of converting. Exact exception messages are compared, so the wording is part of what is
 * fixed here. Later tests cover ordering, equality, printing, copying and type switching, and
 * finish with trees deep enough to rule out recursion. The tests share no state, only two small
 * helpers and a tree builder.
 */
#include "zelm/zelm_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zelm::BadAccess;
using zelm::BadConversion;
using zelm::Object;

// A new stream per call means default formatting applies, so flags set on one stream, as in
// TextForm, cannot leak into another check.
std::string text(const Object& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// Runs f, which must throw E, and returns the exception's text.
template <class E, class F>
std::string thrownText(F f) {
  // Catching by reference to E also accepts types derived from it, which lets a BadConversion be
  // caught as BadAccess. An exception of an unrelated type passes through and fails the test in
  // the framework.
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  // Records the failure without aborting; the empty string returned next then also fails the
  // caller's comparison with the expected message.
  ADD_FAILURE() << "nothing thrown";
  return {};
}

TEST(ZelmObject, ConstructionGivesTheMatchingType) {
  struct Case {
    Object value;
    std::int32_t type;
    const char* name;
  };
  const Case cases[] = {
      {Object(), Object::UNDEFINED, "undefined"},
      {Object(std::int64_t{-3}), Object::INTEGER, "integer"},
      {Object(5), Object::INTEGER, "integer"},
      {Object(5u), Object::INTEGER, "integer"},
      {Object(true), Object::BOOLEAN, "boolean"},
      {Object(2.5), Object::REAL, "real"},
      {Object("ab"), Object::STRING, "string"},
      {Object(std::string("a\0b", 3)), Object::STRING, "string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.type(), c.type) << c.name;
    EXPECT_EQ(Object::typeName(c.value.type()), c.name);
  }
  // The explicit length carries the embedded NUL into the value, so the size is 3 and not 1.
  EXPECT_EQ(Object(std::string("a\0b", 3)).stringValue().size(), 3u);
  // Numbers outside the known range, such as 7 and -1, get the name "undefined" instead of an
  // error.
  EXPECT_EQ(Object::typeName(5), "array");
  EXPECT_EQ(Object::typeName(6), "object");
  EXPECT_EQ(Object::typeName(7), "undefined");
  EXPECT_EQ(Object::typeName(-1), "undefined");
}

TEST(ZelmObject, ScalarAccessorsCheckTheTypeWithoutConverting) {
  // This is 2^32 + 1. asInt keeps the low 32 bits and yields 1, while asInteger returns the full
  // 64-bit number.
  Object integer(std::int64_t{4294967297});
  EXPECT_EQ(integer.asInt(), 1);
  EXPECT_EQ(integer.asInteger(), 4294967297);
  EXPECT_EQ(Object(std::int64_t{-1}).asInt(), -1);
  // 0x80000000 is 2147483648, one past the largest int32_t; its low 32 bits read as signed give
  // the minimum.
  EXPECT_EQ(Object(std::int64_t{0x80000000}).asInt(), std::numeric_limits<std::int32_t>::min());
  EXPECT_TRUE(Object(true).asBoolean());
  EXPECT_EQ(Object(1.5).asReal(), 1.5);
  EXPECT_EQ(Object("xy").asString(), "xy");

  // Even the numeric kinds do not stand in for one another: an integer is refused as a real, and a
  // real as an integer.
  EXPECT_EQ(thrownText<BadConversion>([&] { (void)integer.asReal(); }), "cannot use 'integer' type as a 'real'");
  EXPECT_EQ(thrownText<BadConversion>([] { (void)Object(true).asInteger(); }),
            "cannot use 'boolean' type as a 'integer'");
  EXPECT_EQ(thrownText<BadConversion>([] { (void)Object(1).asBoolean(); }), "cannot use 'integer' type as a 'boolean'");
  EXPECT_EQ(thrownText<BadConversion>([] { (void)Object().asString(); }), "cannot use 'undefined' type as a 'string'");
  EXPECT_EQ(thrownText<BadConversion>([] { (void)Object(1.0).stringValue(); }), "cannot use 'real' type as a 'string'");
  // A handler for BadAccess catches conversions too.
  EXPECT_EQ(thrownText<BadAccess>([] { (void)Object(1.0).asInt(); }), "cannot use 'real' type as a 'integer'");
}

TEST(ZelmObject, ArrayAccessors) {
  Object value;
  // Asking an undefined value for element 3 turns it into an array of length 4 whose new slots are
  // undefined. The returned reference is live, so the assignment below is seen through at(3).
  Object& last = value.element(3);
  EXPECT_EQ(value.type(), Object::ARRAY);
  EXPECT_EQ(value.size(), 4u);
  EXPECT_EQ(last.type(), Object::UNDEFINED);
  last = Object(9);
  EXPECT_EQ(value.at(3).asInteger(), 9);
  // Growing keeps references to earlier elements valid.
  Object& first = value.element(0);
  // Growth from 4 to 101 elements must not move existing ones, since first is written afterwards.
  // Storage that relocates its elements when it grows would leave that reference dangling.
  value.element(100);
  first = Object("kept");
  EXPECT_EQ(value.at(0).stringValue(), "kept");

  Object pair;
  pair.resize(2);
  // Length 2 allows indexes 0 and 1. Unlike element, at neither grows the array nor turns an
  // undefined value into one.
  EXPECT_EQ(thrownText<BadAccess>([&] { (void)pair.at(2); }), "no element '2' in array of length 2");
  EXPECT_EQ(thrownText<BadAccess>([] { (void)Object().at(0); }), "cannot use 'undefined' type as a 'array'");
  EXPECT_EQ(thrownText<BadAccess>([] { (void)Object().size(); }), "cannot use 'undefined' type as a 'array'");
  Object object;
  object.member("k");
  EXPECT_EQ(thrownText<BadAccess>([&] { (void)object.size(); }), "cannot use 'object' type as a 'array'");
  // element converts an undefined value but not one that already holds something else. The type
  // check that follows shows the failed call left the object as it was.
  EXPECT_EQ(thrownText<BadAccess>([&] { (void)object.element(0); }), "cannot use 'object' type as a 'array'");
  EXPECT_EQ(object.type(), Object::OBJECT);

  Object string("abc");
  // resize is more forceful than element: it discards the string and leaves an empty array,
  // returning the new length.
  EXPECT_EQ(string.resize(0), 0u);
  EXPECT_EQ(string.type(), Object::ARRAY);
  EXPECT_EQ(string.size(), 0u);
  Object shrink;
  shrink.resize(5);
  shrink.element(1) = Object(1);
  // Cutting 5 elements to 2 keeps indexes 0 and 1 with their contents.
  EXPECT_EQ(shrink.resize(2), 2u);
  EXPECT_EQ(shrink.at(1).asInteger(), 1);
}

TEST(ZelmObject, ObjectAccessors) {
  Object value;
  value.member("b") = Object(2);
  EXPECT_EQ(value.type(), Object::OBJECT);
  EXPECT_EQ(value.get("b").asInteger(), 2);
  // member inserts an undefined entry when the key is absent, so this check itself changes value
  // and the count below is 2. Use get to look without inserting.
  EXPECT_EQ(value.member("missing").type(), Object::UNDEFINED);
  EXPECT_EQ(value.members().size(), 2u);

  // insert does not overwrite: "b" keeps 2, and the result points at the existing entry. For a new
  // key it points at the entry just added.
  auto kept = value.insert("b", Object(3));
  EXPECT_EQ(kept->first, "b");
  EXPECT_EQ(kept->second.asInteger(), 2);
  auto added = value.insert("a", Object(1));
  EXPECT_EQ(added->second.asInteger(), 1);
  Object fresh;
  EXPECT_EQ(fresh.insert("x", Object(true))->second.asBoolean(), true);
  EXPECT_EQ(fresh.type(), Object::OBJECT);

  EXPECT_EQ(thrownText<BadAccess>([&] { (void)value.get("zz"); }), "no member 'zz' in object");
  EXPECT_EQ(thrownText<BadAccess>([] { (void)Object().get("a"); }), "cannot use 'undefined' type as a 'object'");
  Object array;
  array.resize(1);
  EXPECT_EQ(thrownText<BadAccess>([&] { (void)array.member("a"); }), "cannot use 'array' type as a 'object'");
  EXPECT_EQ(thrownText<BadAccess>([&] { (void)array.insert("a", Object()); }), "cannot use 'array' type as a 'object'");
  EXPECT_EQ(array.type(), Object::ARRAY);
}

TEST(ZelmObject, KeysAreKeptInUnsignedByteOrder) {
  Object value;
  // The leading byte 0xC3 must sort after 'b' (0x62). Compared as signed char it would be negative
  // and land ahead of the letters.
  for (const char* key : {"b", "\xC3\xA9", "a", "ab", "", "B"}) value.member(key) = Object(key);
  std::string order;
  for (const auto& [key, member] : value.members()) order += "<" + key + ">";
  EXPECT_EQ(order, "<><B><a><ab><b><\xC3\xA9>");
}

TEST(ZelmObject, LongKeysOrderPastTheirCommonBeginning) {
  // Keys that agree in their first bytes order by the first byte that
  // differs, taken unsigned, however far in; a key that is the beginning of
  // another comes first. Lookups find each of them.
  const std::string base = "channels/CH1/resistance";
  // The first 9 characters of base are "channels/", followed by 'C' (0x43). The variant with 'A'
  // (0x41) therefore sorts before base, and the one with 0x80 after everything that continues with
  // 'C', including base + 0xFF.
  const std::string keys[] = {base + "\xFF", base, base + "\x01", base.substr(0, 9) + "\x80", base.substr(0, 8),
                              base.substr(0, 9) + "A" + std::string(1, '\0')};
  Object value;
  for (const std::string& key : keys) value.member(key) = Object(key);
  std::vector<std::string> order;
  for (const auto& [key, member] : value.members()) order.push_back(key);
  const std::vector<std::string> expected = {base.substr(0, 8), base.substr(0, 9) + "A" + std::string(1, '\0'), base,
                                             base + "\x01", base + "\xFF", base.substr(0, 9) + "\x80"};
  EXPECT_EQ(order, expected);
  for (const std::string& key : keys) {
    // A pointer from c_str() ends at the first NUL, so the key containing one cannot be looked up
    // this way and is covered by insert alone.
    if (key.find('\0') == std::string::npos) {
      EXPECT_EQ(value.get(key.c_str()).stringValue(), key);
    }
    // insert serves as a lookup here: a key that is found returns its stored string, while a
    // missed one would return the undefined value passed in.
    EXPECT_EQ(value.insert(key, Object())->second.stringValue(), key);
  }
}

TEST(ZelmObject, Equality) {
  auto nan = std::numeric_limits<double>::quiet_NaN();
  // Differs from plain double comparison, where NaN is unequal to itself. Without this, a copy of
  // a value holding NaN would not equal its source.
  EXPECT_EQ(Object(nan), Object(nan));
  EXPECT_EQ(Object(0.0), Object(-0.0));
  EXPECT_NE(Object(1), Object(1.0));
  EXPECT_NE(Object(1), Object(true));
  EXPECT_EQ(Object(), Object());
  // The strings differ only after the NUL, so comparison has to use the stored length and not stop
  // at a terminator.
  EXPECT_NE(Object(std::string("a\0b", 3)), Object(std::string("a\0c", 3)));
  EXPECT_NE(Object("a"), Object(std::string("a\0", 2)));

  Object ab, ba;
  ab.member("a") = Object(1);
  ab.member("b") = Object(2);
  ba.member("b") = Object(2);
  ba.member("a") = Object(1);
  EXPECT_EQ(ab, ba);
  // Adds an undefined member, which still counts: three members against two.
  ba.member("c");
  EXPECT_NE(ab, ba);
  // Same member count and same values in order as ab; only the second key differs, so keys must be
  // compared too.
  Object renamed;
  renamed.member("a") = Object(1);
  renamed.member("c") = Object(2);
  EXPECT_NE(ab, renamed);

  Object x, y;
  x.element(1) = Object(2);
  y.element(1) = Object(2);
  EXPECT_EQ(x, y);
  // x holds undefined then 2, and y now holds 0 then 2. An element that was never set is not equal
  // to zero.
  y.element(0) = Object(0);
  EXPECT_NE(x, y);
  y.resize(3);
  EXPECT_NE(x, y);
}

TEST(ZelmObject, TextForm) {
  Object value;
  value.member("b") = Object(std::int64_t{-12});
  value.member("a") = Object("say \"hi\"");
  Object& list = value.member("c");
  list.element(0) = Object(true);
  list.element(1) = Object(2.5);
  // The call is made for its side effect, creating an undefined element so that its printed form
  // is covered.
  list.element(2);
  list.element(3).resize(0);
  value.member("d").member("e") = Object(false);
  value.member("f").setType(Object::OBJECT);
  // Members print in key order, not the order they were added, and quotes inside a string are
  // printed without escaping.
  EXPECT_EQ(text(value),
            "{\"a\": \"say \"hi\"\", \"b\": -12, \"c\": [true, 2.5, undefined, []], \"d\": {\"e\": false}, \"f\": {}}");

  std::ostringstream fixed;
  // Reals follow the precision and flags of the caller's stream; the default stream in text()
  // gives the short forms checked below.
  fixed << std::fixed << std::setprecision(15) << Object(1.5);
  EXPECT_EQ(fixed.str(), "1.500000000000000");
  EXPECT_EQ(text(Object(1e20)), "1e+20");
  EXPECT_EQ(text(Object(0.1)), "0.1");
  Object bad;
  bad.setType(9);
  EXPECT_EQ(text(bad), "undefined");
}

TEST(ZelmObject, CopiesAreDeep) {
  Object original;
  original.member("list").element(0) = Object("x");
  Object copy(original);
  copy.member("list").element(0) = Object("y");
  EXPECT_EQ(original.get("list").at(0).stringValue(), "x");
  Object assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  // Grows the original's list to two elements; the assigned value must keep its list of one.
  original.member("list").element(1);
  EXPECT_NE(assigned, original);
  Object str("abc");
  str = Object("de");
  EXPECT_EQ(str.stringValue(), "de");
}

TEST(ZelmObject, AssignmentFromItselfOrItsOwnElement) {
  Object array;
  array.element(0).element(0) = Object(1);
  array.element(1) = Object(2);
  Object before(array);
  Object& self = array;
  array = self;
  EXPECT_EQ(array, before);

  // The source lives inside the target. Releasing the old array before taking over its element
  // would read freed data, so the element's content has to be secured first. The array [[1], 2]
  // becomes [1].
  array = array.at(0);
  Object expected;
  expected.element(0) = Object(1);
  EXPECT_EQ(array, expected);

  Object object;
  object.member("k").member("j") = Object("v");
  object = object.get("k");
  EXPECT_EQ(object.get("j").stringValue(), "v");

  Object moved;
  moved.member("k").element(0) = Object(3);
  // The same overlap with a move: the member being moved from belongs to the value that is
  // overwritten.
  moved = std::move(moved.member("k"));
  EXPECT_EQ(moved.at(0).asInteger(), 3);
}

TEST(ZelmObject, SetTypeSwitchesTheTag) {
  Object value("abc");
  // Returns false and keeps the content when the type is already the requested one; a real change
  // returns true and starts from an empty or zero payload.
  EXPECT_FALSE(value.setType(Object::STRING));
  EXPECT_EQ(value.stringValue(), "abc");
  EXPECT_TRUE(value.setType(Object::ARRAY));
  EXPECT_EQ(value.size(), 0u);
  EXPECT_TRUE(value.setType(Object::OBJECT));
  EXPECT_TRUE(value.members().empty());
  EXPECT_TRUE(value.setType(Object::INTEGER));
  EXPECT_EQ(value.asInteger(), 0);
  EXPECT_TRUE(value.setType(Object::UNDEFINED));
  EXPECT_EQ(value, Object());
  EXPECT_TRUE(value.setType(7));
  EXPECT_EQ(value.type(), 7);
  // Type 7 is reported as 'undefined' in the message, yet element refuses it, whereas a truly
  // undefined value would become an array.
  EXPECT_EQ(thrownText<BadAccess>([&] { value.element(0); }), "cannot use 'undefined' type as a 'array'");
}

// Builds a chain of alternating arrays and objects, depth levels deep, with
// the integer leaf at the bottom.
Object deepChain(int depth, std::int64_t leaf) {
  Object root;
  Object* at = &root;
  // Walks down with a pointer instead of recursing: even levels become arrays and odd ones
  // objects. Depth 2 with leaf 1 gives [{"a": 1}].
  for (int i = 0; i < depth; ++i) at = i % 2 == 0 ? &at->element(0) : &at->member("a");
  *at = Object(leaf);
  return root;
}

// Recursive copy, destruction, comparison or printing would overflow the
// stack long before this depth.
TEST(ZelmObject, DeepTreesDoNotExhaustTheStack) {
  constexpr int depth = 200000;
  Object tree = deepChain(depth, 1);
  Object copy(tree);
  // Compared with == inside EXPECT_TRUE because a failing EXPECT_EQ would print both huge trees.
  EXPECT_TRUE(copy == tree);
  // Differs from tree only in the leaf, so the comparison has to descend to the bottom to find it.
  Object other = deepChain(depth, 2);
  EXPECT_FALSE(other == tree);

  std::ostringstream out;
  out << tree;
  std::string printed = out.str();
  EXPECT_EQ(printed.substr(0, 12), "[{\"a\": [{\"a\"");
  // Each array and object pair prints 7 opening characters, [{"a": with its space, and 2 closing
  // ones. With the one-digit leaf that makes 100000 * 9 + 1 = 900001.
  EXPECT_EQ(printed.size(), static_cast<std::size_t>(depth / 2) * 9 + 1);

  Object assigned;
  assigned = tree;
  EXPECT_TRUE(assigned == copy);
  assigned = Object(3);  // the old deep payload is released here
  tree.setType(Object::UNDEFINED);
  // Assigns a subtree of 199999 levels to the tree that contains it, joining the overlap case with
  // the depth case.
  copy = copy.at(0);
}

}  // namespace
