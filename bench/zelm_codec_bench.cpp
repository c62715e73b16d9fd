// Encode and decode throughput of the zelm binary encoding on a realistic
// instrument value (a few hundred channels' settings, names and counters),
// next to a plain memcpy of the encoded bytes and to msgpack-c on the same
// tree. Buffers are fed in 16 KiB pieces, as libcurl hands them over.
#include <benchmark/benchmark.h>
#include <msgpack.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "comm/zelm_decoder.h"
#include "comm/zelm_encoder.h"
#include "comm/zelm_object.h"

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

// Best time per call in nanoseconds over a few rounds of about 0.2 s each.
double measure(const std::function<void()>& body) {
  using Clock = std::chrono::steady_clock;
  std::size_t iterations = 1;
  for (;;) {
    auto begin = Clock::now();
    for (std::size_t i = 0; i < iterations; ++i) body();
    auto spent = std::chrono::duration<double>(Clock::now() - begin).count();
    if (spent > 0.05) break;
    iterations *= 2;
  }
  iterations *= 4;
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    auto begin = Clock::now();
    for (std::size_t i = 0; i < iterations; ++i) body();
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count() / static_cast<double>(iterations);
    best = std::min(best, ns);
  }
  return best;
}

struct Result {
  const char* name;
  double ns;
  std::size_t bytes;
};

void print(const Result& r, double memcpyNs, double msgpackNs) {
  double mbPerSecond = static_cast<double>(r.bytes) / r.ns * 1e3;
  std::printf("%-34s %10.0f ns %9.1f MB/s %9.1f x memcpy", r.name, r.ns, mbPerSecond, r.ns / memcpyNs);
  if (msgpackNs > 0) std::printf(" %6.2f x msgpack", r.ns / msgpackNs);
  std::printf("\n");
}

}  // namespace

int main() {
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
  std::printf("value: %u channels; zelm body %zu bytes, msgpack body %zu bytes\n\n", channels, zelmBody.size(),
              msgpackBody.size());

  std::vector<char> out(zelmBody.size() + pieceSize);
  double memcpyNs = measure([&] {
    for (std::size_t at = 0; at < zelmBody.size(); at += pieceSize) {
      std::memcpy(out.data() + at, zelmBody.data() + at, std::min(pieceSize, zelmBody.size() - at));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });

  zelm::Encoder encoder;
  double zelmEncodeNs = measure([&] {
    encoder.start(value);
    std::size_t at = 0;
    while (std::int32_t n = encoder.read(out.data() + at, static_cast<std::int32_t>(pieceSize))) at += static_cast<std::size_t>(n);
    benchmark::DoNotOptimize(at);
    benchmark::ClobberMemory();
  });

  msgpack::sbuffer packed(msgpackBody.size() * 2);
  double msgpackEncodeNs = measure([&] {
    packed.clear();
    msgpack::packer<msgpack::sbuffer> packer(packed);
    packMsgpack(packer, value);
    benchmark::DoNotOptimize(packed.data());
  });

  zelm::Decoder decoder;
  double zelmDecodeNs = measure([&] {
    Object target;
    decoder.start(target);
    for (std::size_t at = 0; at < zelmBody.size(); at += pieceSize) {
      decoder.write(zelmBody.data() + at, static_cast<std::int32_t>(std::min(pieceSize, zelmBody.size() - at)));
    }
    benchmark::DoNotOptimize(target);
  });

  double msgpackDecodeNs = measure([&] {
    msgpack::object_handle handle = msgpack::unpack(msgpackBody.data(), msgpackBody.size());
    benchmark::DoNotOptimize(handle.get());
  });

  double msgpackTreeNs = measure([&] {
    msgpack::object_handle handle = msgpack::unpack(msgpackBody.data(), msgpackBody.size());
    Object target;
    fromMsgpack(handle.get(), target);
    benchmark::DoNotOptimize(target);
  });

  double copyNs = measure([&] {
    Object copy(value);
    benchmark::DoNotOptimize(copy);
  });

  print({"memcpy of the zelm body", memcpyNs, zelmBody.size()}, memcpyNs, 0);
  std::printf("\n");
  print({"zelm encode", zelmEncodeNs, zelmBody.size()}, memcpyNs, msgpackEncodeNs);
  print({"msgpack encode", msgpackEncodeNs, msgpackBody.size()}, memcpyNs, msgpackEncodeNs);
  std::printf("\n");
  print({"zelm decode (into the value tree)", zelmDecodeNs, zelmBody.size()}, memcpyNs, msgpackDecodeNs);
  print({"msgpack decode (into its zone)", msgpackDecodeNs, msgpackBody.size()}, memcpyNs, msgpackDecodeNs);
  print({"msgpack decode + build the tree", msgpackTreeNs, msgpackBody.size()}, memcpyNs, msgpackDecodeNs);
  print({"deep copy of the tree (reference)", copyNs, zelmBody.size()}, memcpyNs, msgpackDecodeNs);
  std::printf("\nzelm decode / msgpack decode: %.2f (target 1.5 or below)\n", zelmDecodeNs / msgpackDecodeNs);
  std::printf("zelm decode / msgpack decode into the same tree: %.2f\n", zelmDecodeNs / msgpackTreeNs);
  return 0;
}
