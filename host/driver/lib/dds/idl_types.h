#pragma once
// The message types exchanged with the instrument nodes over DDS, as value
// types: every named type of the instrument's IDL module (idl_module.def),
// in its declaration order, at global scope. Structures have one public
// member per field, strings own their text ("" by default), bounded
// sequences refuse a length over their bound (idl::BadParam), unions hold a
// discriminator and their active branch (idl_basics.h).
//
// Numeric members start at zero, enumerated ones at their first
// enumerator. Enumerated members may hold numbers outside their
// enumerators: a received value is kept as it came.
//
// Each named type T has idl::Traits<T> (its kind, name and members or
// branches) and the repository identifier "IDL:" + name + ":1.0"; each topic
// type idl::Topic<T> (its key) and a sample sequence type TSeq.
#include <cstdint>
#include <string>

#include "dds/idl_basics.h"

using idl::kNoBranch;

// Declarations ----------------------------------------------------------------

#define OHMLANE_IDL_STRING(T_, N_) using T_ = ::idl::BoundedString<N_>;
#define OHMLANE_IDL_TYPEDEF(T_, B_) using T_ = B_;
#define OHMLANE_IDL_SEQUENCE(T_, E_, N_) using T_ = ::idl::SequenceOf<E_, N_>;

#define OHMLANE_IDL_ENUM(T_, ...)                                                            \
  enum T_ : std::uint32_t { __VA_ARGS__ };                                                   \
  template <>                                                                                \
  struct idl::Traits<T_> {                                                                   \
    static constexpr ::idl::Kind kind = ::idl::Kind::Enumeration;                            \
    static constexpr const char* idl_name = #T_;                                             \
    static constexpr T_ idl_values[] = {__VA_ARGS__};                                        \
    static constexpr auto enumerators = ::idl::splitNames<std::size(idl_values)>(#__VA_ARGS__); \
  };

#define OHMLANE_IDL_DECLARE_MEMBER(type, member) type member{};
#define OHMLANE_IDL_VISIT_MEMBER(type, member) \
  f(::idl::Field{#member, ::idl::declaredName<type>(#type), ::idl::writtenBasic(#type)}, &T::member);
#define OHMLANE_IDL_COUNT_MEMBER(type, member) +1
#define OHMLANE_IDL_STRUCT(T_)                                                    \
  struct T_ {                                                                     \
    OHMLANE_IDL_MEMBERS_##T_(OHMLANE_IDL_DECLARE_MEMBER)                          \
    bool operator==(const T_&) const = default;                                   \
  };                                                                              \
  template <>                                                                     \
  struct idl::Traits<T_> {                                                        \
    using T = T_;                                                                 \
    static constexpr ::idl::Kind kind = ::idl::Kind::Structure;                   \
    static constexpr const char* idl_name = #T_;                                  \
    static constexpr std::size_t memberCount = 0 OHMLANE_IDL_MEMBERS_##T_(OHMLANE_IDL_COUNT_MEMBER); \
    /* f(Field, member pointer) for each member, in order */                      \
    template <class F>                                                            \
    static constexpr void each(F&& f) {                                           \
      OHMLANE_IDL_MEMBERS_##T_(OHMLANE_IDL_VISIT_MEMBER)                          \
    }                                                                             \
  };

#define OHMLANE_IDL_UNPAREN(...) __VA_ARGS__
#define OHMLANE_IDL_BRANCH_STORAGE(type, branch, labels) , type
#define OHMLANE_IDL_BRANCH_LABELS(type, branch, labels) \
  static constexpr std::uint32_t idl_labels_##branch[] = {OHMLANE_IDL_UNPAREN labels};
#define OHMLANE_IDL_BRANCH_INFO(type, branch, labels) \
  ::idl::Branch{#branch, ::idl::declaredName<type>(#type), ::idl::writtenBasic(#type), idl_labels_##branch, \
                std::size(idl_labels_##branch)},
#define OHMLANE_IDL_BRANCH_ACCESSORS(type, branch, labels)                                               \
  static constexpr unsigned idl_index_##branch = ::idl::branchIndex(idl_branches, #branch) + 1;         \
  const type& branch() const { return std::get<idl_index_##branch>(v_); }                               \
  type& branch() { return std::get<idl_index_##branch>(v_); }                                           \
  void branch(type value) { this->template set<idl_index_##branch>(std::move(value)); }
#define OHMLANE_IDL_UNION(T_, D_)                                                                        \
  class T_ : public ::idl::Union<T_, std::variant<std::monostate OHMLANE_IDL_BRANCHES_##T_(OHMLANE_IDL_BRANCH_STORAGE)>> { \
  public:                                                                                                \
    using discriminator_type = D_;                                                                       \
    OHMLANE_IDL_BRANCHES_##T_(OHMLANE_IDL_BRANCH_LABELS)                                                 \
    static constexpr ::idl::Branch idl_branches[] = {OHMLANE_IDL_BRANCHES_##T_(OHMLANE_IDL_BRANCH_INFO)}; \
    static constexpr ::idl::LabelTable idl_table{idl_branches};                                          \
    /* The branch number of a label (0: no label), a branch's first label */                             \
    static constexpr unsigned idl_branch(std::uint32_t label) { return idl_table(label); }              \
    static constexpr std::uint32_t idl_first_label(unsigned b) {                                         \
      return b == 0 ? kNoBranch : idl_branches[b - 1].labels[0];                                         \
    }                                                                                                    \
    OHMLANE_IDL_BRANCHES_##T_(OHMLANE_IDL_BRANCH_ACCESSORS)                                              \
  };                                                                                                     \
  template <>                                                                                            \
  struct idl::Traits<T_> {                                                                               \
    static constexpr ::idl::Kind kind = ::idl::Kind::Union;                                              \
    static constexpr const char* idl_name = #T_;                                                         \
  };

#define OHMLANE_IDL_TOPIC(T_)            \
  using T_##Seq = ::idl::Sequence<T_>;   \
  template <>                            \
  struct idl::Topic<T_> {                \
    static constexpr bool is = true;     \
    static constexpr bool keyed = false; \
  };
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_)                  \
  using T_##Seq = ::idl::Sequence<T_>;                   \
  template <>                                            \
  struct idl::Topic<T_> {                                \
    static constexpr bool is = true;                     \
    static constexpr bool keyed = true;                  \
    static constexpr const char* keyName = #K_;          \
    static constexpr auto key = &T_::K_;                 \
  };

#include "dds/idl_module.def"

#undef OHMLANE_IDL_DECLARE_MEMBER
#undef OHMLANE_IDL_VISIT_MEMBER
#undef OHMLANE_IDL_COUNT_MEMBER
#undef OHMLANE_IDL_BRANCH_STORAGE
#undef OHMLANE_IDL_BRANCH_LABELS
#undef OHMLANE_IDL_BRANCH_INFO
#undef OHMLANE_IDL_BRANCH_ACCESSORS

namespace idl {

// "IDL:" + the type's name + ":1.0".
std::string repositoryId(const char* name);
template <class T>
std::string repositoryId() {
  return repositoryId(Traits<T>::idl_name);
}

// One named type of the module: its name and kind, in declaration order.
struct NamedType {
  const char* name;
  Kind kind;
};
// The 89 named types, then nothing else (the topics' sequence types are
// listed apart).
const std::vector<NamedType>& namedTypes();
const std::vector<const char*>& topicTypes();

}  // namespace idl

// Enumerator names; a number outside the enumerators gives its decimal text.
template <idl::Enumeration E>
std::string enumeratorName(E value) {
  const auto& names = idl::Traits<E>::enumerators;
  const auto n = static_cast<std::uint32_t>(value);
  if (n < names.size()) return std::string(names[n]);
  return std::to_string(n);
}
