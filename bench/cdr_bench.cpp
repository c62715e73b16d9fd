// Serialise plus deserialise of two DDS samples through the driver's type
// support (bounds, count checks, union dispatch, failure marking) against
// bare Fast CDR on plain structs holding the same fields:
//   - a configuration request of 16 paths and 16 mixed values;
//   - a sample array of 272 elements (16 floats each) with both context
//     arrays full.
// It also times the reply filter on a serialised configuration (which checks
// the whole payload and reads its type) against a full deserialise.
// Candidates run in interleaved rounds; the ratio is the median of the
// per-round ratios (target: within 1.3).
#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastdds/dds/core/LoanableSequence.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dds/content_filter.h"
#include "dds/type_support.h"

namespace {

using eprosima::fastcdr::Cdr;
using eprosima::fastcdr::FastBuffer;
using Payload = eprosima::fastrtps::rtps::SerializedPayload_t;

// The bare baseline: plain structs, Fast CDR's own string and vector calls.
struct PlainValue {
  // Discriminator of the value: 0 selects b, 1 selects i, 2 selects f and any other number selects
  // s. Just the selected member is written, so the others keep whatever they held.
  std::uint32_t d = 0;
  bool b = false;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
};
struct PlainConfig {
  std::string hosts;
  std::vector<std::string> targets, path;
  std::vector<PlainValue> values;
  std::uint32_t sequenceNum = 0, type = 0;
};
// The floats are written whatever d holds; d is carried along so that a discriminator is written
// and read for each sample, with no dispatch on it.
struct PlainSample {
  std::uint32_t parameterID = 0, d = 0;
  std::vector<float> floats;
  std::uint32_t seconds = 0, nanoseconds = 0, vrtTrailer = 0, samplingType = 0, quality = 0, valueInstance = 0;
};
struct PlainContext {
  std::uint32_t parameterID = 0;
  std::vector<std::uint8_t> payload;
};
struct PlainArray {
  std::uint32_t parameterID = 0;
  std::vector<PlainSample> data;
  std::vector<PlainContext> ext, inf;
  std::uint32_t quality = 0, valueInstance = 0;
};

// Fast CDR has no overload for PlainValue, so the element count is written by hand and each value
// follows as its discriminator and one member. get must read in exactly this order, since the
// stream holds no field names.
void put(Cdr& c, const PlainConfig& q) {
  c << q.hosts << q.targets << q.path << static_cast<std::uint32_t>(q.values.size());
  for (const PlainValue& v : q.values) {
    c << v.d;
    switch (v.d) {
      case 0: c << v.b; break;
      case 1: c << v.i; break;
      case 2: c << v.f; break;
      default: c << v.s; break;
    }
  }
  c << q.sequenceNum << q.type;
}
void get(Cdr& c, PlainConfig& q) {
  std::uint32_t n;
  c >> q.hosts >> q.targets >> q.path >> n;
  // The count sizes the vector as read, which relies on the payload having just been written by
  // the matching put. From the second run on, the output already has n elements, so their strings
  // keep their storage and the timing shows a steady state.
  q.values.resize(n);
  for (PlainValue& v : q.values) {
    c >> v.d;
    switch (v.d) {
      case 0: c >> v.b; break;
      case 1: c >> v.i; break;
      case 2: c >> v.f; break;
      default: c >> v.s; break;
    }
  }
  c >> q.sequenceNum >> q.type;
}
void put(Cdr& c, const PlainArray& a) {
  c << a.parameterID << static_cast<std::uint32_t>(a.data.size());
  for (const PlainSample& s : a.data) {
    c << s.parameterID << s.d << s.floats << s.seconds << s.nanoseconds << s.vrtTrailer << s.samplingType << s.quality
      << s.valueInstance;
  }
  // Both context lists share one layout, a count and then ID and bytes per entry, with ext first;
  // get walks them in the same order.
  for (const auto* list : {&a.ext, &a.inf}) {
    c << static_cast<std::uint32_t>(list->size());
    for (const PlainContext& x : *list) c << x.parameterID << x.payload;
  }
  c << a.quality << a.valueInstance;
}
void get(Cdr& c, PlainArray& a) {
  std::uint32_t n;
  c >> a.parameterID >> n;
  a.data.resize(n);
  for (PlainSample& s : a.data) {
    c >> s.parameterID >> s.d >> s.floats >> s.seconds >> s.nanoseconds >> s.vrtTrailer >> s.samplingType >> s.quality >>
        s.valueInstance;
  }
  for (auto* list : {&a.ext, &a.inf}) {
    c >> n;
    list->resize(n);
    for (PlainContext& x : *list) c >> x.parameterID >> x.payload;
  }
  c >> a.quality >> a.valueInstance;
}

template <class P>
void bareRoundTrip(const P& in, P& out, Payload& payload) {
  // The buffer wraps the payload's own memory, so nothing is copied between writing and reading,
  // and max_size is the limit for the write.
  FastBuffer wbuf(reinterpret_cast<char*>(payload.data), payload.max_size);
  Cdr w(wbuf, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
  w.serialize_encapsulation();
  put(w, in);
  // The length includes the encapsulation header written first. The reader's buffer ends at this
  // length, and it must consume that header before get, or every field would be read from the
  // wrong offset.
  payload.length = static_cast<std::uint32_t>(w.getSerializedDataLength());
  FastBuffer rbuf(reinterpret_cast<char*>(payload.data), payload.length);
  Cdr r(rbuf, Cdr::DEFAULT_ENDIAN, Cdr::DDS_CDR);
  r.read_encapsulation();
  get(r, out);
}

template <class T>
void ourRoundTrip(TopicTypeSupport<T>& ts, T& in, T& out, Payload& payload) {
  // The size is computed inside the timed body, so the driver's figure includes this extra pass.
  // The checks below short-circuit: an oversized sample is never serialised, and any failure ends
  // the program rather than leaving a meaningless time.
  std::uint32_t size = ts.getSerializedSizeProvider(&in)();  // as the writer asks first
  if (size > payload.max_size || !ts.serialize(&in, &payload) || !ts.deserialize(&payload, &out)) {
    std::fprintf(stderr, "round trip failed\n");
    std::exit(1);
  }
}

// Fills both forms with equal content, four values of each kind. For i = 7 the path is
// card/pqm3/channels/CH7/resistance and the value is the string "value of channel 7"; its plain
// discriminator, first set to 3, becomes 4, which put and get handle in their default branch.
void makeConfig(QTLConfiguration& q, PlainConfig& p) {
  q.hosts = p.hosts = "127.0.0.5";
  q.targets = p.targets = {"card0", "card1"};
  for (int i = 0; i < 16; ++i) {
    std::string path = "card/pqm" + std::to_string(i % 4) + "/channels/CH" + std::to_string(i) + "/resistance";
    q.path.push_back(path);
    p.path.push_back(path);
    ConfigurationValue v;
    PlainValue pv;
    pv.d = static_cast<std::uint32_t>(i % 4);
    switch (i % 4) {
      case 0: v.boolValue(true); pv.b = true; break;
      case 1: v.intValue(i * 1000); pv.i = i * 1000; break;
      case 2: v.floatValue(i * 1.5); pv.f = i * 1.5; break;
      default: v.stringValue("value of channel " + std::to_string(i)); pv.d = 4; pv.s = v.stringValue(); break;
    }
    q.values.push_back(v);
    p.values.push_back(pv);
  }
  q.sequenceNum = p.sequenceNum = 12345;
}

// Sample i carries 16 floats of 0.5 * i, so sample 3 holds 1.5 throughout. Each context entry has
// 32 bytes. Fields not set here keep their defaults in both forms.
void makeArray(MultiSampleParameterDataArray& a, PlainArray& p) {
  a.parameterID = p.parameterID = 7;
  for (std::uint32_t i = 0; i < 272; ++i) {
    MultiSampleParameterDataQTL s;
    s.parameterID = i;
    s.payload.floatValues(std::vector<float>(16, 0.5f * static_cast<float>(i)));
    s.time = {i, i};
    a.dataArray.push_back(s);
    PlainSample ps;
    ps.parameterID = i;
    ps.d = DataTypeFloatSeq;
    ps.floats = s.payload.floatValues().elements();
    ps.seconds = ps.nanoseconds = i;
    p.data.push_back(ps);
    a.extContextArray.push_back(VrtExtContextData{i, std::vector<std::uint8_t>(32, 1)});
    a.ifContextArray.push_back(VrtIfContextData{i, std::vector<std::uint8_t>(32, 2)});
    p.ext.push_back(PlainContext{i, std::vector<std::uint8_t>(32, 1)});
    p.inf.push_back(PlainContext{i, std::vector<std::uint8_t>(32, 2)});
  }
}

struct Candidate {
  Candidate(const char* what, std::function<void()> run) : name(what), body(std::move(run)) {}
  const char* name;
  std::function<void()> body;
  std::size_t iterations = 1;
  // One entry per round, in nanoseconds per call; equal indexes in two candidates belong to the
  // same round.
  std::vector<double> ns;
};

constexpr double roundSeconds = 0.004;
// An odd count, so the median is a single middle element, index 20 of the sorted 41.
constexpr int rounds = 41;

double secondsFor(const Candidate& c) {
  auto begin = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < c.iterations; ++i) c.body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void compare(const char* what, Candidate ours, Candidate bare, const char* target = "target within 1.3") {
  for (Candidate* c : {&ours, &bare}) {
    // One untimed call fills the output objects first. The iterations then double until a batch
    // lasts at least roundSeconds: a body of 10 us stops at 512 calls, about 5.1 ms, because 256
    // take just 2.6 ms.
    c->body();
    while (secondsFor(*c) < roundSeconds) c->iterations *= 2;
  }
  for (int r = 0; r < rounds; ++r) {
    // The two candidates run back to back within a round, and dividing by their own iteration
    // counts makes them comparable although those counts may differ.
    for (Candidate* c : {&ours, &bare}) c->ns.push_back(secondsFor(*c) * 1e9 / static_cast<double>(c->iterations));
  }
  std::vector<double> ratio;
  // Pairing by round cancels load that slows both sides alike. The printed ratio can therefore
  // differ slightly from the quotient of the two printed medians.
  for (std::size_t i = 0; i < ours.ns.size(); ++i) ratio.push_back(ours.ns[i] / bare.ns[i]);
  std::printf("%s\n  %-34s %10.0f ns\n  %-34s %10.0f ns\n  ratio (%s) %10.2f\n", what, ours.name, median(ours.ns),
              bare.name, median(bare.ns), target, median(ratio));
}

}  // namespace

int main() {
  // One buffer of 1 MiB serves every comparison, each write starting again at its beginning. The
  // largest plain sample, the array, takes 48,988 bytes.
  Payload payload(1u << 20);

  QTLConfigurationTypeSupportImpl configSupport;
  QTLConfiguration config, configOut;
  PlainConfig plainConfig, plainConfigOut;
  makeConfig(config, plainConfig);
  compare("configuration request, 16 paths and 16 values: serialise + deserialise",
          {"type support", [&] { ourRoundTrip(configSupport, config, configOut, payload); }},
          {"bare Fast CDR, plain struct", [&] { bareRoundTrip(plainConfig, plainConfigOut, payload); }});

  // The reply filter as Fast DDS runs it on each received configuration.
  {
    ContentFilterFactory factory;
    eprosima::fastdds::dds::LoanableSequence<const char*> none;
    eprosima::fastdds::dds::IContentFilter* filter = nullptr;
    factory.create_content_filter(kContentFilterClass, "QTLConfiguration", nullptr, "type='QTLConfigurationResponse'",
                                  none, filter);
    // The type must be set before serialising, because the filter sees just the bytes. The payload
    // is written once here; both candidates only read it, so they work on the same reply.
    config.type = QTLConfigurationResponse;
    configSupport.serialize(&config, &payload);
    bool matched = false;
    compare("reply filter on a serialised configuration vs a full deserialise",
            {"filter evaluate", [&] { matched = filter->evaluate(payload, {}, {}); }},
            {"type support deserialise", [&] { configSupport.deserialize(&payload, &configOut); }},
            "below 1: cheaper than reading the sample");
    // Keeps the result of the last evaluation. A refusal is reported because its time would not
    // stand for an accepted reply, but the run goes on.
    if (!matched) std::fprintf(stderr, "the reply filter refused a reply\n");
    // The filter goes back to the factory that created it, after the last body that uses the
    // pointer has run.
    factory.delete_content_filter(kContentFilterClass, filter);
  }

  MultiSampleParameterDataArrayTypeSupportImpl arraySupport;
  MultiSampleParameterDataArray array, arrayOut;
  PlainArray plainArray, plainArrayOut;
  makeArray(array, plainArray);
  compare("sample array, 272 elements: serialise + deserialise",
          {"type support", [&] { ourRoundTrip(arraySupport, array, arrayOut, payload); }},
          {"bare Fast CDR, plain struct", [&] { bareRoundTrip(plainArray, plainArrayOut, payload); }});
  return 0;
}
