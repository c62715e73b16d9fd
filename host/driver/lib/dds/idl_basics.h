#pragma once
// The building blocks of the message module's value types (idl_types.h):
// the IDL basic types, strings and sequences that know their bounds, the
// common part of the unions, and the reflection every named type carries
// (idl::Traits) for the serialisers, field access and type descriptions.
//
// The value types follow the classic C++ mapping of IDL where users see it:
// a bounded sequence holds at most its bound from the start (maximum() is
// the bound) and refuses a length above it with BadParam, the mapping's
// bad-parameter error, before any memory is taken; an unbounded sequence
// grows. A bounded string knows its bound and is checked where it is
// written (the mapping's strings carry no bound of their own). A union holds
// its discriminator and at most one branch.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace idl {

// The mapping's bad-parameter error: a length over a bound, a
// discriminator of another branch.
struct BadParam : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Basic types, by their IDL names.
using Boolean = bool;
using Octet = std::uint8_t;
using Short = std::int16_t;
using UShort = std::uint16_t;
using Long = std::int32_t;
using ULong = std::uint32_t;
using LongLong = std::int64_t;
using ULongLong = std::uint64_t;
using Float = float;
using Double = double;
using String = std::string;  // unbounded

// The discriminator of a union that holds no branch (no enumerator).
inline constexpr std::uint32_t kNoBranch = 0xFFFFFFFFu;

// string<N>: a text of at most N characters (the terminator not counted).
template <std::size_t N>
class BoundedString : public std::string {
public:
  static constexpr std::size_t bound = N;

  BoundedString() = default;
  BoundedString(const std::string& text) : std::string(text) {}
  BoundedString(std::string&& text) noexcept : std::string(std::move(text)) {}
  BoundedString(const char* text) : std::string(text) {}
  using std::string::string;
  using std::string::operator=;
};

// Booleans in sequences are held one octet each.
template <class E>
using Storage = std::conditional_t<std::is_same_v<E, bool>, std::uint8_t, E>;

// sequence<E>: a counted list that grows when its length is raised.
template <class E>
class Sequence : public std::vector<Storage<E>> {
  using Base = std::vector<Storage<E>>;

public:
  using element_type = E;
  static constexpr std::size_t bound = 0;

  Sequence() = default;
  Sequence(const Base& v) : Base(v) {}
  Sequence(Base&& v) noexcept : Base(std::move(v)) {}
  using Base::Base;
  // From a vector of another element type the elements convert from.
  template <class U>
    requires(!std::is_same_v<U, Storage<E>> && std::is_constructible_v<Storage<E>, U &&>)
  Sequence(std::vector<U>&& v) {
    this->reserve(v.size());
    for (auto& x : v) this->emplace_back(std::move(x));
  }
  template <class U>
    requires(!std::is_same_v<U, Storage<E>> && std::is_constructible_v<Storage<E>, const U&>)
  Sequence(const std::vector<U>& v) : Base(v.begin(), v.end()) {}

  std::size_t length() const noexcept { return this->size(); }
  void length(std::size_t n) { this->resize(n); }
  std::size_t maximum() const noexcept { return this->capacity(); }
};

[[noreturn]] void overBound(std::size_t length, std::size_t bound);

// sequence<E, N>: a counted list of at most N elements. Every operation
// that raises the length checks it against N before anything is allocated.
template <class E, std::size_t N>
class BoundedSequence : private std::vector<Storage<E>> {
  using Base = std::vector<Storage<E>>;

public:
  using element_type = E;
  static constexpr std::size_t bound = N;
  using typename Base::const_iterator;
  using typename Base::const_reference;
  using typename Base::iterator;
  using typename Base::reference;
  using typename Base::size_type;
  using typename Base::value_type;

  BoundedSequence() = default;
  explicit BoundedSequence(size_type n) : Base((check(n), n)) {}
  BoundedSequence(size_type n, const value_type& v) : Base((check(n), n), v) {}
  BoundedSequence(std::initializer_list<value_type> l) : Base((check(l.size()), l)) {}
  BoundedSequence(const Base& v) : Base((check(v.size()), v)) {}
  BoundedSequence(Base&& v) : Base((check(v.size()), std::move(v))) {}
  // From a vector of another element type the elements convert from.
  template <class U>
    requires(!std::is_same_v<U, Storage<E>> && std::is_constructible_v<Storage<E>, const U&>)
  BoundedSequence(const std::vector<U>& v) : Base((check(v.size()), v.begin()), v.end()) {}

  using Base::at;
  using Base::back;
  using Base::begin;
  using Base::capacity;
  using Base::cbegin;
  using Base::cend;
  using Base::clear;
  using Base::data;
  using Base::empty;
  using Base::end;
  using Base::erase;
  using Base::front;
  using Base::operator[];
  using Base::pop_back;
  using Base::size;

  void resize(size_type n) {
    check(n);
    Base::resize(n);
  }
  void resize(size_type n, const value_type& v) {
    check(n);
    Base::resize(n, v);
  }
  void reserve(size_type n) { Base::reserve(n < N ? n : N); }
  void push_back(const value_type& v) {
    check(size() + 1);
    Base::push_back(v);
  }
  void push_back(value_type&& v) {
    check(size() + 1);
    Base::push_back(std::move(v));
  }
  template <class... A>
  reference emplace_back(A&&... args) {
    check(size() + 1);
    return Base::emplace_back(std::forward<A>(args)...);
  }
  void assign(size_type n, const value_type& v) {
    check(n);
    Base::assign(n, v);
  }
  void assign(std::initializer_list<value_type> l) {
    check(l.size());
    Base::assign(l);
  }
  template <std::forward_iterator It>
  void assign(It first, It last) {
    check(static_cast<size_type>(std::distance(first, last)));
    Base::assign(first, last);
  }
  iterator insert(const_iterator pos, const value_type& v) {
    check(size() + 1);
    return Base::insert(pos, v);
  }

  // The mapping's names: length, raising it checked; maximum, the bound.
  std::size_t length() const noexcept { return size(); }
  void length(std::size_t n) { resize(n); }
  static constexpr std::size_t maximum() noexcept { return N; }

  const Base& elements() const noexcept { return *this; }
  friend bool operator==(const BoundedSequence& a, const BoundedSequence& b) { return a.elements() == b.elements(); }

private:
  static void check(size_type n) {
    if (n > N) overBound(n, N);
  }
};

// sequence<E, N>, or sequence<E> for N 0.
template <class E, std::size_t N>
using SequenceOf = std::conditional_t<N == 0, Sequence<E>, BoundedSequence<E, (N == 0 ? 1 : N)>>;

// Reflection ----------------------------------------------------------------

enum class Kind { Basic, Alias, Enumeration, Structure, Union };

// What the table says of every named type; specialised by idl_types.h.
template <class T>
struct Traits {
  static constexpr Kind kind = Kind::Basic;
};

// A member of a structure: its name and the IDL name of its declared type
// ("TypedLogicalNodeID", "unsigned long"); basic when that is a basic type.
struct Field {
  const char* name;
  const char* type;
  bool basic;
};

// A branch of a union: name, declared type (as a member's) and its labels
// in order.
struct Branch {
  const char* name;
  const char* type;
  bool basic;
  const std::uint32_t* labels;
  std::size_t labelCount;
};

template <class T>
concept Structure = Traits<T>::kind == Kind::Structure;
template <class T>
concept UnionType = Traits<T>::kind == Kind::Union;
template <class T>
concept Enumeration = std::is_enum_v<T> && Traits<T>::kind == Kind::Enumeration;

template <class T>
struct IsBoundedString : std::false_type {};
template <std::size_t N>
struct IsBoundedString<BoundedString<N>> : std::true_type {};
template <class T>
concept Text = std::is_same_v<T, std::string> || IsBoundedString<T>::value;

template <class T>
struct IsSequence : std::false_type {};
template <class E>
struct IsSequence<Sequence<E>> : std::true_type {};
template <class E, std::size_t N>
struct IsSequence<BoundedSequence<E, N>> : std::true_type {};
template <class T>
concept SequenceType = IsSequence<T>::value;

// The bound of a string or sequence type (0: unbounded).
template <class T>
constexpr std::size_t boundOf() {
  if constexpr (IsBoundedString<T>::value || SequenceType<T>) {
    return T::bound;
  } else {
    return 0;
  }
}

// The names of a basic type: its IDL name ("unsigned long", "string") and
// the one Fast DDS's type descriptions give it ("uint32_t"; none for the
// string, which has no name of its own there); null for other types.
struct BasicNames {
  const char* idl;
  const char* fastdds;
};
template <class T>
constexpr BasicNames basicNames() {
  if constexpr (std::is_same_v<T, bool>) return {"boolean", "bool"};
  else if constexpr (std::is_same_v<T, Octet>) return {"octet", "octet"};
  else if constexpr (std::is_same_v<T, Short>) return {"short", "int16_t"};
  else if constexpr (std::is_same_v<T, UShort>) return {"unsigned short", "uint16_t"};
  else if constexpr (std::is_same_v<T, Long>) return {"long", "int32_t"};
  else if constexpr (std::is_same_v<T, ULong>) return {"unsigned long", "uint32_t"};
  else if constexpr (std::is_same_v<T, LongLong>) return {"long long", "int64_t"};
  else if constexpr (std::is_same_v<T, ULongLong>) return {"unsigned long long", "uint64_t"};
  else if constexpr (std::is_same_v<T, Float>) return {"float", "float"};
  else if constexpr (std::is_same_v<T, Double>) return {"double", "double"};
  else if constexpr (std::is_same_v<T, String>) return {"string", nullptr};
  else return {nullptr, nullptr};
}
template <class T>
constexpr const char* basicName() {
  return basicNames<T>().idl;
}

// The IDL name of a member's or branch's declared type as the module writes
// it: a named type by its name, a basic one ("idl::ULong") by its IDL name.
constexpr bool writtenBasic(const char* written) { return std::string_view(written).substr(0, 5) == "idl::"; }
template <class T>
constexpr const char* declaredName(const char* written) {
  return writtenBasic(written) ? basicName<T>() : written;
}

// A topic type and its key member; specialised by idl_types.h.
template <class T>
struct Topic {
  static constexpr bool is = false;
};
template <class T>
concept TopicType = Topic<T>::is;
// A topic type with a key member.
template <class T>
concept KeyedTopicType = TopicType<T> && Topic<T>::keyed;

// The enumerator names of "A, B, C" (a stringized enumerator list).
template <std::size_t Count>
constexpr std::array<std::string_view, Count> splitNames(std::string_view list) {
  std::array<std::string_view, Count> names{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < Count; ++i) {
    while (at < list.size() && (list[at] == ' ' || list[at] == ',')) ++at;
    std::size_t end = at;
    while (end < list.size() && list[end] != ',' && list[end] != ' ') ++end;
    names[i] = list.substr(at, end - at);
    at = end;
  }
  return names;
}

// Label -> branch number (index into the branches + 1; 0: no label).
struct LabelTable {
  static constexpr std::size_t kSize = 64;
  std::array<std::uint8_t, kSize> branch{};

  template <std::size_t B>
  constexpr explicit LabelTable(const Branch (&branches)[B]) {
    for (std::size_t b = 0; b < B; ++b) {
      for (std::size_t l = 0; l < branches[b].labelCount; ++l) {
        if (branches[b].labels[l] >= kSize) throw "label out of the table";
        branch[branches[b].labels[l]] = static_cast<std::uint8_t>(b + 1);
      }
    }
  }
  constexpr unsigned operator()(std::uint32_t label) const {
    return label < kSize ? branch[label] : 0;
  }
};

template <std::size_t B>
constexpr std::size_t branchIndex(const Branch (&branches)[B], std::string_view name) {
  for (std::size_t b = 0; b < B; ++b) {
    if (name == branches[b].name) return b;
  }
  throw "no such branch";
}

// The common part of the unions: the discriminator and the storage of the
// active branch, a variant whose index is the branch number (0: none).
// Derived names its branches (idl_branch, idl_first_label).
template <class Derived, class Storage>
class Union {
public:
  std::uint32_t _d() const noexcept { return d_; }
  // To another label of the active branch: the branch stays. To a value
  // that is no label: the union holds no branch. A label of another branch
  // is refused.
  void _d(std::uint32_t label) {
    const unsigned b = Derived::idl_branch(label);
    if (b == 0) {
      v_.template emplace<0>();
    } else if (b != v_.index()) {
      throw BadParam("discriminator selects another branch");
    }
    d_ = label;
  }
  unsigned branch() const noexcept { return static_cast<unsigned>(v_.index()); }
  bool operator==(const Union&) const = default;

  Storage v_;
  std::uint32_t d_ = kNoBranch;

protected:
  // A modifier: the previous branch is released, the value stored and the
  // discriminator set to the branch's first label.
  template <unsigned B, class T>
  void set(T&& value) {
    v_.template emplace<B>(std::forward<T>(value));
    d_ = Derived::idl_first_label(B);
  }
};

}  // namespace idl
