/*
 * Checks conversion between value trees and the ConfigurationValue union in both directions, then
 * the ways the reverse direction refuses its input. Small helpers feed the tests: parse and
 * compressed wrap JSON text or octets in a union value, text renders a tree so that nested content
 * can be compared as one string, and failure reduces a thrown exception to its message and code.
 * Several tests reuse one union value, because setting another member also switches its
 * discriminator. The inputs are built in memory, so no DDS session is involved.
 */
#include "dds/configuration_value.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <chrono>
#include <sstream>

#include "support/hex_bytes.h"

namespace {

using ohmlane_test::hex;

// The text passes through the union's JSON case, so malformed or oversized input surfaces as the
// exception from_configuration_value throws.
zelm::Object parse(const char* json) {
  ConfigurationValue v;
  v.jsonValue(json);
  return from_configuration_value(v);
}

// The stream operator prints 2.5 as it stands, while to_configuration_value writes doubles in JSON
// with fifteen decimals; expectations for the two renderings are not interchangeable.
std::string text(const zelm::Object& o) {
  std::ostringstream out;
  out << o;
  return out.str();
}

TEST(ConfigurationValue, ToConfigurationValue) {
  zelm::Object array;
  array.element(0) = zelm::Object(1);
  array.element(1) = zelm::Object("a");
  zelm::Object object;
  object.member("x") = zelm::Object(1.5);
  struct Row {
    zelm::Object in;
    std::uint32_t label;
    std::string payload;
  };
  // A default-constructed tree travels as a string case with empty text, so it has no label of its
  // own on the wire. Arrays and objects are both written as text, and only the label tells them
  // apart.
  const Row rows[] = {
      {zelm::Object(), ConfigurationTypeString, ""},
      {zelm::Object("text"), ConfigurationTypeString, "text"},
      {array, ConfigurationTypeSequence, "[1, \"a\"]"},
      {object, ConfigurationTypeJson, "{\"x\": 1.500000000000000}"},
  };
  for (const Row& row : rows) {
    ConfigurationValue v = to_configuration_value(row.in);
    EXPECT_EQ(v._d(), row.label);
    // Only the member selected by the discriminator may be read from a union, so the expected
    // label picks the accessor.
    const std::string& s = row.label == ConfigurationTypeString   ? v.stringValue()
                           : row.label == ConfigurationTypeJson   ? v.jsonValue()
                                                                  : v.sequenceValue();
    EXPECT_EQ(s, row.payload);
  }
  // The text [1, "a"] has eight characters, so neither a terminator nor padding is carried in the
  // member.
  EXPECT_EQ(to_configuration_value(array).sequenceValue().size(), 8u);
  EXPECT_EQ(to_configuration_value(zelm::Object(std::int64_t{-7})).intValue(), -7);
  EXPECT_EQ(to_configuration_value(zelm::Object(true)).boolValue(), true);
  EXPECT_EQ(to_configuration_value(zelm::Object(2.25)).floatValue(), 2.25);
  // A type number outside the value tree's types: said on standard output,
  // sent as its text.
  zelm::Object odd;
  odd.setType(42);
  // Capturing must begin before the conversion and ends when the text is fetched; the conversion
  // has to stay between the two calls.
  testing::internal::CaptureStdout();
  ConfigurationValue oddValue = to_configuration_value(odd);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown zelm type undefined\n");
  EXPECT_EQ(oddValue._d(), static_cast<std::uint32_t>(ConfigurationTypeString));
  EXPECT_EQ(oddValue.stringValue(), object_to_text(odd));
  EXPECT_EQ(object_to_text(zelm::Object(1.5)), "1.500000000000000");
  EXPECT_EQ(object_to_text(zelm::Object("q")), "q");
}

TEST(ConfigurationValue, FromConfigurationValue) {
  ConfigurationValue v;
  v.boolValue(true);
  EXPECT_EQ(from_configuration_value(v), zelm::Object(true));
  // The value needs more than 32 bits, which shows that a plain integer case keeps its full width.
  // Integers inside JSON text are held to 32 bits instead.
  v.intValue(1LL << 40);
  EXPECT_EQ(from_configuration_value(v), zelm::Object(std::int64_t{1LL << 40}));
  v.floatValue(0.5);
  EXPECT_EQ(from_configuration_value(v), zelm::Object(0.5));
  v.stringValue("s");
  EXPECT_EQ(from_configuration_value(v), zelm::Object("s"));
  // The text is split at each comma and empty pieces are kept, so "a,,b" gives three strings. By
  // the same rule the empty text below gives an array of one empty string, not an empty array.
  v.sequenceValue("a,,b");
  EXPECT_EQ(text(from_configuration_value(v)), "[\"a\", \"\", \"b\"]");
  v.sequenceValue("");
  EXPECT_EQ(text(from_configuration_value(v)), "[\"\"]");
  // Nested objects stand under their key and with their members outside.
  EXPECT_EQ(text(parse("{\"a\": {\"b\": 1}, \"c\": true}")), "{\"a\": {\"b\": 1}, \"b\": 1, \"c\": true}");
  EXPECT_EQ(text(parse("[1, 2.5, \"x\", false]")), "[1, 2.5, \"x\", false]");
  EXPECT_EQ(parse("null"), zelm::Object());
}

// Catches E and types derived from it; another exception type escapes and fails the test. A code
// of 0 alone does not prove a throw, since the fallback carries it too, so cases expecting 0
// compare the message as well.
template <class E, class F>
std::pair<std::string, std::int32_t> failure(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return {e.what(), e.code()};
  }
  return {"(no error)", 0};
}

TEST(ConfigurationValue, Failures) {
  ConfigurationValue v;
  v.errorValue(Error{404, "not here"});
  EXPECT_EQ(failure<DDSRemoteException>([&] { from_configuration_value(v); }),
            std::make_pair(std::string("not here"), 404));
  // A negative code is an error as any other, never a success.
  v.errorValue(Error{-5, "odd"});
  EXPECT_EQ(failure<DDSRemoteException>([&] { from_configuration_value(v); }), std::make_pair(std::string("odd"), -5));
  // Code 0 gets a message of its own in place of the remote text, so a remote error that claims
  // success still ends in an exception.
  v.errorValue(Error{0, "ok?"});
  EXPECT_EQ(failure<DDSException>([&] { from_configuration_value(v); }),
            std::make_pair(std::string("Fatal Error in extract"), 0));
  // A Get marker carries no value to convert. It is reported as a type error with code 0, and a
  // default-constructed union value gets the same message.
  v.getValue(true);
  EXPECT_EQ(failure<DDSTypeException>([&] { from_configuration_value(v); }),
            std::make_pair(std::string("Expected String but got Unknown"), 0));
  EXPECT_EQ(failure<DDSTypeException>([&] { from_configuration_value(ConfigurationValue()); }).first,
            "Expected String but got Unknown");
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeJson).what(), "Expected String but got JSON");
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeError).what(), "Expected String but got Error");
  EXPECT_STREQ(DDSTypeException(ConfigurationTypeString).what(), "Expected String but got String");
  EXPECT_EQ(DDSTimeoutException().code(), -1);
  EXPECT_STREQ(DDSTimeoutException().what(), "Timeout");
  // The constant lies above the largest signed 32-bit number, so it is written unsigned and cast;
  // the resulting code is negative.
  const std::int32_t internal = static_cast<std::int32_t>(0x80044000u);
  EXPECT_EQ(failure<DDSException>([&] { parse("{"); }).second, internal);
  // 3000000000 is above 2147483647, and the conversion throws rather than wrapping or widening the
  // number.
  EXPECT_EQ(failure<DDSException>([&] { parse("[3000000000]"); }),
            std::make_pair(std::string("JSON value holds an integer outside 32 bits"), internal));
}

// A JSON text whose nesting repeats members into every outer object would
// turn into a tree of exponential size; it is refused instead.
TEST(ConfigurationValue, JsonFlatteningIsBounded) {
  // Builds 40 objects nested through single keys. Since inner members are repeated in the
  // enclosing object, one level yields 1 member, two yield 3, three yield 7, and n yield 2^n - 1;
  // 40 levels would need about 1.1 trillion.
  std::string json;
  for (int i = 0; i < 40; ++i) json += "{\"k" + std::to_string(i) + "\": ";
  json += "1";
  for (int i = 0; i < 40; ++i) json += "}";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failure<DDSException>([&] { parse(json.c_str()); }).first, "JSON value is too large to convert");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // sanitizer builds included
}

// The type given here describes the content after decompression; the union's own discriminator is
// set to the compressed case.
ConfigurationValue compressed(ConfigurationType type, std::vector<std::uint8_t> data) {
  ConfigurationValue v;
  v.compressedValue(CompressedData{type, std::move(data)});
  return v;
}

// The buffer starts at the worst-case size and is cut to the octets actually written. One-shot
// compression also records the content size in the frame header, which the conversion requires.
std::vector<std::uint8_t> zstdFrame(const std::string& text) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(text.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

TEST(ConfigurationValue, Compressed) {
  EXPECT_EQ(from_configuration_value(compressed(ConfigurationTypeString, zstdFrame("hello"))), zelm::Object("hello"));
  EXPECT_EQ(text(from_configuration_value(compressed(ConfigurationTypeSequence, zstdFrame("a,b")))),
            "[\"a\", \"b\"]");
  EXPECT_EQ(text(from_configuration_value(compressed(ConfigurationTypeJson, zstdFrame("{\"v\": 2}")))), "{\"v\": 2}");
  // A skippable frame declares size 0: the empty text.
  EXPECT_EQ(from_configuration_value(compressed(ConfigurationTypeString, hex("50 2A 4D 18 00 00 00 00"))),
            zelm::Object(""));
  // The frame itself decompresses; it is the inner type that is refused, because Get names no text
  // to convert.
  EXPECT_EQ(failure<DDSTypeException>([&] { from_configuration_value(compressed(ConfigurationTypeGet, zstdFrame("x"))); })
                .first,
            "Expected String but got Unknown");
}

TEST(ConfigurationValue, CompressedLegacyFrames) {
  // "abc" in one raw block, in the frame formats of zstd 0.6 and 0.7, each
  // stating its size in its frame parameters.
  EXPECT_EQ(from_configuration_value(
                compressed(ConfigurationTypeString, hex("26 B5 2F FD 40 03 40 00 03 61 62 63 C0 00 00"))),
            zelm::Object("abc"));
  EXPECT_EQ(from_configuration_value(
                compressed(ConfigurationTypeString, hex("27 B5 2F FD 20 03 40 00 03 61 62 63 C0 00 00"))),
            zelm::Object("abc"));
  // A zstd 0.7 frame whose parameters state no size, and a zstd 0.5 frame,
  // whose size is never known: refused.
  for (const char* frame : {"27 B5 2F FD 00 03 19 00 00 61 62 63 C0 00 00", "25 B5 2F FD 00 00 00 00 00 00"}) {
    EXPECT_EQ(failure<DDSException>([&] { from_configuration_value(compressed(ConfigurationTypeString, hex(frame))); }),
              std::make_pair(std::string("Compressed value does not state its size"),
                             static_cast<std::int32_t>(0x80044000u)));
  }
}

TEST(ConfigurationValue, CompressedFaults) {
  const std::int32_t internal = static_cast<std::int32_t>(0x80044000u);
  std::vector<std::uint8_t> good = zstdFrame(std::string(1000, 'z'));
  // Bomb: a 13-octet header that declares 1 TiB is refused before anything
  // is allocated.
  std::vector<std::uint8_t> bomb = hex("28 B5 2F FD E4 00 00 00 00 00 01 00 00");
  // 16 * 1048576 + 1 is 16777217, the smallest size past the limit. The repeated letter compresses
  // to a small frame, so the refusal depends on the declared size and not on the octets received.
  std::vector<std::uint8_t> over = zstdFrame(std::string((16u << 20) + 1, 'a'));
  std::vector<std::uint8_t> corrupt = good;
  // XOR with 0xFF inverts all eight bits, so both octets are certain to differ from the good
  // frame.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() - 1] ^= 0xFF;
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> noSize = hex("28 B5 2F FD 00 58 19 00 00 61 62 63");  // streamed, size not stated
  // The header states 5 octets but the frame holds 3.
  std::vector<std::uint8_t> shorter = zstdFrame("abc");
  // Index 5 follows the four-octet magic number and the one-octet descriptor; for so short a text
  // the size takes one octet there.
  shorter[5] = 5;
  struct Row {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* text;  // "" when only the code is checked
  };
  const Row rows[] = {
      {"bomb", bomb, "Compressed value of 1099511627776 octets exceeds the limit of 16777216 octets"},
      {"over the limit", over, "Compressed value of 16777217 octets exceeds the limit of 16777216 octets"},
      {"unknown size", noSize, "Compressed value does not state its size"},
      {"bad header", hex("01 02 03 04 05 06"), "Compressed value has an invalid frame header"},
      {"empty", {}, ""},
      {"corrupt", corrupt, ""},
      {"truncated", truncated, ""},
      {"size differs", shorter, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto start = std::chrono::steady_clock::now();
    auto [what, code] = failure<DDSException>([&] { from_configuration_value(compressed(ConfigurationTypeString, row.data)); });
    // If nothing is thrown the code is 0, so this comparison also catches a faulty frame that was
    // accepted.
    EXPECT_EQ(code, internal) << what;
    if (row.text[0] != '\0') {
      EXPECT_EQ(what, row.text);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // The unmodified frame must still convert, which ties the corrupt and truncated failures to the
  // changes made to it.
  EXPECT_EQ(from_configuration_value(compressed(ConfigurationTypeString, good)), zelm::Object(std::string(1000, 'z')));
}

}  // namespace
