/*
 * Finds a structure's member by its text name, either in a serialised sample or in one held in
 * memory. For serialised data, walk() goes through a table of members, built once per type by
 * layout(), and reads or skips each in turn until it meets the name. For samples in memory,
 * memory() and withMember() visit the members through idl::Traits and recurse into a nested Time.
 * The FieldAccess methods are thin layers over these, and failed lookups end in fail(), which
 * throws std::runtime_error.
 */
#include "dds/field_access.h"

#include <stdexcept>

#include "dds/cdr_types.h"

namespace ddsfields {

using ddscdr::detail::In;
namespace wire = ddscdr::detail;

namespace {

// How a member lies on the wire, for the walk over serialised data.
enum class Kind { Number, Boolean, Enumeration, String, Time, Nested, Composite };

// A member read as a value of its own (the others are walked or skipped).
constexpr bool valued(Kind kind) {
  return kind == Kind::Number || kind == Kind::Boolean || kind == Kind::Enumeration || kind == Kind::String;
}

// One row of the run-time table: it keeps what walk() needs once the member's C++ type is no
// longer known.
struct Member {
  const char* name;
  Kind kind;
  std::size_t bound;     // strings
  void (*skip)(In&);     // nested structures, sequences and unions
};

// The order of the tests matters: bool and std::uint32_t are arithmetic too, and Time must be
// caught before the general structure test. Any other arithmetic member, such as a double, counts
// as Nested, so walk() can step over it but never returns its value.
template <class M>
constexpr Kind kindOf() {
  if constexpr (std::is_same_v<M, bool>) {
    return Kind::Boolean;
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return Kind::Number;
  } else if constexpr (std::is_enum_v<M>) {
    return Kind::Enumeration;
  } else if constexpr (idl::Text<M>) {
    return Kind::String;
  } else if constexpr (std::is_same_v<M, Time>) {
    return Kind::Time;
  } else if constexpr (idl::Structure<M> || std::is_arithmetic_v<M>) {
    return Kind::Nested;
  } else {
    return Kind::Composite;  // sequences and unions
  }
}

// Gives each member type a plain function with one signature, so that its address fits in
// Member::skip.
template <class M>
void skipOf(In& in) {
  wire::skip<M>(in);
}

struct Layout {
  const char* structName;
  std::vector<Member> members;
  const char* key;  // nullptr: no key
};

// The structure's members in order, as the module declares them.
template <class T>
const Layout& layout() {
  // Built on first use and then shared; C++ makes the initialisation of a local static run once
  // even when threads race for it.
  static const Layout l = [] {
    Layout out{idl::Traits<T>::idl_name, {}, nullptr};
    idl::Traits<T>::each([&out](idl::Field field, auto member) {
      using M = wire::MemberType<decltype(member)>;
      constexpr Kind kind = kindOf<M>();
      out.members.push_back({field.name, kind, idl::boundOf<M>(), &skipOf<M>});
    });
    if constexpr (idl::KeyedTopicType<T>) out.key = idl::Topic<T>::keyName;
    return out;
  }();
  return l;
}

[[noreturn]] void fail(std::string text) { throw std::runtime_error(text); }

std::string quoted(const char* name) { return std::string("'") + name + "'"; }

// The rest of `field` after "<name>.", or nothing.
bool nested(std::string_view field, std::string_view name, std::string_view& rest) {
  // For the name "time", "time.seconds" leaves "seconds", while "time" is too short and "timeout"
  // has no dot in the right place.
  if (field.size() <= name.size() || field.compare(0, name.size(), name) != 0 || field[name.size()] != '.') return false;
  rest = field.substr(name.size() + 1);
  return true;
}

// Walks a serialised structure to the named field (see FieldAccess).
FieldValue walk(const Layout& l, In& in, std::string_view field) {
  // Serialised members carry no offsets, so everything before the wanted one has to be consumed in
  // order.
  for (const Member& m : l.members) {
    if (m.kind == Kind::Time) {
      std::string_view rest;
      // The inner walk ends the search, so an unknown part after the dot is reported against Time
      // and not the outer structure.
      if (nested(field, m.name, rest)) return walk(layout<Time>(), in, rest);
      try {
        m.skip(in);
      } catch (...) {
        fail("Field " + quoted(m.name) + " could not be skipped");
      }
      continue;
    }
    // A structure, sequence or union never matches by name; asking for one walks to the end and
    // fails as not valid.
    bool wanted = valued(m.kind) && field == m.name;
    switch (m.kind) {
      case Kind::Number:
      case Kind::Enumeration:
      case Kind::Boolean:
        try {
          if (m.kind == Kind::Boolean) {
            bool b = in.boolean();
            if (wanted) return b;
          } else {
            // Read even when not wanted, because reading is what moves the stream on to the next
            // member.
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
            // The length on the wire counts the terminator: with a bound of 8, a length of 9
            // passes and 10 is refused. A bound of 0 means no limit. The exception is caught just
            // below and becomes the error text.
            if (m.bound != 0 && n > m.bound + 1) throw ddscdr::detail::Refused{};
            in.skipOctets(n);
          } catch (...) {
            fail("String " + quoted(m.name) + " contents could not be skipped");
          }
        }
        break;
      case Kind::Nested:
        try {
          m.skip(in);
        } catch (...) {
          fail("Field " + quoted(m.name) + " could not be skipped");
        }
        break;
      case Kind::Composite:
        try {
          m.skip(in);
        } catch (...) {
          fail("Field " + std::string(field) + " could not be skipped");
        }
        break;
      // Time members were dealt with before the switch; the case only completes the list of kinds.
      case Kind::Time:
        break;
    }
  }
  // An empty name matches no member, so the whole structure has been passed over by now.
  if (field.empty()) return std::uint32_t{0};
  fail("Field " + std::string(field) + " not valid for struct " + l.structName);
}

// The value of a member in memory; enumerations by name or by number.
template <class M>
FieldValue valueOf(const M& v, bool names) {
  // value() asks for names, while compare() asks for numbers so that enumerations order by value
  // and not alphabetically.
  if constexpr (std::is_enum_v<M>) {
    if (names) return enumeratorName(v);
    return static_cast<std::uint32_t>(v);
  } else if constexpr (idl::Text<M>) {
    return std::string(v);
  } else {
    return v;
  }
}

// The value of the named field of a sample in memory; false when the name
// is no valued field (a nested Time's are "<member>.<field>").
template <class T>
bool memory(const T& s, std::string_view f, bool names, FieldValue& out) {
  bool found = false;
  idl::Traits<T>::each([&](idl::Field field, auto member) {
    using M = wire::MemberType<decltype(member)>;
    constexpr Kind kind = kindOf<M>();
    // The visit cannot be broken off, so the members after a match are passed over here.
    if (found) return;
    if constexpr (kind == Kind::Time) {
      std::string_view rest;
      if (nested(f, field.name, rest)) found = memory(s.*member, rest, names, out);
    } else if constexpr (valued(kind)) {
      if (f == field.name) {
        out = valueOf(s.*member, names);
        found = true;
      }
    }
  });
  return found;
}

template <class T>
FieldValue memoryOrFail(const T& s, std::string_view f, bool names) {
  FieldValue out;
  if (!memory(s, f, names, out)) {
    // A "time." name that Time does not know is reported by Time.
    const char* where = layout<T>().structName;
    for (const Member& m : layout<T>().members) {
      std::string_view rest;
      if (m.kind == Kind::Time && nested(f, m.name, rest)) {
        // For "time.foo" the message then names field "foo" in struct Time.
        f = rest;
        where = "Time";
        break;
      }
    }
    fail("Field " + std::string(f) + " not found or its type is not supported (in struct " + where + ")");
  }
  return out;
}

// Calls fn with the member of that name (any member; a nested Time's as
// "<member>.<field>"); false when there is none.
template <class T, class F>
bool withMember(T& s, std::string_view f, F&& fn) {
  // Unlike memory(), this also finds sequences, unions and whole structures. The callback is
  // compiled for every member type, so it has to accept all of them.
  bool found = false;
  idl::Traits<T>::each([&](idl::Field field, auto member) {
    using M = wire::MemberType<decltype(member)>;
    if (found) return;
    if (f == field.name) {
      fn(s.*member);
      found = true;
    } else if constexpr (std::is_same_v<M, Time>) {
      std::string_view rest;
      if (nested(f, field.name, rest)) found = withMember(s.*member, rest, fn);
    }
  });
  return found;
}

template <class T>
[[noreturn]] void notFound(std::string_view f) {
  fail("Field " + std::string(f) + " not found or its type is not supported (in struct " + layout<T>().structName + ")");
}

constexpr std::string_view kTimePrefix = "time.";

}  // namespace

template <Structure T>
void* FieldAccess<T>::address(T& sample, std::string_view field) const {
  void* at = nullptr;
  // The pointer leads into the caller's sample and carries no type; it is usable only as long as
  // that sample lives, and the caller must know the member's type.
  if (!withMember(sample, field, [&at](auto& member) { at = &member; })) notFound<T>(field);
  return at;
}

template <Structure T>
void FieldAccess<T>::assign(T& target, std::string_view field, const T& source, std::string_view sourceField) const {
  T& from = const_cast<T&>(source);  // only read
  // The outer lookup fixes the target's type and the inner one the source's, so every pair of
  // member types is compiled and only equal types get the assignment. Strings with different
  // bounds are different types and are refused. An unknown target is reported before the source
  // name is looked at.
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
  // Both values come from the same field and so hold the same variant alternative; the comparison
  // is then by content, with texts in character order.
  FieldValue x = memoryOrFail(a, field, false);
  FieldValue y = memoryOrFail(b, field, false);
  return x < y ? -1 : (y < x ? 1 : 0);
}

template <Structure T>
bool FieldAccess<T>::equal(const T& a, const T& b, std::string_view field) const {
  // Nested time fields of the sample records take part in ordering only.
  if (std::is_same_v<T, MultiSampleParameterDataQTL> && field.substr(0, kTimePrefix.size()) == kTimePrefix) {
    // Throws instead of returning false, although compare() accepts the same name.
    notFound<T>(field);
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
    // Lists top-level names only: a Time member appears under its own name, without its dotted
    // fields.
    for (const Member& m : layout<T>().members) v.emplace_back(m.name);
    return v;
  }();
  return names;
}

// The method bodies are visible only here, so each type the Structure concept admits needs its own
// instantiation, or code that uses it will not link.
template class FieldAccess<Time>;
template class FieldAccess<FourOctets>;
template class FieldAccess<Message>;
template class FieldAccess<QTLConfiguration>;
template class FieldAccess<MultiSampleParameterDataQTL>;
template class FieldAccess<VrtExtContextData>;
template class FieldAccess<VrtIfContextData>;
template class FieldAccess<MultiSampleParameterDataArray>;

}  // namespace ddsfields
