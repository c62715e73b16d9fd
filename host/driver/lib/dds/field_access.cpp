#include "dds/field_access.h"

#include <stdexcept>

#include "dds/cdr_types.h"

namespace ddsfields {

using ddscdr::detail::In;
namespace wire = ddscdr::detail;

namespace {

// How a member lies on the wire, for the walk over serialised data.
enum class Kind { Number, Boolean, Enumeration, String, Time, Composite };

struct Member {
  const char* name;
  Kind kind;
  std::size_t bound;        // strings
  void (*skip)(In&);        // composites: sequences and unions
  bool valued;              // has a value (and comparator)
};

template <class T>
void skipOf(In& in) {
  wire::skip(in, static_cast<const T*>(nullptr));
}
template <class T, std::size_t Bound, std::size_t MinWire>
void skipSequence(In& in) {
  for (std::uint32_t n = in.count(Bound, MinWire); n > 0; --n) skipOf<T>(in);
}
void skipStrings64(In& in) {
  for (std::uint32_t n = in.count(wire::kTargetsBound, 4); n > 0; --n) in.skipString(wire::kTargetBound);
}
void skipPaths(In& in) {
  for (std::uint32_t n = in.count(wire::kUnbounded, 4); n > 0; --n) in.skipString(wire::kPathBound);
}
void skipOctets4(In& in) { in.skipBlock<std::uint8_t>(wire::kFourOctetBound); }
void skipOctets128(In& in) { in.skipBlock<std::uint8_t>(wire::kContextPayloadBound); }

struct Layout {
  const char* structName;
  std::vector<Member> members;
  const char* key;  // nullptr: no key
};

template <class T>
const Layout& layout();

template <>
const Layout& layout<Time>() {
  static const Layout l{"Time",
                        {{"seconds", Kind::Number, 0, nullptr, true}, {"nanoseconds", Kind::Number, 0, nullptr, true}},
                        nullptr};
  return l;
}
template <>
const Layout& layout<FourOctets>() {
  static const Layout l{"FourOctets", {{"Octets", Kind::Composite, 0, skipOctets4, false}}, nullptr};
  return l;
}
template <>
const Layout& layout<Message>() {
  static const Layout l{"Message",
                        {{"targetLogicalNodeID", Kind::String, wire::kNodeIdBound, nullptr, true},
                         {"sourceLogicalNodeID", Kind::String, wire::kNodeIdBound, nullptr, true},
                         {"messageBody", Kind::String, wire::kMessageBodyBound, nullptr, true},
                         {"myReferenceNumber", Kind::Number, 0, nullptr, true},
                         {"yourReferenceNumber", Kind::Number, 0, nullptr, true},
                         {"time", Kind::Time, 0, nullptr, false},
                         {"fragmentNumber", Kind::Number, 0, nullptr, true},
                         {"moreFragments", Kind::Boolean, 0, nullptr, true}},
                        "targetLogicalNodeID"};
  return l;
}
template <>
const Layout& layout<QTLConfiguration>() {
  static const Layout l{"QTLConfiguration",
                        {{"hosts", Kind::String, wire::kHostsBound, nullptr, true},
                         {"targets", Kind::Composite, 0, skipStrings64, false},
                         {"path", Kind::Composite, 0, skipPaths, false},
                         {"values", Kind::Composite, 0, skipSequence<ConfigurationValue, 0, 4>, false},
                         {"sequenceNum", Kind::Number, 0, nullptr, true},
                         {"type", Kind::Enumeration, 0, nullptr, true}},
                        "hosts"};
  return l;
}
template <>
const Layout& layout<MultiSampleParameterDataQTL>() {
  static const Layout l{"MultiSampleParameterDataQTL",
                        {{"parameterID", Kind::Number, 0, nullptr, true},
                         {"payload", Kind::Composite, 0, skipOf<ParameterValues>, false},
                         {"time", Kind::Time, 0, nullptr, false},
                         {"vrtTrailer", Kind::Number, 0, nullptr, true},
                         {"samplingType", Kind::Enumeration, 0, nullptr, true},
                         {"quality", Kind::Enumeration, 0, nullptr, true},
                         {"valueInstance", Kind::Number, 0, nullptr, true}},
                        "parameterID"};
  return l;
}
template <>
const Layout& layout<VrtExtContextData>() {
  static const Layout l{"VrtExtContextData",
                        {{"parameterID", Kind::Number, 0, nullptr, true},
                         {"payload", Kind::Composite, 0, skipOctets128, false}},
                        nullptr};
  return l;
}
template <>
const Layout& layout<VrtIfContextData>() {
  static const Layout l{"VrtIfContextData",
                        {{"parameterID", Kind::Number, 0, nullptr, true},
                         {"payload", Kind::Composite, 0, skipOctets128, false}},
                        nullptr};
  return l;
}
template <>
const Layout& layout<MultiSampleParameterDataArray>() {
  static const Layout l{
      "MultiSampleParameterDataArray",
      {{"parameterID", Kind::Number, 0, nullptr, true},
       {"dataArray", Kind::Composite, 0, skipSequence<MultiSampleParameterDataQTL, wire::kArrayBound, 32>, false},
       {"extContextArray", Kind::Composite, 0, skipSequence<VrtExtContextData, wire::kArrayBound, 8>, false},
       {"ifContextArray", Kind::Composite, 0, skipSequence<VrtIfContextData, wire::kArrayBound, 8>, false},
       {"quality", Kind::Enumeration, 0, nullptr, true},
       {"valueInstance", Kind::Number, 0, nullptr, true}},
      "parameterID"};
  return l;
}

[[noreturn]] void fail(std::string text) { throw std::runtime_error(text); }

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

constexpr std::string_view kTimePrefix = "time.";

// Walks a serialised structure to the named field (see FieldAccess).
FieldValue walk(const Layout& l, In& in, std::string_view field) {
  for (const Member& m : l.members) {
    if (m.kind == Kind::Time) {
      if (field.substr(0, kTimePrefix.size()) == kTimePrefix) return walk(layout<Time>(), in, field.substr(kTimePrefix.size()));
      try {
        skipOf<Time>(in);
      } catch (...) {
        fail("Field " + quoted(m.name) + " could not be skipped");
      }
      continue;
    }
    bool wanted = m.valued && field == m.name;
    switch (m.kind) {
      case Kind::Number:
      case Kind::Enumeration:
      case Kind::Boolean:
        try {
          if (m.kind == Kind::Boolean) {
            bool b = in.boolean();
            if (wanted) return b;
          } else {
            std::uint32_t n = in.u32();
            if (wanted) return n;
          }
        } catch (...) {
          fail("Field " + quoted(m.name) + (wanted ? " could not be deserialized" : " could not be skipped"));
        }
        break;
      case Kind::String:
        if (wanted) {
          std::string s;
          try {
            in.string(s, m.bound);
          } catch (...) {
            fail("Field " + quoted(m.name) + " could not be deserialized");
          }
          return s;
        } else {
          std::uint32_t n = 0;
          try {
            n = in.u32();
          } catch (...) {
            fail("String " + quoted(m.name) + " length could not be deserialized");
          }
          try {
            if (n > m.bound + 1) throw ddscdr::detail::Refused{};
            in.skipOctets(n);
          } catch (...) {
            fail("String " + quoted(m.name) + " contents could not be skipped");
          }
        }
        break;
      case Kind::Composite:
        try {
          m.skip(in);
        } catch (...) {
          fail("Field " + std::string(field) + " could not be skipped");
        }
        break;
      case Kind::Time:
        break;
    }
  }
  if (field.empty()) return std::uint32_t{0};
  fail("Field " + std::string(field) + " not valid for struct " + l.structName);
}

// Values of a sample in memory; enumerations by name or by number.
template <class E>
FieldValue enumerated(E value, bool names) {
  if (names) return enumeratorName(value);
  return static_cast<std::uint32_t>(value);
}

bool memory(const Time& s, std::string_view f, bool, FieldValue& out) {
  if (f == "seconds") return out = s.seconds, true;
  if (f == "nanoseconds") return out = s.nanoseconds, true;
  return false;
}
bool memory(const FourOctets&, std::string_view, bool, FieldValue&) { return false; }
bool memory(const Message& s, std::string_view f, bool names, FieldValue& out) {
  if (f == "targetLogicalNodeID") return out = s.targetLogicalNodeID, true;
  if (f == "sourceLogicalNodeID") return out = s.sourceLogicalNodeID, true;
  if (f == "messageBody") return out = s.messageBody, true;
  if (f == "myReferenceNumber") return out = s.myReferenceNumber, true;
  if (f == "yourReferenceNumber") return out = s.yourReferenceNumber, true;
  if (f == "fragmentNumber") return out = s.fragmentNumber, true;
  if (f == "moreFragments") return out = s.moreFragments, true;
  if (f.substr(0, kTimePrefix.size()) == kTimePrefix) return memory(s.time, f.substr(kTimePrefix.size()), names, out);
  return false;
}
bool memory(const QTLConfiguration& s, std::string_view f, bool names, FieldValue& out) {
  if (f == "hosts") return out = s.hosts, true;
  if (f == "sequenceNum") return out = s.sequenceNum, true;
  if (f == "type") return out = enumerated(s.type, names), true;
  return false;
}
bool memory(const MultiSampleParameterDataQTL& s, std::string_view f, bool names, FieldValue& out) {
  if (f == "parameterID") return out = s.parameterID, true;
  if (f == "vrtTrailer") return out = s.vrtTrailer, true;
  if (f == "samplingType") return out = enumerated(s.samplingType, names), true;
  if (f == "quality") return out = enumerated(s.quality, names), true;
  if (f == "valueInstance") return out = s.valueInstance, true;
  if (f.substr(0, kTimePrefix.size()) == kTimePrefix) return memory(s.time, f.substr(kTimePrefix.size()), names, out);
  return false;
}
bool memory(const VrtExtContextData& s, std::string_view f, bool, FieldValue& out) {
  if (f == "parameterID") return out = s.parameterID, true;
  return false;
}
bool memory(const VrtIfContextData& s, std::string_view f, bool, FieldValue& out) {
  if (f == "parameterID") return out = s.parameterID, true;
  return false;
}
bool memory(const MultiSampleParameterDataArray& s, std::string_view f, bool names, FieldValue& out) {
  if (f == "parameterID") return out = s.parameterID, true;
  if (f == "quality") return out = enumerated(s.quality, names), true;
  if (f == "valueInstance") return out = s.valueInstance, true;
  return false;
}

template <class T>
FieldValue memoryOrFail(const T& s, std::string_view f, bool names) {
  FieldValue out;
  if (!memory(s, f, names, out)) {
    // A "time." name that Time does not know is reported by Time.
    const char* where = layout<T>().structName;
    if ((std::is_same_v<T, Message> || std::is_same_v<T, MultiSampleParameterDataQTL>) &&
        f.substr(0, kTimePrefix.size()) == kTimePrefix) {
      f.remove_prefix(kTimePrefix.size());
      where = "Time";
    }
    fail("Field " + std::string(f) + " not found or its type is not supported (in struct " + where + ")");
  }
  return out;
}

// Calls f with the member of that name; false when there is none.
template <class F>
bool withMember(Time& s, std::string_view f, F&& fn) {
  if (f == "seconds") return fn(s.seconds), true;
  if (f == "nanoseconds") return fn(s.nanoseconds), true;
  return false;
}
template <class F>
bool withMember(FourOctets& s, std::string_view f, F&& fn) {
  if (f == "Octets") return fn(s.Octets), true;
  return false;
}
template <class F>
bool withMember(Message& s, std::string_view f, F&& fn) {
  if (f == "targetLogicalNodeID") return fn(s.targetLogicalNodeID), true;
  if (f == "sourceLogicalNodeID") return fn(s.sourceLogicalNodeID), true;
  if (f == "messageBody") return fn(s.messageBody), true;
  if (f == "myReferenceNumber") return fn(s.myReferenceNumber), true;
  if (f == "yourReferenceNumber") return fn(s.yourReferenceNumber), true;
  if (f == "time") return fn(s.time), true;
  if (f == "fragmentNumber") return fn(s.fragmentNumber), true;
  if (f == "moreFragments") return fn(s.moreFragments), true;
  if (f.substr(0, kTimePrefix.size()) == kTimePrefix) return withMember(s.time, f.substr(kTimePrefix.size()), fn);
  return false;
}
template <class F>
bool withMember(QTLConfiguration& s, std::string_view f, F&& fn) {
  if (f == "hosts") return fn(s.hosts), true;
  if (f == "targets") return fn(s.targets), true;
  if (f == "path") return fn(s.path), true;
  if (f == "values") return fn(s.values), true;
  if (f == "sequenceNum") return fn(s.sequenceNum), true;
  if (f == "type") return fn(s.type), true;
  return false;
}
template <class F>
bool withMember(MultiSampleParameterDataQTL& s, std::string_view f, F&& fn) {
  if (f == "parameterID") return fn(s.parameterID), true;
  if (f == "payload") return fn(s.payload), true;
  if (f == "time") return fn(s.time), true;
  if (f == "vrtTrailer") return fn(s.vrtTrailer), true;
  if (f == "samplingType") return fn(s.samplingType), true;
  if (f == "quality") return fn(s.quality), true;
  if (f == "valueInstance") return fn(s.valueInstance), true;
  if (f.substr(0, kTimePrefix.size()) == kTimePrefix) return withMember(s.time, f.substr(kTimePrefix.size()), fn);
  return false;
}
template <class C, class F>
bool withContextMember(C& s, std::string_view f, F&& fn) {
  if (f == "parameterID") return fn(s.parameterID), true;
  if (f == "payload") return fn(s.payload), true;
  return false;
}
template <class F>
bool withMember(VrtExtContextData& s, std::string_view f, F&& fn) {
  return withContextMember(s, f, fn);
}
template <class F>
bool withMember(VrtIfContextData& s, std::string_view f, F&& fn) {
  return withContextMember(s, f, fn);
}
template <class F>
bool withMember(MultiSampleParameterDataArray& s, std::string_view f, F&& fn) {
  if (f == "parameterID") return fn(s.parameterID), true;
  if (f == "dataArray") return fn(s.dataArray), true;
  if (f == "extContextArray") return fn(s.extContextArray), true;
  if (f == "ifContextArray") return fn(s.ifContextArray), true;
  if (f == "quality") return fn(s.quality), true;
  if (f == "valueInstance") return fn(s.valueInstance), true;
  return false;
}

template <class T>
[[noreturn]] void notFound(std::string_view f) {
  fail("Field " + std::string(f) + " not found or its type is not supported (in struct " + layout<T>().structName + ")");
}

}  // namespace

template <Structure T>
void* FieldAccess<T>::address(T& sample, std::string_view field) const {
  void* at = nullptr;
  if (!withMember(sample, field, [&at](auto& member) { at = &member; })) notFound<T>(field);
  return at;
}

template <Structure T>
void FieldAccess<T>::assign(T& target, std::string_view field, const T& source, std::string_view sourceField) const {
  T& from = const_cast<T&>(source);  // only read
  bool found = withMember(target, field, [&](auto& to) {
    if (!withMember(from, sourceField, [&](auto& value) {
          if constexpr (std::is_same_v<std::decay_t<decltype(to)>, std::decay_t<decltype(value)>>) {
            if (&to != &value) to = value;
          } else {
            fail("Field " + std::string(sourceField) + " does not match the type of field " + std::string(field));
          }
        })) {
      notFound<T>(sourceField);
    }
  });
  if (!found) notFound<T>(field);
}

template <Structure T>
const FieldAccess<T>& FieldAccess<T>::instance() {
  static const FieldAccess<T> one;  // made once, safely under concurrent first use
  return one;
}

template <Structure T>
FieldValue FieldAccess<T>::value(const T& sample, std::string_view field) const {
  return memoryOrFail(sample, field, true);
}

template <Structure T>
FieldValue FieldAccess<T>::serializedValue(ddscdr::Cdr& cdr, const char* end, std::string_view field) const {
  In in{cdr, end};
  return walk(layout<T>(), in, field);
}

template <Structure T>
int FieldAccess<T>::compare(const T& a, const T& b, std::string_view field) const {
  FieldValue x = memoryOrFail(a, field, false);
  FieldValue y = memoryOrFail(b, field, false);
  return x < y ? -1 : (y < x ? 1 : 0);
}

template <Structure T>
bool FieldAccess<T>::equal(const T& a, const T& b, std::string_view field) const {
  // Nested time fields of the sample records take part in ordering only.
  if (std::is_same_v<T, MultiSampleParameterDataQTL> && field.substr(0, kTimePrefix.size()) == kTimePrefix) {
    fail("Field " + std::string(field) + " not found or its type is not supported (in struct " +
         layout<T>().structName + ")");
  }
  return compare(a, b, field) == 0;
}

template <Structure T>
bool FieldAccess<T>::isKey(std::string_view field) const {
  const char* key = layout<T>().key;
  return key != nullptr && field == key;
}

template <Structure T>
std::size_t FieldAccess<T>::keyCount() const {
  return layout<T>().key != nullptr ? 1 : 0;
}

template <Structure T>
const std::vector<std::string>& FieldAccess<T>::fieldNames() const {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const Member& m : layout<T>().members) v.emplace_back(m.name);
    return v;
  }();
  return names;
}

template class FieldAccess<Time>;
template class FieldAccess<FourOctets>;
template class FieldAccess<Message>;
template class FieldAccess<QTLConfiguration>;
template class FieldAccess<MultiSampleParameterDataQTL>;
template class FieldAccess<VrtExtContextData>;
template class FieldAccess<VrtIfContextData>;
template class FieldAccess<MultiSampleParameterDataArray>;

}  // namespace ddsfields
