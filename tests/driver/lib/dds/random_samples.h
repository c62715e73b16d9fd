#pragma once
// Random values of any type of the message module, made from the type's
// own reflection: every member set, sequences of a few elements, texts of
// a few letters within their bounds, unions with a branch of theirs under
// one of its labels (or, where allowed, with no branch or a discriminator
// that is no label). Booleans in sequences are 0 or 1, enumerations within
// their enumerators (or, where allowed, past them).
#include <random>
#include <type_traits>

#include "dds/cdr_types.h"
#include "dds/idl_types.h"

namespace random_samples {

struct Options {
  bool oddUnions = false;       // unions without a branch, discriminators of no label
  bool oddEnumerations = false;  // numbers past the enumerators
  bool firstLabels = false;      // every union under its branch's first label
};

template <class T>
void fill(T& value, std::mt19937& rng, const Options& o);

template <class U, std::size_t... I>
void fillBranch(U& value, std::size_t branch, std::mt19937& rng, const Options& o, std::index_sequence<I...>) {
  ((I + 1 == branch ? (fill(value.v_.template emplace<I + 1>(), rng, o), 0) : 0), ...);
}

template <class T>
void fill(T& value, std::mt19937& rng, const Options& o) {
  if constexpr (std::is_same_v<T, bool>) {
    value = rng() % 2 == 0;
  } else if constexpr (std::is_floating_point_v<T>) {
    value = static_cast<T>(static_cast<int>(rng() % 2001) - 1000) / 8;
  } else if constexpr (std::is_arithmetic_v<T>) {
    value = static_cast<T>(rng());
  } else if constexpr (std::is_enum_v<T>) {
    const auto count = static_cast<std::uint32_t>(std::size(idl::Traits<T>::idl_values));
    value = static_cast<T>(o.oddEnumerations && rng() % 8 == 0 ? count + rng() % 100 : rng() % count);
  } else if constexpr (idl::Text<T>) {
    const std::size_t bound = idl::boundOf<T>();
    std::size_t n = rng() % 24;
    if (bound != 0 && n > bound) n = bound;
    value.assign(n, 'a');
    for (char& c : value) c = static_cast<char>('a' + rng() % 26);
  } else if constexpr (idl::SequenceType<T>) {
    std::size_t n = rng() % 4;
    if (T::bound != 0 && n > T::bound) n = T::bound;
    value.resize(n);
    for (auto& e : value) {
      if constexpr (std::is_same_v<typename T::element_type, bool>) {
        e = static_cast<std::uint8_t>(rng() % 2);
      } else {
        fill(e, rng, o);
      }
    }
  } else if constexpr (idl::Structure<T>) {
    idl::Traits<T>::each([&](idl::Field, auto member) { fill(value.*member, rng, o); });
  } else {
    static_assert(idl::UnionType<T>);
    constexpr std::size_t branches = std::size(T::idl_branches);
    if (o.oddUnions && rng() % 6 == 0) {
      value.v_.template emplace<0>();
      value.d_ = rng() % 2 == 0 ? kNoBranch : 64 + rng() % 1000;  // no label
      return;
    }
    const std::size_t b = 1 + rng() % branches;
    fillBranch(value, b, rng, o, std::make_index_sequence<branches>{});
    const idl::Branch& info = T::idl_branches[b - 1];
    value.d_ = info.labels[o.firstLabels ? 0 : rng() % info.labelCount];
  }
}

template <class T>
T make(std::mt19937& rng, const Options& o = {}) {
  T value{};
  fill(value, rng, o);
  return value;
}

}  // namespace random_samples
