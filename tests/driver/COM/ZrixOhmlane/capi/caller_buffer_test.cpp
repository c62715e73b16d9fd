// The buffer rule for texts and the copy of the odometer counts.
#include "capi/caller_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using capi::CopyCountsToCaller;
using capi::CopyToCallerBuffer;

// One call and its outcome. The result is 0 when the whole text was copied, otherwise the size
// needed with the terminator: "CH1" into 3 bytes writes "CH" and returns 4.
struct BufferCase {
  std::string text;
  ViInt32 bufferSize;
  bool nullBuffer;
  ViInt32 result;
  std::string written;  // "untouched" when nothing may be written
};

const std::string kUntouched = "untouched";

TEST(CallerBuffer, TheBufferRule) {
  // The two lengths on either side of a 256-byte buffer: 255 characters and the terminator just
  // fit, while 256 need 257 bytes and are cut to 255.
  const std::string t255(255, 'a');
  const std::string t256(256, 'b');
  const std::vector<BufferCase> cases = {
      {"CH1", 0, false, 4, kUntouched},
      {"CH1", 10, true, 4, kUntouched},
      {"CH1", 1, false, 4, ""},
      {"CH1", 3, false, 4, "CH"},
      {"CH1", 4, false, 0, "CH1"},
      {"CH1", 5, false, 0, "CH1"},
      {"CH1", -1, false, 0, "CH1"},
      {"CH1", -100, false, 0, "CH1"},
      {t255, 256, false, 0, t255},
      {t256, 256, false, 257, t256.substr(0, 255)},
      {"", 0, false, 1, kUntouched},
      {"", 0, true, 1, kUntouched},
      {"", 1, false, 0, ""},
      {"", 256, false, 0, ""},
      {"", -1, false, 0, ""},
  };
  for (const BufferCase& c : cases) {
    // The buffer holds exactly what the rule may write: no more than
    // bufferSize bytes, the whole text with its terminator for a negative
    // size; ASan reports a byte beyond.
    const std::size_t room = c.bufferSize < 0 ? c.text.size() + 1 : static_cast<std::size_t>(c.bufferSize);
    // The extra element is a guard behind the room allowed, and it also gives storage[0] something
    // to refer to when the room is 0.
    std::vector<ViChar> storage(room + 1, '#');
    ViChar* buffer = c.nullBuffer ? nullptr : storage.data();
    EXPECT_EQ(CopyToCallerBuffer(c.text, buffer, c.bufferSize), c.result) << c.text.size() << " " << c.bufferSize;
    if (c.written == kUntouched) {
      EXPECT_EQ(storage[0], '#');
    } else {
      EXPECT_EQ(std::string(storage.data()), c.written) << c.text.size() << " " << c.bufferSize;
      EXPECT_EQ(storage[room], '#') << "wrote past the buffer";
    }
  }
}

// A negative size copies all counts; otherwise the smaller of the size and the number of counts is
// copied.
struct CountCase {
  std::vector<ViInt32> counts;
  ViInt32 countBufferSize;
  std::vector<ViInt32> written;
};

TEST(CallerBuffer, OdometerCounts) {
  const std::vector<ViInt32> four = {11, 22, 33, 44};
  const std::vector<CountCase> cases = {
      {four, 2, {11, 22}},
      {four, -1, four},
      {four, 0, {}},
      {four, 4, four},
      {four, 9, four},
      {{}, 5, {}},
      {{}, -1, {}},
  };
  for (const CountCase& c : cases) {
    // Ten slots exceed the largest size passed, 9, and the -7 in them shows which were left alone.
    std::vector<ViInt32> count(10, -7);
    ViInt32 actual = -1;
    CopyCountsToCaller(c.counts, c.countBufferSize, count.data(), &actual);
    EXPECT_EQ(actual, static_cast<ViInt32>(c.written.size())) << c.countBufferSize;
    // Looks at all ten slots, so a write behind the copied counts fails too.
    for (std::size_t i = 0; i < count.size(); ++i) {
      EXPECT_EQ(count[i], i < c.written.size() ? c.written[i] : -7) << c.countBufferSize << " at " << i;
    }
  }
}

}  // namespace
