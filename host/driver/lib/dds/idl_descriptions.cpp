#include "dds/idl_descriptions.h"

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/NotEnoughMemoryException.h>
#include <fastrtps/types/AnnotationParameterValue.h>
#include <fastrtps/types/TypeIdentifier.h>
#include <fastrtps/types/TypeObject.h>
#include <fastrtps/types/TypeObjectFactory.h>
#include <fastrtps/utils/md5.h>

#include <deque>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "dds/cdr_types.h"

namespace idl {

namespace {

namespace xt = eprosima::fastrtps::types;
using ddscdr::detail::MemberType;
using xt::TypeIdentifier;
using xt::TypeObject;

// The equivalence hash of a type object: its little-endian CDR form's MD5,
// the first 14 octets. `buffer` is reused; it grows when an object needs
// more.
TypeIdentifier identify(const TypeObject& object, xt::octet kind, std::vector<char>& buffer) {
  std::size_t length = 0;
  auto serialize = [&] {
    eprosima::fastcdr::FastBuffer fast(buffer.data(), buffer.size());
    eprosima::fastcdr::Cdr cdr(fast, eprosima::fastcdr::Cdr::LITTLE_ENDIANNESS, eprosima::fastcdr::Cdr::DDS_CDR);
    object.serialize(cdr);
    length = cdr.getSerializedDataLength();
  };
  try {
    serialize();
  } catch (const eprosima::fastcdr::exception::NotEnoughMemoryException&) {
    buffer.resize(TypeObject::getCdrSerializedSize(object) + 4);
    serialize();
  }
  MD5 md5;
  md5.update(buffer.data(), static_cast<unsigned>(length));
  md5.finalize();
  TypeIdentifier id;
  id._d(kind);
  for (int i = 0; i < 14; ++i) id.equivalence_hash()[i] = md5.digest[i];
  return id;
}

xt::NameHash nameHash(const char* name) {
  MD5 md5(name);
  xt::NameHash hash;
  for (int i = 0; i < 4; ++i) hash[i] = md5.digest[i];
  return hash;
}

// A type as members, elements and aliases refer to it: its two
// identifiers (the same one for basic types, strings and sequences of
// those) and, for a named or basic type, its name in the factory.
struct Ref {
  std::string name;
  const TypeIdentifier* complete;
  const TypeIdentifier* minimal;
};

// Builds the type objects of the module in order and hands them to the
// factory. Anonymous strings and sequences need no object of their own:
// their identifiers say all there is (XTypes' plain identifiers).
class Builder {
public:
  explicit Builder(std::vector<Description>& out) : factory_(xt::TypeObjectFactory::get_instance()), out_(out) {
    complete_._d(xt::EK_COMPLETE);
    minimal_._d(xt::EK_MINIMAL);
  }

  Ref named(const std::string& name) const {
    const TypeIdentifier* complete = factory_->get_type_identifier_trying_complete(name);
    const TypeIdentifier* minimal = factory_->get_type_identifier(name, false);
    if (complete == nullptr || minimal == nullptr) throw std::logic_error("no description of " + name);
    return {name, complete, minimal};
  }
  template <class T>
  Ref basic() {
    if constexpr (std::is_same_v<T, String>) {
      return string(0);
    } else {
      // Fast DDS's names of the basic types (the spelling of its TKNAME_
      // strings, which are made at load and not to be read from another
      // library's load).
      constexpr const char* name = basicNames<T>().fastdds;
      if (name == nullptr) throw std::logic_error("a basic type of the module without a description");
      return named(name);
    }
  }
  // A member's, element's or alias's type: a basic one by its C++ type, a
  // named one by its name.
  template <class T>
  Ref ref(bool isBasic, const char* name) {
    if (isBasic) return basic<T>();
    return named(name);
  }
  // string<bound>, or string for 0.
  Ref string(std::size_t bound) {
    TypeIdentifier& id = anonymous_.emplace_back();
    const auto b = static_cast<std::uint32_t>(bound);
    if (b < 256) {
      id._d(xt::TI_STRING8_SMALL);
      id.string_sdefn().bound(static_cast<xt::SBound>(b));
    } else {
      id._d(xt::TI_STRING8_LARGE);
      id.string_ldefn().bound(b);
    }
    return {"", &id, &id};
  }
  // sequence<element, bound>, or sequence<element> for 0, as Fast DDS
  // itself identifies one.
  Ref sequence(const Ref& element, std::size_t bound) {
    TypeIdentifier& complete = anonymous_.emplace_back();
    plainSequence(complete, *element.complete, bound);
    if (element.minimal == element.complete) return {"", &complete, &complete};
    TypeIdentifier& minimal = anonymous_.emplace_back();
    plainSequence(minimal, *element.minimal, bound);
    return {"", &complete, &minimal};
  }

  bool known(const char* name, Kind kind) const {
    if (factory_->get_type_identifier_trying_complete(name) == nullptr) return false;
    out_.push_back({name, kind, false});
    return true;
  }

  void alias(const char* name, const Ref& target) {
    if (known(name, Kind::Alias)) return;
    complete_.complete()._d(xt::TK_ALIAS);
    auto& c = complete_.complete().alias_type() = xt::CompleteAliasType();
    c.header().detail().type_name(name);
    c.body().common().related_type(*target.complete);
    minimal_.minimal()._d(xt::TK_ALIAS);
    auto& m = minimal_.minimal().alias_type() = xt::MinimalAliasType();
    m.body().common().related_type(*target.minimal);
    add(name, Kind::Alias);
  }

  template <class E>
  void enumeration() {
    const char* name = Traits<E>::idl_name;
    if (known(name, Kind::Enumeration)) return;
    complete_.complete()._d(xt::TK_ENUM);
    auto& c = complete_.complete().enumerated_type() = xt::CompleteEnumeratedType();
    c.header().common().bit_bound(32);
    c.header().detail().type_name(name);
    minimal_.minimal()._d(xt::TK_ENUM);
    auto& m = minimal_.minimal().enumerated_type() = xt::MinimalEnumeratedType();
    m.header().common().bit_bound(32);
    std::int32_t value = 0;
    for (std::string_view enumerator : Traits<E>::enumerators) {
      const std::string text(enumerator);
      c.literal_seq().emplace_back();
      c.literal_seq().back().common().value(value);
      c.literal_seq().back().detail().name(text);
      m.literal_seq().emplace_back();
      m.literal_seq().back().common().value(value);
      m.literal_seq().back().detail().name_hash(nameHash(text.c_str()));
      ++value;
    }
    add(name, Kind::Enumeration);
  }

  template <class S>
  void structure() {
    const char* name = Traits<S>::idl_name;
    if (known(name, Kind::Structure)) return;
    complete_.complete()._d(xt::TK_STRUCTURE);
    auto& c = complete_.complete().struct_type() = xt::CompleteStructType();
    c.header().detail().type_name(name);
    minimal_.minimal()._d(xt::TK_STRUCTURE);
    auto& m = minimal_.minimal().struct_type() = xt::MinimalStructType();
    xt::MemberId id = 0;
    Traits<S>::each([&](Field field, auto member) {
      const Ref type = ref<MemberType<decltype(member)>>(field.basic, field.type);
      bool key = false;
      if constexpr (KeyedTopicType<S>) key = std::string_view(field.name) == Topic<S>::keyName;
      auto& cm = c.member_seq().emplace_back();
      cm.common().member_id(id);
      cm.common().member_flags().IS_KEY(key);
      cm.common().member_type_id(*type.complete);
      cm.detail().name(field.name);
      if (key) cm.detail().ann_custom().push_back(keyAnnotation());
      auto& mm = m.member_seq().emplace_back();
      mm.common().member_id(id);
      mm.common().member_flags().IS_KEY(key);
      mm.common().member_type_id(*type.minimal);
      mm.detail().name_hash(nameHash(field.name));
      ++id;
    });
    add(name, Kind::Structure);
  }

  template <class U>
  void union_() {
    const char* name = Traits<U>::idl_name;
    if (known(name, Kind::Union)) return;
    using D = typename U::discriminator_type;
    const Ref discriminator = named(Traits<D>::idl_name);
    complete_.complete()._d(xt::TK_UNION);
    auto& c = complete_.complete().union_type() = xt::CompleteUnionType();
    c.header().detail().type_name(name);
    c.discriminator().common().type_id(*discriminator.complete);
    minimal_.minimal()._d(xt::TK_UNION);
    auto& m = minimal_.minimal().union_type() = xt::MinimalUnionType();
    m.discriminator().common().type_id(*discriminator.minimal);
    const auto first = static_cast<xt::MemberId>(std::size(Traits<D>::idl_values));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (branch<std::variant_alternative_t<I + 1, decltype(U::v_)>>(U::idl_branches[I], first + I, c, m), ...);
    }(std::make_index_sequence<std::size(U::idl_branches)>{});
    add(name, Kind::Union);
  }

private:
  static void plainSequence(TypeIdentifier& id, const TypeIdentifier& element, std::size_t bound) {
    const auto b = static_cast<std::uint32_t>(bound);
    // Fast DDS's own equivalence kind: an object's minimal kind, else the
    // element's own.
    const xt::octet equivalence = element._d() == xt::EK_COMPLETE || element._d() == xt::EK_MINIMAL ? xt::EK_MINIMAL
                                                                                                   : element._d();
    if (b < 256) {
      id._d(xt::TI_PLAIN_SEQUENCE_SMALL);
      id.seq_sdefn().bound(static_cast<xt::SBound>(b));
      id.seq_sdefn().element_identifier(&element);
      id.seq_sdefn().header().equiv_kind(equivalence);
    } else {
      id._d(xt::TI_PLAIN_SEQUENCE_LARGE);
      id.seq_ldefn().bound(b);
      id.seq_ldefn().element_identifier(&element);
      id.seq_ldefn().header().equiv_kind(equivalence);
    }
  }

  template <class T>
  void branch(const Branch& b, xt::MemberId id, xt::CompleteUnionType& c, xt::MinimalUnionType& m) {
    const Ref type = ref<T>(b.basic, b.type);
    auto& cm = c.member_seq().emplace_back();
    cm.common().member_id(id);
    cm.common().type_id(*type.complete);
    auto& mm = m.member_seq().emplace_back();
    mm.common().member_id(id);
    mm.common().type_id(*type.minimal);
    for (std::size_t l = 0; l < b.labelCount; ++l) {
      cm.common().label_seq().push_back(static_cast<std::int32_t>(b.labels[l]));
      mm.common().label_seq().push_back(static_cast<std::int32_t>(b.labels[l]));
    }
    cm.detail().name(b.name);
    mm.detail().name_hash(nameHash(b.name));
  }

  // @key, as Fast DDS reads it back when it builds a dynamic type.
  xt::AppliedAnnotation keyAnnotation() const {
    xt::AppliedAnnotation annotation;
    const TypeIdentifier* key = factory_->get_type_identifier_trying_complete("key");
    if (key == nullptr) throw std::logic_error("no description of key");
    annotation.annotation_typeid(*key);
    xt::AppliedAnnotationParameter parameter;
    parameter.paramname_hash(nameHash("value"));
    xt::AnnotationParameterValue value;
    value.boolean_value(true);
    parameter.value(value);
    annotation.param_seq().push_back(parameter);
    return annotation;
  }

  void add(const char* name, Kind kind) {
    const TypeIdentifier completeId = identify(complete_, xt::EK_COMPLETE, buffer_);
    const TypeIdentifier minimalId = identify(minimal_, xt::EK_MINIMAL, buffer_);
    factory_->add_type_object(name, &minimalId, &minimal_);
    factory_->add_type_object(name, &completeId, &complete_);
    out_.push_back({name, kind, true});
  }

  xt::TypeObjectFactory* factory_;
  std::vector<Description>& out_;
  // The objects being made, one of each kind, used again for every type.
  TypeObject complete_;
  TypeObject minimal_;
  std::vector<char> buffer_ = std::vector<char>(16384);
  // The identifiers of anonymous strings and sequences, which the factory
  // copies from.
  std::deque<TypeIdentifier> anonymous_;
};

void build(std::vector<Description>& out) {
  Builder b(out);
#define OHMLANE_IDL_STRING(T_, N_) b.alias(#T_, b.string(N_));
#define OHMLANE_IDL_TYPEDEF(T_, B_) b.alias(#T_, b.basic<B_>());
#define OHMLANE_IDL_SEQUENCE(T_, E_, N_) b.alias(#T_, b.sequence(b.ref<E_>(writtenBasic(#E_), #E_), N_));
#define OHMLANE_IDL_ENUM(T_, ...) b.enumeration<T_>();
#define OHMLANE_IDL_STRUCT(T_) b.structure<T_>();
#define OHMLANE_IDL_UNION(T_, D_) b.union_<T_>();
#define OHMLANE_IDL_TOPIC(T_) b.alias(#T_ "Seq", b.sequence(b.named(#T_), 0));
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_) OHMLANE_IDL_TOPIC(T_)
#include "dds/idl_module.def"
}

}  // namespace

TypeIdentifier identifierOf(const TypeObject& object) {
  std::vector<char> buffer(TypeObject::getCdrSerializedSize(object) + 4);
  return identify(object, object._d(), buffer);
}

const std::vector<Description>& descriptions() {
  // Made while a library loads: nothing may leave this, the descriptions
  // made up to a failure are kept and the load goes on.
  static const std::vector<Description> all = [] {
    std::vector<Description> out;
    try {
      build(out);
    } catch (...) {
    }
    return out;
  }();
  return all;
}

}  // namespace idl
