/*
 * Checks the binary encoding of value trees in both directions, against exact bytes and by round
 * trips. A table of values with their bodies feeds both the encoder and the decoder, which are
 * driven through buffers and pieces of many sizes because both must be able to stop and resume at
 * any byte. Both follow the same protocol: start() binds a value, then read() or write() is called
 * repeatedly, where 0 means nothing to do and -1 a failure that lasts. The later tests cover
 * malformed and truncated bodies, nesting depth, reuse and idle objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_object.h"

namespace {

using zelm::Decoder;
using zelm::Encoder;
using zelm::Object;

std::string bytes(std::initializer_list<int> list) {
  std::string out;
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// Fills the eight bytes from the last to the first, so the most significant byte comes first: the
// bits of 1.5, 0x3FF8000000000000, give 3F F8 and six zeros.
std::string number(std::uint64_t bits) {
  std::string out(8, '\0');
  for (int i = 7; i >= 0; --i, bits >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
  return out;
}

// The cast keeps the two's complement bits, so -1 becomes eight FF bytes.
std::string integer(std::int64_t v) { return number(static_cast<std::uint64_t>(v)); }

// The bytes repeat after 26. With another first letter they run past z: starting at 'b', the 26th
// byte is '{', which is also a sigil, so texts check that content is not taken for structure.
std::string text(std::size_t length, char first = 'a') {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
  return out;
}

// Encodes with reads of at most capacity bytes each.
std::string encodeWith(const Object& value, int capacity) {
  Encoder encoder;
  encoder.start(value);
  std::string out;
  std::vector<char> buffer(static_cast<std::size_t>(capacity));
  // The bound on calls ends the loop should an encoder keep returning bytes. The checks are EXPECT
  // because gtest's ASSERT macros need a function returning void.
  for (int calls = 0; calls < 1000000; ++calls) {
    std::int32_t n = encoder.read(buffer.data(), capacity);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, capacity);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(encoder.read(buffer.data(), capacity), 0) << "a finished encoder writes nothing more";
  return out;
}

// Decodes body in pieces of piece bytes; every write must consume all.
Object decodeWith(const std::string& body, std::size_t piece, bool* finished = nullptr) {
  Object value;
  Decoder decoder;
  decoder.start(value);
  // The decoder builds the tree directly in value, which therefore has to outlive the writes. Its
  // state between pieces covers half-read numbers, chunks and padding.
  for (std::size_t at = 0; at < body.size(); at += piece) {
    std::size_t n = std::min(piece, body.size() - at);
    EXPECT_EQ(decoder.write(body.data() + at, static_cast<std::int32_t>(n)), static_cast<std::int32_t>(n))
        << "piece at " << at;
  }
  if (finished != nullptr) *finished = decoder.finished();
  EXPECT_TRUE(decoder.finished());
  return value;
}

// One value and its exact encoding. The encoder must produce body from value and the decoder value
// from body, so an entry must be a form that survives both ways.
struct Example {
  const char* name;
  Object value;
  std::string body;
};

Object exampleObject() {
  Object value;
  value.member("n") = Object(7);
  value.member("r").element(0) = Object(1.5);
  value.member("r").element(1) = Object(2.5);
  return value;
}

// Neighbouring integers, so that the encoder can join them into runs. The first one is -7, which
// puts a negative number into the run.
Object integers(int count) {
  Object value;
  value.resize(static_cast<unsigned>(count));
  for (int i = 0; i < count; ++i) value.element(static_cast<unsigned>(i)) = Object(std::int64_t{i * 1000003 - 7});
  return value;
}

// Only the numbers of the half-open range, without sigil or count, so that a caller can put the
// head of each run between two ranges.
std::string integerNumbers(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += integer(std::int64_t{i * 1000003 - 7});
  return out;
}

std::vector<Example> examples() {
  std::vector<Example> list;
  // The padding puts numbers on aligned offsets. After four bytes, three pads and the sigil bring
  // the integer to offset 8; the real run has its sigil at 22 and its count at 23, so its numbers
  // start at 24.
  list.push_back({"42-byte object", exampleObject(),
                  bytes({0x7B, 0x40, 0x00, 0x6E, 0x3A, 0x3A, 0x3A, 0x2D}) + integer(7) +
                      bytes({0x40, 0x00, 0x72, 0x5B, 0x3A, 0x3A, 0x2A, 0x01}) + number(0x3FF8000000000000) +
                      number(0x4004000000000000) + bytes({0x5D, 0x7D})});
  // A single number starts at a multiple of 4, also at the root: three pads at 0 to 2, the sigil
  // at 3, the number at 4.
  list.push_back({"integer 5", Object(5), bytes({0x3A, 0x3A, 0x3A, 0x2D}) + integer(5)});
  {
    Object array;
    for (unsigned i = 0; i < 3; ++i) array.element(i) = Object(std::int64_t{i + 1});
    // A run has a sigil and a count byte before its numbers. The count is stored less one, so 02
    // stands for three integers.
    list.push_back({"array 1 2 3", array,
                    bytes({0x5B, 0x3A, 0x3D, 0x02}) + integer(1) + integer(2) + integer(3) + bytes({0x5D})});
  }
  // Lengths are stored less one as well: 01 for two bytes and FF for 256. A length of zero cannot
  // be written this way, so the empty string has a sigil of its own.
  list.push_back({"text ab", Object("ab"), bytes({0x27, 0x01, 0x61, 0x62})});
  list.push_back({"string of 256", Object(text(256)), bytes({0x27, 0xFF}) + text(256)});
  // Longer texts are split into chunks of 256. The sigil 22 says that more follows and 27 marks
  // the last chunk, here with the one remaining byte.
  list.push_back({"string of 257", Object(text(257)),
                  bytes({0x22, 0xFF}) + text(256) + bytes({0x27, 0x00}) + text(257).substr(256)});
  // An exact multiple of 256 ends with a full last chunk, not with an empty one.
  list.push_back({"string of 512", Object(text(512)),
                  bytes({0x22, 0xFF}) + text(256) + bytes({0x27, 0xFF}) + text(512).substr(256)});
  // 300 integers: "[" at 0, padding 1 (t = 1), a run of 256, then at t = 2052
  // padding 2 and a run of 44.
  list.push_back({"300 integers", integers(300),
                  bytes({0x5B, 0x3A, 0x3D, 0xFF}) + integerNumbers(0, 256) + bytes({0x3A, 0x3A, 0x3D, 0x2B}) +
                      integerNumbers(256, 300) + bytes({0x5D})});
  list.push_back({"undefined", Object(), bytes({0x7E})});
  list.push_back({"true", Object(true), bytes({0x3F})});
  list.push_back({"false", Object(false), bytes({0x21})});
  list.push_back({"real -0.5", Object(-0.5), bytes({0x3A, 0x3A, 0x3A, 0x2B}) + number(0xBFE0000000000000)});
  list.push_back({"empty string", Object(""), bytes({0x60})});
  list.push_back({"string with NUL", Object(std::string("a\0b", 3)), bytes({0x27, 0x02, 'a', 0, 'b'})});
  {
    Object empty;
    empty.resize(0);
    list.push_back({"empty array", empty, bytes({0x5B, 0x5D})});
  }
  {
    // [1] is a single value; [1, 2.5, 3] has no run; padding follows t.
    Object one;
    one.element(0) = Object(1);
    list.push_back({"array of one integer", one, bytes({0x5B, 0x3A, 0x3A, 0x2D}) + integer(1) + bytes({0x5D})});
    Object mixed;
    mixed.element(0) = Object(1);
    mixed.element(1) = Object(2.5);
    mixed.element(2) = Object(3);
    // A number between numbers of the other kind stays single and brings its own padding: the
    // integer ends at 12, so three pads and a sigil put the real at 16.
    list.push_back({"integer real integer", mixed,
                    bytes({0x5B, 0x3A, 0x3A, 0x2D}) + integer(1) + bytes({0x3A, 0x3A, 0x3A, 0x2B}) +
                        number(0x4004000000000000) + bytes({0x3A, 0x3A, 0x3A, 0x2D}) + integer(3) + bytes({0x5D})});
  }
  {
    // Real runs align to 8, integer runs to 4; a run starting at t = 6 needs
    // no padding.
    Object runs;
    runs.element(0) = Object(true);
    runs.element(1) = Object(1.0);
    runs.element(2) = Object(2.0);
    runs.element(3) = Object(5);
    runs.element(4) = Object(6);
    runs.element(5) = Object();
    // After two bytes, four pads put the real run's numbers at 8. They end at 24, where two pads,
    // sigil and count put the integers at 28, a multiple of 4 but not of 8.
    list.push_back({"real run then integer run", runs,
                    bytes({0x5B, 0x3F, 0x3A, 0x3A, 0x3A, 0x3A, 0x2A, 0x01}) + number(0x3FF0000000000000) +
                        number(0x4000000000000000) + bytes({0x3A, 0x3A, 0x3D, 0x01}) + integer(5) + integer(6) +
                        bytes({0x7E, 0x5D})});
    Object noPad;
    noPad.element(0) = Object(true);
    noPad.element(1) = Object(true);
    noPad.element(2) = Object(true);
    noPad.element(3) = Object(true);
    noPad.element(4) = Object(true);
    noPad.element(5) = Object(std::int64_t{-1});
    noPad.element(6) = Object(std::int64_t{-2});
    list.push_back({"integer run without padding", noPad,
                    bytes({0x5B, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3D, 0x01}) + integer(-1) + integer(-2) +
                        bytes({0x5D})});
  }
  {
    Object keys;
    keys.member("") = Object(1);
    keys.member(text(256)) = Object("v");
    keys.member(text(257, 'b')) = Object();
    keys.member(text(512, 'c')) = Object(false);
    // Keys are chunked like strings but with sigils of their own: 5E for the empty key, 23 for a
    // chunk with more to come, 40 for the last one. Strings, keys and constants take no padding.
    std::string body = bytes({0x7B, 0x5E, 0x3A, 0x2D}) + integer(1) + bytes({0x40, 0xFF}) + text(256) +
                       bytes({0x27, 0x00, 'v', 0x23, 0xFF}) + text(257, 'b').substr(0, 256) + bytes({0x40, 0x00}) +
                       text(257, 'b').substr(256) + bytes({0x7E, 0x23, 0xFF}) + text(512, 'c').substr(0, 256) +
                       bytes({0x40, 0xFF}) + text(512, 'c').substr(256) + bytes({0x21, 0x7D});
    list.push_back({"keys of 0, 256, 257 and 512 bytes", keys, body});
  }
  {
    // Nested containers inside arrays and objects; the member value of an
    // object is never a run.
    Object nested;
    nested.member("a").element(0).member("x") = Object(1.0);
    nested.member("a").element(1).resize(0);
    nested.member("b") = Object(2.0);
    // The real under x is padded to offset 12. The one under b needs no padding, since its sigil
    // already falls on 27 and its number on 28.
    std::string body = bytes({0x7B, 0x40, 0x00, 'a', 0x5B, 0x7B, 0x40, 0x00, 'x', 0x3A, 0x3A, 0x2B}) +
                       number(0x3FF0000000000000) + bytes({0x7D, 0x5B, 0x5D, 0x5D, 0x40, 0x00, 'b', 0x2B}) +
                       number(0x4000000000000000) + bytes({0x7D});
    list.push_back({"nested containers", nested, body});
  }
  return list;
}

TEST(ZelmCodec, ExamplesEncodeToTheirBytesWithEveryBufferSize) {
  for (const Example& example : examples()) {
    SCOPED_TRACE(example.name);
    // Capacity 1 makes the encoder stop after each byte, and one more than the body's size leaves
    // room over, so the end must come from the value and not from a full buffer.
    for (std::size_t capacity = 1; capacity <= example.body.size() + 1; ++capacity) {
      ASSERT_EQ(encodeWith(example.value, static_cast<int>(capacity)), example.body) << "capacity " << capacity;
    }
  }
}

TEST(ZelmCodec, MembersEncodeAlikeWhateverTheBufferSize) {
  // Members of every kind one after another, so that the end of a buffer
  // falls on every place between and inside keys and values, and padding
  // follows the bytes written in the same read.
  Object value;
  for (unsigned i = 0; i < 60; ++i) {
    // The index at the end keeps the keys distinct, while their lengths vary from 1 to 22 bytes.
    Object& member = value.member(text(i % 21, static_cast<char>('a' + i % 7)) + std::to_string(i));
    switch (i % 6) {
      case 0: member = Object(std::int64_t{i} * 1000003); break;
      case 1: member = Object(i * 0.5); break;
      // Lengths from 10 to 280, so the longest strings need a second chunk.
      case 2: member = Object(text(i * 5, 'k')); break;
      // The index is odd in this case, so i % 2 would give one and the same boolean; i % 4
      // alternates between false and true.
      case 3: member = Object(i % 4 == 1); break;
      case 4: member.element(0) = Object(text(i % 3)); break;
      default: member.member("").element(1) = Object(std::int64_t{i}); break;
    }
  }
  // The byte-by-byte output serves as the reference, and decoding it back first makes sure that
  // the later comparisons are made against a correct body.
  std::string body = encodeWith(value, 1);
  ASSERT_EQ(decodeWith(body, body.size()), value);
  for (std::size_t capacity = 2; capacity <= body.size() + 1; ++capacity) {
    ASSERT_EQ(encodeWith(value, static_cast<int>(capacity)), body) << "capacity " << capacity;
  }
}

TEST(ZelmCodec, ExamplesDecodeFromTheirBytesWithEverySplit) {
  for (const Example& example : examples()) {
    SCOPED_TRACE(example.name);
    for (std::size_t piece = 1; piece <= example.body.size(); ++piece) {
      ASSERT_EQ(decodeWith(example.body, piece), example.value) << "piece " << piece;
    }
  }
}

TEST(ZelmCodec, DecodingGivesTheSameValueForUnevenSplits) {
  // Pieces of changing sizes, so the splits fall at every phase of the
  // padding, numbers and chunks.
  for (const Example& example : examples()) {
    SCOPED_TRACE(example.name);
    for (std::size_t seed = 1; seed < 8; ++seed) {
      Object value;
      Decoder decoder;
      decoder.start(value);
      std::size_t at = 0;
      for (std::size_t i = 0; at < example.body.size(); ++i) {
        // Sizes run from 1 to 11. As 11 is prime, each seed steps through all of them in a
        // different order: seed 3 gives 1, 4, 7, 10, 2 and so on.
        std::size_t n = std::min((i * seed) % 11 + 1, example.body.size() - at);
        ASSERT_EQ(decoder.write(example.body.data() + at, static_cast<std::int32_t>(n)), static_cast<std::int32_t>(n));
        at += n;
      }
      EXPECT_TRUE(decoder.finished());
      EXPECT_EQ(value, example.value);
    }
  }
}

// The encoder writes an empty object as an open and a close brace, but decoding those gives
// undefined, so the type is lost on a round trip.
TEST(ZelmCodec, EmptyObjectsComeBackUndefined) {
  Object empty;
  empty.setType(Object::OBJECT);
  EXPECT_EQ(encodeWith(empty, 64), bytes({0x7B, 0x7D}));
  EXPECT_EQ(decodeWith(bytes({0x7B, 0x7D}), 1), Object());
  Object inner;
  inner.member("k").setType(Object::OBJECT);
  Object expected;
  // Naming the member is enough to create it: k must come back as present but undefined, not go
  // missing.
  expected.member("k");
  EXPECT_EQ(decodeWith(encodeWith(inner, 64), 64), expected);
}

TEST(ZelmCodec, DecoderBuildsMembersFromKeys) {
  // An empty key, a repeated key (the later value wins, an earlier member is
  // reused), and keys out of order.
  std::string body = bytes({0x7B, 0x5E, 0x2D}) + integer(4) + bytes({0x40, 0x00, 'z', 0x3F, 0x40, 0x00, 'a', 0x5B, 0x7E, 0x5D, 0x40, 0x00, 'a', 0x27, 0x00, 'q', 0x7D});
  Object value = decodeWith(body, 1);
  Object expected;
  expected.member("") = Object(4);
  expected.member("z") = Object(true);
  expected.member("a") = Object("q");
  EXPECT_EQ(value, expected);
}

// Like decodeWith, but every piece lies in a heap block of its own size, so
// that a read past the end of a write shows under the address sanitizer.
Object decodeFromOwnBlocks(const std::string& body, std::size_t piece) {
  Object value;
  Decoder decoder;
  decoder.start(value);
  for (std::size_t at = 0; at < body.size(); at += piece) {
    std::size_t n = std::min(piece, body.size() - at);
    // The block is exactly n bytes and is freed before the next piece, so a decoder that kept a
    // pointer into an earlier write would be caught too.
    auto block = std::make_unique<char[]>(n);
    std::copy_n(body.data() + at, n, block.get());
    EXPECT_EQ(decoder.write(block.get(), static_cast<std::int32_t>(n)), static_cast<std::int32_t>(n));
  }
  EXPECT_TRUE(decoder.finished());
  return value;
}

TEST(ZelmCodec, TextsOfEveryShortLengthDecodeExactly) {
  // Keys and strings from empty to a little longer than a string holds
  // without a buffer of its own, ending at every distance from the end of a
  // write: each must come back with exactly its own bytes.
  Object value;
  // The member strings grow while the list elements shrink from 40 to 0, which mixes the lengths.
  // The uppercase keys cannot collide with "list".
  for (std::size_t length = 0; length <= 40; ++length) {
    value.member(text(length, 'A')) = Object(text(length, 'a'));
    value.member("list").element(static_cast<unsigned>(length)) = Object(text(40 - length, 'k'));
  }
  std::string body;
  ASSERT_TRUE(zelm::encode(value, body));
  for (std::size_t piece = 1; piece <= body.size(); ++piece) {
    ASSERT_EQ(decodeFromOwnBlocks(body, piece), value) << "piece " << piece;
  }
}

TEST(ZelmCodec, RepeatedKeysReplaceStringsOfAnyLength) {
  // The later string replaces the earlier one in place, longer or shorter.
  std::string body = bytes({0x7B, 0x40, 0x00, 'a', 0x27, 0x1D}) + text(30) + bytes({0x40, 0x00, 'a', 0x27, 0x00, 'x'}) +
                     bytes({0x40, 0x00, 'b', 0x27, 0x00, 'y', 0x40, 0x00, 'b', 0x27, 0x13}) + text(20, 'q') +
                     bytes({0x7D});
  Object expected;
  expected.member("a") = Object("x");
  expected.member("b") = Object(text(20, 'q'));
  for (std::size_t piece = 1; piece <= body.size(); ++piece) {
    ASSERT_EQ(decodeFromOwnBlocks(body, piece), expected) << "piece " << piece;
  }
}

TEST(ZelmCodec, DecoderReplacesWhatTheTargetHeld) {
  Object target;
  target.member("old") = Object(1);
  Decoder decoder;
  decoder.start(target);
  std::string body = bytes({0x5B, 0x7E, 0x5D});
  EXPECT_EQ(decoder.write(body.data(), 3), 3);
  Object expected;
  expected.element(0);
  EXPECT_EQ(target, expected);

  // Started again without a reset in between. The empty object must clear the array left by the
  // first body, not just add nothing to it.
  decoder.start(target);
  EXPECT_EQ(decoder.write("\x7B\x7D", 2), 2);
  EXPECT_EQ(target, Object());
}

TEST(ZelmCodec, DecoderStopsAtTheEndOfTheRootValue) {
  Object value;
  Decoder decoder;
  decoder.start(value);
  std::string body = bytes({0x3A, 0x27, 0x01, 'a', 'b', 0x7E, 0x7E});
  // Seven bytes are offered and five taken: one pad, sigil, length and two characters. The short
  // count tells the caller where the value ended, and bytes after it are not an error.
  EXPECT_EQ(decoder.write(body.data(), static_cast<std::int32_t>(body.size())), 5);
  EXPECT_TRUE(decoder.finished());
  EXPECT_EQ(value, Object("ab"));
  EXPECT_EQ(decoder.write(body.data() + 5, 2), 0);

  // The root ending exactly at the end of a write consumes everything.
  decoder.start(value);
  EXPECT_EQ(decoder.write("\x5B", 1), 1);
  EXPECT_EQ(decoder.write("\x5D\x5D", 2), 1);
  EXPECT_TRUE(zelm::decode(bytes({0x3F}), value));
  // The one-shot decode is stricter than write(): the body must hold exactly one complete value,
  // so both a leftover byte and an unclosed array fail.
  EXPECT_FALSE(zelm::decode(bytes({0x3F, 0x3F}), value));
  EXPECT_FALSE(zelm::decode(bytes({0x5B, 0x3F}), value));
}

TEST(ZelmCodec, ATruncatedBodyKeepsWhatWasDecoded) {
  // A run cut inside its second number keeps only the first; a string cut
  // inside its chunk is not assigned.
  std::string body = bytes({0x5B, 0x3A, 0x3D, 0x02}) + integer(1) + integer(2).substr(0, 3);
  Object value;
  Decoder decoder;
  decoder.start(value);
  EXPECT_EQ(decoder.write(body.data(), static_cast<std::int32_t>(body.size())), static_cast<std::int32_t>(body.size()));
  EXPECT_FALSE(decoder.finished());
  Object expected;
  expected.element(0) = Object(1);
  EXPECT_EQ(value, expected);

  // From here on the name hides the helper text() for the rest of this test.
  Object text("before");
  decoder.start(text);
  // The length byte 05 promises six characters and three arrive, so the target keeps its old text.
  std::string cut = bytes({0x27, 0x05, 'a', 'b', 'c'});
  EXPECT_EQ(decoder.write(cut.data(), 5), 5);
  EXPECT_EQ(text, Object("before"));
}

TEST(ZelmCodec, PaddingAloneChangesNothing) {
  Object value("keep");
  Decoder decoder;
  decoder.start(value);
  // start() does not touch the target. Padding is taken without changing it, and a value is
  // replaced only when its first real byte is decoded.
  EXPECT_EQ(decoder.write("::::::", 6), 6);
  EXPECT_FALSE(decoder.finished());
  EXPECT_EQ(value, Object("keep"));
}

TEST(ZelmCodec, PaddingBetweenStringChunksInsideContainers) {
  // Pads between the chunks of a string are accepted inside a container. The same bytes around a
  // root string are among the malformed bodies below.
  std::string body = bytes({0x5B, 0x22, 0x00, 'x', 0x3A, 0x3A, 0x27, 0x00, 'y', 0x5D});
  Object expected;
  expected.element(0) = Object("xy");
  EXPECT_EQ(decodeWith(body, 1), expected);
}

// An idle decoder answers 0, not -1: it takes nothing, but it has not failed.
TEST(ZelmCodec, DecoderIdleBeforeStartAndAfterReset) {
  Decoder decoder;
  EXPECT_EQ(decoder.write("~", 1), 0);
  Object value;
  decoder.start(value);
  decoder.reset();
  EXPECT_EQ(decoder.write("~", 1), 0);
  EXPECT_EQ(decoder.write(nullptr, 0), 0);
}

TEST(ZelmCodec, MalformedBodiesFail) {
  struct Case {
    const char* name;
    std::string body;
  };
  // Runs are legal only inside arrays, padding only where a value may start or between string
  // chunks in a container, and a chunk with more to come must be followed by its own kind.
  const Case cases[] = {
      {"integer run at the root", bytes({0x3D, 0x00}) + integer(1)},
      {"real run at the root", bytes({0x3A, 0x2A, 0x00}) + integer(1)},
      {"run as a member value", bytes({0x7B, 0x40, 0x00, 'a', 0x3D, 0x00}) + integer(1) + bytes({0x7D})},
      {"unknown sigil at the root", bytes({'x'})},
      {"unknown sigil in an array", bytes({0x5B, 0x01, 0x5D})},
      {"unknown sigil as a member value", bytes({0x7B, 0x5E, 'Z'})},
      {"padding before a key", bytes({0x7B, 0x3A, 0x40, 0x00, 'a', 0x7E, 0x7D})},
      {"padding before the end of an object", bytes({0x7B, 0x5E, 0x7E, 0x3A, 0x7D})},
      {"padding between key chunks", bytes({0x7B, 0x23, 0x00, 'a', 0x3A, 0x40, 0x00, 'b', 0x7E, 0x7D})},
      {"padding between chunks of a root string", bytes({0x22, 0x00, 'a', 0x3A, 0x27, 0x00, 'b'})},
      {"value sigil where a key belongs", bytes({0x7B, 0x7E, 0x7D})},
      {"key sigil where an element belongs", bytes({0x5B, 0x40, 0x00, 'a', 0x7E, 0x5D})},
      {"key sigil at the root", bytes({0x5E})},
      {"end of array at the root", bytes({0x5D})},
      {"end of object in an array", bytes({0x5B, 0x7D})},
      {"end of array in an object", bytes({0x7B, 0x5D})},
      {"end of array after a key", bytes({0x7B, 0x5E, 0x5D})},
      {"empty key after a key chunk", bytes({0x7B, 0x23, 0x00, 'a', 0x5E, 0x7E, 0x7D})},
      {"other sigil between string chunks", bytes({0x5B, 0x22, 0x00, 'a', 0x7E, 0x5D})},
      {"key chunk sigil between string chunks", bytes({0x22, 0x00, 'a', 0x40, 0x00, 'b'})},
      {"string chunk sigil between key chunks", bytes({0x7B, 0x23, 0x00, 'a', 0x27, 0x00, 'b', 0x7E, 0x7D})},
      {"nested deeper than the limit", std::string(Decoder::maxDepth + 1, '[')},
      {"objects nested deeper than the limit", [] {
         std::string body;
         // The bound is inclusive, so this opens one object more than the limit, each as the value
         // of an empty key in the one before.
         for (std::size_t i = 0; i <= Decoder::maxDepth; ++i) body += bytes({0x7B, 0x5E});
         return body;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t piece = 1; piece <= c.body.size(); ++piece) {
      Object value;
      Decoder decoder;
      decoder.start(value);
      bool failed = false;
      for (std::size_t at = 0; at < c.body.size() && !failed; at += piece) {
        std::size_t n = std::min(piece, c.body.size() - at);
        std::int32_t result = decoder.write(c.body.data() + at, static_cast<std::int32_t>(n));
        // A short count would mean that the decoder took the body for a finished value, so only a
        // whole piece or a failure is allowed.
        ASSERT_TRUE(result == -1 || result == static_cast<std::int32_t>(n)) << result;
        failed = result == -1;
      }
      ASSERT_TRUE(failed) << "piece " << piece;
      // "~" is a complete value by itself, so the refusal comes from the earlier failure and not
      // from this byte.
      EXPECT_EQ(decoder.write("~", 1), -1) << "a failed decoder stays failed";
      EXPECT_FALSE(decoder.finished());
    }
  }
}

TEST(ZelmCodec, NestingUpToTheLimitDecodes) {
  std::string body = std::string(Decoder::maxDepth, '[') + std::string(Decoder::maxDepth, ']');
  Object value;
  ASSERT_TRUE(zelm::decode(body, value));
  Object expected;
  Object* at = &expected;
  // expected is itself the outermost array, so one step less than the limit reaches the innermost,
  // which is then made an empty array.
  for (std::size_t i = 1; i < Decoder::maxDepth; ++i) at = &at->element(0);
  at->resize(0);
  EXPECT_EQ(value, expected);
  std::string again;
  ASSERT_TRUE(zelm::encode(value, again));
  EXPECT_EQ(again, body);
}

TEST(ZelmCodec, DeepTreesEncodeWithoutRecursion) {
  constexpr std::size_t depth = 100000;
  Object tree;
  Object* at = &tree;
  for (std::size_t i = 0; i < depth; ++i) at = &at->element(0);
  std::string body;
  ASSERT_TRUE(zelm::encode(tree, body));
  // The innermost element was created but not assigned, so it is written as undefined between the
  // brackets.
  EXPECT_EQ(body, std::string(depth, '[') + "~" + std::string(depth, ']'));
  Object decoded;
  EXPECT_FALSE(zelm::decode(body, decoded)) << "deeper than the decoder accepts";
}

TEST(ZelmCodec, EncoderFailsOnAnUnknownTag) {
  Object bad;
  bad.setType(7);
  Object nested;
  nested.element(0) = Object(1);
  nested.element(1).setType(-1);
  Object member;
  member.member("k").setType(9);
  // The unknown type sits at the root, in an array and in an object, so the failure has to surface
  // from each kind of place.
  for (const Object* value : {&bad, &nested, &member}) {
    Encoder encoder;
    encoder.start(*value);
    char buffer[64];
    std::int32_t n = 0;
    // Drains whatever bytes come out before the bad node. The loop then has to end with -1, since
    // 0 would pass for a complete body.
    while ((n = encoder.read(buffer, 1)) == 1) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(encoder.read(buffer, 64), -1);
    std::string body;
    EXPECT_FALSE(zelm::encode(*value, body));
  }
}

TEST(ZelmCodec, EncoderIdleBeforeStartAndReusable) {
  Encoder encoder;
  char buffer[16];
  EXPECT_EQ(encoder.read(buffer, 16), 0);
  Object value("ab");
  encoder.start(value);
  // With no room, read() returns 0 although the value is still unwritten, so 0 means the end only
  // when the buffer had space.
  EXPECT_EQ(encoder.read(buffer, 0), 0);
  EXPECT_EQ(encoder.read(buffer, 16), 4);
  EXPECT_EQ(encoder.read(buffer, 16), 0);
  encoder.start(value);
  EXPECT_EQ(encoder.read(buffer, 16), 4);
  EXPECT_EQ(std::string(buffer, 4), bytes({0x27, 0x01, 'a', 'b'}));
}

TEST(ZelmCodec, RoundTripOfAMixedTree) {
  Object value;
  value.member("channels").resize(3);
  for (unsigned i = 0; i < 3; ++i) {
    Object& channel = value.member("channels").element(i);
    channel.member("name") = Object("CH" + std::to_string(i + 1));
    channel.member("resistance") = Object(1000.5 * i);
    channel.member("enabled") = Object(i % 2 == 0);
  }
  Object& reals = value.member("reals");
  // With the two elements added below, 602 neighbouring reals exceed the 256 that one count byte
  // can express, so they take three runs of 256, 256 and 90.
  for (unsigned i = 0; i < 600; ++i) reals.element(i) = Object(i * 0.25);
  // The comparison at the end holds only if Object's equality counts NaN as equal to itself, which
  // that of double does not.
  reals.element(600) = Object(std::numeric_limits<double>::quiet_NaN());
  reals.element(601) = Object(-0.0);
  value.member("text") = Object(text(1000));
  // Sizes just below, at and above eight cut the numbers at changing places, and 4096 lets many
  // fit into one read.
  for (int capacity : {1, 3, 7, 8, 13, 4096}) {
    std::string body = encodeWith(value, capacity);
    // The sizes are written as std::size_t because the list needs a single type, and body.size()
    // has that one.
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{8}, std::size_t{9}, body.size()}) {
      EXPECT_EQ(decodeWith(body, piece), value);
    }
  }
}

}  // namespace
