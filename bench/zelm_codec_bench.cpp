// Encode and decode throughput of the zelm binary encoding on a realistic
// instrument value (a few hundred channels' settings, names and counters),
// next to a plain memcpy of the encoded bytes and to msgpack-c on the same
// tree. zelm buffers are fed in 16 KiB pieces, as libcurl hands them over,
// and in one write like msgpack's.
//
// The decoders are compared as they are used: zelm decodes into a
// zelm::Object tree; msgpack decodes into its own zone (copying strings
// there), and, for the same result as zelm's, its objects are then
// converted into a zelm::Object tree. Every decode includes dropping its
// result. All candidates run in interleaved rounds, so that the load of a
// shared machine falls on all of them alike; the ratios are the medians of
// the per-round ratios.
#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_object.h"

namespace {

using zelm::Object;

constexpr std::size_t pieceSize = 16 * 1024;
constexpr unsigned channels = 300;

Object instrumentValue() {
  Object value;
  value.member("model") = Object("PQM-2250");
  value.member("serial") = Object("ZX2250-000417");
  value.member("firmware") = Object("4.3.1 (build 2291)");
  value.member("temperature") = Object(31.25);
  Object& list = value.member("channels");
  Object& resistance = value.member("resistance");
  Object& odometers = value.member("odometers");
  Object& names = value.member("names");
  for (unsigned i = 0; i < channels; ++i) {
    Object& channel = list.element(i);
    channel.member("name") = Object("CH" + std::to_string(i + 1));
    channel.member("label") = Object("load bank " + std::to_string(i / 16) + " position " + std::to_string(i % 16));
    channel.member("resistance") = Object(10.0 + 0.125 * i);
    channel.member("enabled") = Object(i % 3 != 0);
    channel.member("switch_mode") = Object(std::int64_t{i % 2});
    channel.member("bus_connected") = Object(i % 5 == 0);
    channel.member("sense_connected") = Object(false);
    resistance.element(i) = Object(1000.0 / (i + 1));
    odometers.element(i) = Object(std::int64_t{1000000} + i * 7919);
    names.element(i) = Object("relay K" + std::to_string(i + 1));
  }
  return value;
}

void packMsgpack(msgpack::packer<msgpack::sbuffer>& packer, const Object& value) {
  switch (value.type()) {
    case Object::INTEGER: packer.pack_int64(value.asInteger()); break;
    case Object::BOOLEAN: value.asBoolean() ? packer.pack_true() : packer.pack_false(); break;
    case Object::REAL: packer.pack_double(value.asReal()); break;
    case Object::STRING: {
      const std::string& text = value.stringValue();
      packer.pack_str(static_cast<std::uint32_t>(text.size()));
      packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
      break;
    }
    case Object::ARRAY:
      packer.pack_array(static_cast<std::uint32_t>(value.elements().size()));
      for (const Object& element : value.elements()) packMsgpack(packer, element);
      break;
    case Object::OBJECT:
      packer.pack_map(static_cast<std::uint32_t>(value.members().size()));
      for (const auto& [key, member] : value.members()) {
        packer.pack_str(static_cast<std::uint32_t>(key.size()));
        packer.pack_str_body(key.data(), static_cast<std::uint32_t>(key.size()));
        packMsgpack(packer, member);
      }
      break;
    default: packer.pack_nil(); break;
  }
}

// The same tree built from a msgpack object, for the decode-into-the-tree
// comparison.
void fromMsgpack(const msgpack::object& from, Object& to) {
  switch (from.type) {
    case msgpack::type::POSITIVE_INTEGER: to = Object(static_cast<std::int64_t>(from.via.u64)); break;
    case msgpack::type::NEGATIVE_INTEGER: to = Object(from.via.i64); break;
    case msgpack::type::BOOLEAN: to = Object(from.via.boolean); break;
    case msgpack::type::FLOAT64:
    case msgpack::type::FLOAT32: to = Object(from.via.f64); break;
    case msgpack::type::STR: to = Object(std::string(from.via.str.ptr, from.via.str.size)); break;
    case msgpack::type::ARRAY:
      to.resize(from.via.array.size);
      for (std::uint32_t i = 0; i < from.via.array.size; ++i) fromMsgpack(from.via.array.ptr[i], to.element(i));
      break;
    case msgpack::type::MAP:
      to.setType(Object::OBJECT);
      for (std::uint32_t i = 0; i < from.via.map.size; ++i) {
        const msgpack::object_kv& kv = from.via.map.ptr[i];
        fromMsgpack(kv.val, to.member(std::string(kv.key.via.str.ptr, kv.key.via.str.size)));
      }
      break;
    default: to = Object(); break;
  }
}

// Times every candidate in interleaved rounds: each round runs each
// candidate for about roundSeconds. Reports per candidate the median and the
// best time per call, and ratios as the median of the per-round ratios.
struct Candidate {
  Candidate(const char* what, std::size_t size, std::function<void()> run)
      : name(what), bytes(size), body(std::move(run)) {}
  const char* name;
  std::size_t bytes;
  std::function<void()> body;
  std::size_t iterations = 1;
  std::vector<double> ns;  // per call, one per round
};

constexpr double roundSeconds = 0.004;
constexpr int rounds = 41;

double secondsFor(const Candidate& c, std::size_t iterations) {
  using Clock = std::chrono::steady_clock;
  auto begin = Clock::now();
  for (std::size_t i = 0; i < iterations; ++i) c.body();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

void run(std::vector<Candidate>& candidates) {
  for (Candidate& c : candidates) {
    c.body();  // warm up caches and free lists
    while (secondsFor(c, c.iterations) < roundSeconds) c.iterations *= 2;
  }
  for (int round = 0; round < rounds; ++round) {
    for (Candidate& c : candidates) {
      c.ns.push_back(secondsFor(c, c.iterations) * 1e9 / static_cast<double>(c.iterations));
    }
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

void printCandidate(const Candidate& c, const Candidate& memcpyCandidate) {
  double ns = median(c.ns);
  std::printf("  %-46s %10.0f %10.0f %10.1f %10.1f\n", c.name, ns, best(c.ns), static_cast<double>(c.bytes) / ns * 1e3,
              ns / median(memcpyCandidate.ns));
}

void printRatio(const char* what, const Candidate& a, const Candidate& b, const char* note) {
  std::vector<double> perRound;
  for (std::size_t i = 0; i < a.ns.size(); ++i) perRound.push_back(a.ns[i] / b.ns[i]);
  std::printf("  %-58s %6.2f   %6.2f%s\n", what, median(perRound), best(a.ns) / best(b.ns), note);
}

}  // namespace

int main() {
  // Keep freed heap memory in the process: otherwise the heap top may be
  // handed back to the kernel and fetched again on every iteration, and a
  // codec's time then depends on where the others left the heap.
  mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);

  const Object value = instrumentValue();
  std::string zelmBody;
  if (!zelm::encode(value, zelmBody)) return 1;
  msgpack::sbuffer msgpackBody;
  {
    msgpack::packer<msgpack::sbuffer> packer(msgpackBody);
    packMsgpack(packer, value);
  }
  {
    Object check;
    if (!zelm::decode(zelmBody, check) || !(check == value)) {
      std::fprintf(stderr, "zelm round trip differs\n");
      return 1;
    }
    Object viaMsgpack;
    msgpack::object_handle handle = msgpack::unpack(msgpackBody.data(), msgpackBody.size());
    fromMsgpack(handle.get(), viaMsgpack);
    // msgpack-c writes doubles with integral values as integers, so compare
    // the text forms, which print both alike.
    std::ostringstream expected, got;
    expected << value;
    got << viaMsgpack;
    if (expected.str() != got.str()) {
      std::fprintf(stderr, "msgpack round trip differs\n");
      return 1;
    }
  }

  std::vector<char> out(zelmBody.size() + pieceSize);
  zelm::Encoder encoder;
  zelm::Decoder decoder;
  msgpack::sbuffer packed(msgpackBody.size() * 2);
  std::vector<Candidate> candidates;
  candidates.emplace_back("memcpy of the zelm body (16 KiB pieces)", zelmBody.size(), [&] {
                          for (std::size_t at = 0; at < zelmBody.size(); at += pieceSize) {
                            std::size_t n = std::min(pieceSize, zelmBody.size() - at);
                            std::memcpy(out.data() + at, zelmBody.data() + at, n);
                          }
                          benchmark::DoNotOptimize(out.data());
                          benchmark::ClobberMemory();
                        });
  candidates.emplace_back("zelm encode (16 KiB pieces)", zelmBody.size(), [&] {
                          encoder.start(value);
                          std::size_t at = 0;
                          while (std::int32_t n = encoder.read(out.data() + at, static_cast<std::int32_t>(pieceSize))) {
                            at += static_cast<std::size_t>(n);
                          }
                          benchmark::DoNotOptimize(at);
                          benchmark::ClobberMemory();
                        });
  candidates.emplace_back("msgpack encode", msgpackBody.size(), [&] {
                          packed.clear();
                          msgpack::packer<msgpack::sbuffer> packer(packed);
                          packMsgpack(packer, value);
                          benchmark::DoNotOptimize(packed.data());
                        });
  candidates.emplace_back("zelm decode into zelm::Object (16 KiB pieces)", zelmBody.size(), [&] {
                          Object target;
                          decoder.start(target);
                          for (std::size_t at = 0; at < zelmBody.size(); at += pieceSize) {
                            decoder.write(zelmBody.data() + at,
                                          static_cast<std::int32_t>(std::min(pieceSize, zelmBody.size() - at)));
                          }
                          benchmark::DoNotOptimize(target);
                        });
  candidates.emplace_back("zelm decode into zelm::Object (one write)", zelmBody.size(), [&] {
                          Object target;
                          decoder.start(target);
                          decoder.write(zelmBody.data(), static_cast<std::int32_t>(zelmBody.size()));
                          benchmark::DoNotOptimize(target);
                        });
  candidates.emplace_back("msgpack decode into its zone", msgpackBody.size(), [&] {
                          msgpack::object_handle handle = msgpack::unpack(msgpackBody.data(), msgpackBody.size());
                          benchmark::DoNotOptimize(handle.get());
                        });
  candidates.emplace_back("msgpack decode + convert to zelm::Object", msgpackBody.size(), [&] {
                          msgpack::object_handle handle = msgpack::unpack(msgpackBody.data(), msgpackBody.size());
                          Object target;
                          fromMsgpack(handle.get(), target);
                          benchmark::DoNotOptimize(target);
                        });
  candidates.emplace_back("deep copy of the zelm::Object tree", zelmBody.size(), [&] {
                          Object copy(value);
                          benchmark::DoNotOptimize(copy);
                        });
  run(candidates);
  // In the order they were added above.
  const Candidate& memcpyCandidate = candidates[0];
  const Candidate& zelmEncode = candidates[1];
  const Candidate& msgpackEncode = candidates[2];
  const Candidate& zelmDecode = candidates[3];
  const Candidate& zelmDecodeOnce = candidates[4];
  const Candidate& msgpackDecode = candidates[5];
  const Candidate& msgpackTree = candidates[6];

  std::printf("value: %u channels; zelm body %zu bytes, msgpack body %zu bytes\n", channels, zelmBody.size(),
              msgpackBody.size());
  std::printf("%d interleaved rounds of about %.0f ms per candidate. Every decode includes dropping its result\n"
              "(the zelm tree, or msgpack's zone); msgpack copies strings into its zone.\n\n",
              rounds, roundSeconds * 1e3);
  std::printf("  %-46s %10s %10s %10s %10s\n", "", "median ns", "best ns", "MB/s", "x memcpy");
  for (const Candidate& c : candidates) printCandidate(c, memcpyCandidate);
  std::printf("\n  %-58s %6s   %6s\n", "ratio", "median", "best");
  printRatio("zelm encode / msgpack encode", zelmEncode, msgpackEncode, "");
  printRatio("zelm decode (16 KiB pieces) / msgpack decode into its zone", zelmDecode, msgpackDecode,
             "   (target: 1.5 or below)");
  printRatio("zelm decode (one write) / msgpack decode into its zone", zelmDecodeOnce, msgpackDecode, "");
  printRatio("zelm decode / msgpack decode + convert to the same tree", zelmDecode, msgpackTree, "");
  return 0;
}
