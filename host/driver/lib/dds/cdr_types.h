#pragma once
// The four routines of every type of the message module, as the
// serialisers, the field access and the type support share them: size
// pass, write, read and skip, and the key-only form of the keyed topic
// types. They are made for each type from its row of the module
// (idl_types.h): basic types by their width, enumerations as unsigned
// 32-bit values, strings and sequences with their bounds, structures member
// by member, unions as discriminator and active branch. Sequences of
// numbers (and of Time) go to and from the stream as one block.
//
// They throw on failure (see cdr_stream.h); only cdr.h's wrappers are for
// outside use.
#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "dds/cdr_stream.h"
#include "dds/idl_types.h"

namespace ddscdr::detail {

template <class M>
struct MemberOf;
template <class C, class X>
struct MemberOf<X C::*> {
  using type = X;
};
template <class M>
using MemberType = typename MemberOf<std::remove_cv_t<M>>::type;

// Element types moved as one block after the count.
template <class E>
inline constexpr bool kBlock = std::is_arithmetic_v<E> && !std::is_same_v<E, bool>;
static_assert(sizeof(Time) == 8 && std::is_standard_layout_v<Time>);

template <class T>
void write(Cdr& cdr, const T& value);
template <class T>
void read(In& in, T& value);
template <class T>
void skip(In& in);

// The fewest octets a value can take on the wire (alignment aside): what a
// received count is checked against before anything is allocated.
template <class T>
constexpr std::size_t minWire() {
  if constexpr (std::is_same_v<T, bool>) {
    return 1;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return sizeof(T);
  } else if constexpr (idl::Structure<T>) {
    std::size_t n = 0;
    idl::Traits<T>::each([&n](idl::Field, auto member) { n += minWire<MemberType<decltype(member)>>(); });
    return n;
  } else {
    return 4;  // an enumeration; a length or count alone; a discriminator alone
  }
}

template <class T>
std::size_t size(const T& value, std::size_t pos) {
  if constexpr (std::is_same_v<T, bool>) {
    return pos + 1;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return aligned(pos, sizeof(T)) + sizeof(T);
  } else if constexpr (std::is_enum_v<T>) {
    return sizeU32(pos);
  } else if constexpr (idl::Text<T>) {
    return sizeString(value, pos);
  } else if constexpr (idl::SequenceType<T>) {
    using E = typename T::value_type;
    if constexpr (kBlock<E>) {
      return sizeBlock(value, pos);
    } else if constexpr (std::is_same_v<E, Time>) {
      pos = sizeU32(pos);
      return value.empty() ? pos : aligned(pos, 4) + 8 * value.size();
    } else {
      pos = sizeU32(pos);
      for (const auto& e : value) pos = size(e, pos);
      return pos;
    }
  } else if constexpr (idl::Structure<T>) {
    idl::Traits<T>::each([&](idl::Field, auto member) { pos = size(value.*member, pos); });
    return pos;
  } else {
    static_assert(idl::UnionType<T>);
    pos = sizeU32(pos);
    return std::visit(
        [pos](const auto& x) -> std::size_t {
          if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::monostate>) {
            return pos;  // no branch: the discriminator alone
          } else {
            return size(x, pos);
          }
        },
        value.v_);
  }
}

template <class T>
void write(Cdr& cdr, const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    cdr.serialize(static_cast<std::uint8_t>(value ? 1 : 0));
  } else if constexpr (std::is_arithmetic_v<T>) {
    cdr.serialize(value);
  } else if constexpr (std::is_enum_v<T>) {
    cdr.serialize(static_cast<std::uint32_t>(value));
  } else if constexpr (idl::Text<T>) {
    putString(cdr, value, idl::boundOf<T>());
  } else if constexpr (idl::SequenceType<T>) {
    using E = typename T::value_type;
    if constexpr (kBlock<E>) {
      putBlock(cdr, value, T::bound);
    } else {
      putCount(cdr, value.size(), T::bound);
      if constexpr (std::is_same_v<E, Time>) {
        if (!value.empty()) cdr.serializeArray(&value.front().seconds, 2 * value.size());
      } else {
        for (const auto& e : value) write(cdr, e);
      }
    }
  } else if constexpr (idl::Structure<T>) {
    idl::Traits<T>::each([&](idl::Field, auto member) { write(cdr, value.*member); });
  } else {
    static_assert(idl::UnionType<T>);
    cdr.serialize(value._d());
    std::visit(
        [&cdr](const auto& x) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, std::monostate>) write(cdr, x);
        },
        value.v_);
  }
}

// Unions read a branch in place when it is already the active one, so a
// sample read again and again keeps its buffers.
template <class U, std::size_t I>
void readBranch(In& in, U& value) {
  if (value.v_.index() != I) value.v_.template emplace<I>();
  if constexpr (I != 0) read(in, std::get<I>(value.v_));
}
template <class U, std::size_t I>
void skipBranch(In& in) {
  if constexpr (I != 0) skip<std::variant_alternative_t<I, decltype(U::v_)>>(in);
}
template <class U, std::size_t... I>
constexpr auto readers(std::index_sequence<I...>) {
  return std::array<void (*)(In&, U&), sizeof...(I)>{&readBranch<U, I>...};
}
template <class U, std::size_t... I>
constexpr auto skippers(std::index_sequence<I...>) {
  return std::array<void (*)(In&), sizeof...(I)>{&skipBranch<U, I>...};
}
template <class U>
inline constexpr auto kReaders = readers<U>(std::make_index_sequence<std::variant_size_v<decltype(U::v_)>>{});
template <class U>
inline constexpr auto kSkippers = skippers<U>(std::make_index_sequence<std::variant_size_v<decltype(U::v_)>>{});

template <class T>
void read(In& in, T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    value = in.boolean();
  } else if constexpr (std::is_arithmetic_v<T>) {
    in.cdr.deserialize(value);
  } else if constexpr (std::is_enum_v<T>) {
    value = static_cast<T>(in.u32());  // kept as read, enumerator or not
  } else if constexpr (idl::Text<T>) {
    in.string(value, idl::boundOf<T>());
  } else if constexpr (idl::SequenceType<T>) {
    using E = typename T::value_type;
    if constexpr (kBlock<E>) {
      in.block(value, T::bound);
    } else {
      value.resize(in.count(T::bound, minWire<E>()));
      if constexpr (std::is_same_v<E, Time>) {
        if (!value.empty()) in.cdr.deserializeArray(&value.front().seconds, 2 * value.size());
      } else {
        for (auto& e : value) read(in, e);
      }
    }
  } else if constexpr (idl::Structure<T>) {
    idl::Traits<T>::each([&](idl::Field, auto member) { read(in, value.*member); });
  } else {
    static_assert(idl::UnionType<T>);
    const std::uint32_t d = in.u32();
    kReaders<T>[T::idl_branch(d)](in, value);
    value.d_ = d;  // the label that came, even another one of the branch
  }
}

template <class T>
void skip(In& in) {
  if constexpr (std::is_same_v<T, bool>) {
    in.boolean();
  } else if constexpr (std::is_arithmetic_v<T>) {
    T v;
    in.cdr.deserialize(v);
  } else if constexpr (std::is_enum_v<T>) {
    in.u32();
  } else if constexpr (idl::Text<T>) {
    in.skipString(idl::boundOf<T>());
  } else if constexpr (idl::SequenceType<T>) {
    using E = typename T::value_type;
    if constexpr (kBlock<E>) {
      in.skipBlock<E>(T::bound);
    } else if constexpr (std::is_same_v<E, Time>) {
      const std::uint32_t n = in.count(T::bound, 8);
      if (n != 0) {
        in.u32();  // aligns to 4
        if (!in.cdr.jump(8 * static_cast<std::size_t>(n) - 4)) throw Refused{};
      }
    } else {
      for (std::uint32_t n = in.count(T::bound, minWire<E>()); n > 0; --n) skip<E>(in);
    }
  } else if constexpr (idl::Structure<T>) {
    idl::Traits<T>::each([&](idl::Field, auto member) { skip<MemberType<decltype(member)>>(in); });
  } else {
    static_assert(idl::UnionType<T>);
    kSkippers<T>[T::idl_branch(in.u32())](in);
  }
}

// The key member alone (no header), of a keyed topic type.
template <idl::KeyedTopicType T>
using KeyType = MemberType<decltype(idl::Topic<T>::key)>;

template <idl::KeyedTopicType T>
std::size_t keySize(const T& value) {
  return size(value.*idl::Topic<T>::key, 0);
}
template <idl::KeyedTopicType T>
void writeKey(Cdr& cdr, const T& value) {
  write(cdr, value.*idl::Topic<T>::key);
}
template <idl::KeyedTopicType T>
void readKey(In& in, T& value) {
  read(in, value.*idl::Topic<T>::key);
}
// The largest key-only size of the type (decides between a plain key hash
// and its MD5 digest).
template <idl::KeyedTopicType T>
constexpr std::size_t maxKeySize() {
  using K = KeyType<T>;
  if constexpr (idl::Text<K>) {
    return 4 + idl::boundOf<K>() + 1;
  } else {
    static_assert(std::is_arithmetic_v<K> || std::is_enum_v<K>);
    return minWire<K>();
  }
}

}  // namespace ddscdr::detail
