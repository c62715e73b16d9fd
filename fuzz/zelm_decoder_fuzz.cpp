// Feeds arbitrary bytes to zelm::Decoder::write, split at arbitrary places.
// The first input byte chooses the splits; the rest is the body. Checks that
// any split gives the same outcome as one write, and that a decoded value
// encodes and decodes back to itself.
//
// Memory: the body is also decoded with a budget of a few bytes per body
// byte, the ratio the client allows a reply (decodedReplyLimit per
// replyBodyLimit), and what that decoding takes from the heap must stay
// within its budget: what the decoder charges is an upper bound of what it
// allocates. So that bodies are large enough to show it, a second byte of 1
// modulo 4 makes the body an array of the rest repeated many times.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define OHMLANE_HEAP_BYTES() __sanitizer_get_current_allocated_bytes()
#endif
#endif

#include "zelm/zelm_budget.h"
#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_object.h"

namespace {

struct Outcome {
  bool failed = false;
  bool finished = false;
  std::size_t consumed = 0;
};

// Decodes body in pieces whose sizes come from seed (0: one write).
Outcome decodeSplit(const char* body, std::size_t size, unsigned seed, zelm::Object& value) {
  zelm::Decoder decoder;
  decoder.start(value);
  Outcome outcome;
  std::uint32_t state = seed * 2654435761u + 1;
  std::size_t at = 0;
  while (at < size) {
    std::size_t piece = size - at;
    if (seed != 0) {
      state = state * 1103515245u + 12345u;
      piece = std::min<std::size_t>(piece, (state >> 16) % (seed % 32 + 1) + 1);
    }
    std::int32_t n = decoder.write(body + at, static_cast<std::int32_t>(piece));
    if (n < 0) {
      outcome.failed = true;
      break;
    }
    if (static_cast<std::size_t>(n) > piece) std::abort();
    at += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < piece) {
      if (!decoder.finished()) std::abort();
      // Nothing more is consumed once the value is complete.
      if (decoder.write(body + at, static_cast<std::int32_t>(size - at)) != 0) std::abort();
      break;
    }
  }
  outcome.finished = decoder.finished();
  outcome.consumed = at;
  return outcome;
}

std::string encodeWith(const zelm::Object& value, unsigned seed) {
  zelm::Encoder encoder;
  encoder.start(value);
  std::string out;
  char buffer[64];
  for (;;) {
    std::int32_t n = encoder.read(buffer, static_cast<std::int32_t>(seed % 63 + 1));
    if (n < 0) std::abort();  // decoded values always have valid tags
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    ++seed;
  }
}

// Bytes of body per byte of budget that a reply may take.
constexpr std::size_t budgetPerByte = zelm::decodedReplyLimit / zelm::replyBodyLimit;

// Decodes the body in one write with a budget proportional to its size, and
// checks that the heap grows by no more than that budget, plus what the
// decoder itself holds (its stack of open containers, a text being
// collected), which is not part of the value.
void checkMemoryPerByte(const char* body, std::size_t length) {
#ifdef OHMLANE_HEAP_BYTES
  const std::size_t budget = budgetPerByte * length + 1024;
  const std::size_t before = OHMLANE_HEAP_BYTES();
  {
    zelm::Object value;
    zelm::Decoder decoder;
    decoder.start(value, budget);
    decoder.write(body, static_cast<std::int32_t>(length));
    const std::size_t after = OHMLANE_HEAP_BYTES();
    const std::size_t decoderOwn = 2 * length + zelm::Decoder::maxDepth * 32 + 4096;
    if (after > before && after - before > budget + decoderOwn) std::abort();
  }
#else
  (void)body;
  (void)length;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsigned seed = data[0];
  const char* body = reinterpret_cast<const char*>(data + 1);
  std::size_t length = size - 1;
  std::string repeated;
  if (length > 1 && (data[1] & 3) == 1) {
    // "[", the rest of the input repeated up to 256 KiB in all, "]".
    const std::size_t unit = length - 1;
    const std::size_t times = std::min<std::size_t>(std::size_t{1} << (data[1] >> 4), (std::size_t{1} << 18) / unit);
    repeated.reserve(unit * times + 2);
    repeated += '[';
    for (std::size_t i = 0; i < times; ++i) repeated.append(body + 1, unit);
    repeated += ']';
    body = repeated.data();
    length = repeated.size();
  }
  checkMemoryPerByte(body, length);

  zelm::Object whole;
  Outcome one = decodeSplit(body, length, 0, whole);
  zelm::Object split;
  Outcome many = decodeSplit(body, length, seed | 1u, split);
  if (one.failed != many.failed || one.finished != many.finished) std::abort();
  if (!one.failed && (one.consumed != many.consumed || !(whole == split))) std::abort();
  if (!one.finished) return 0;

  std::string again = encodeWith(whole, seed);
  std::string direct;
  if (!zelm::encode(whole, direct) || direct != again) std::abort();
  zelm::Object back;
  if (!zelm::decode(again, back) || !(back == whole)) std::abort();
  zelm::Object copy(back);
  if (!(copy == whole)) std::abort();
  if (length < 512) {
    std::ostringstream text;
    text << copy;
  }
  return 0;
}
