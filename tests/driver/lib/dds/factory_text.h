/*
 * Turns types registered in the process-wide factory into declaration strings that tests can
 * compare. described looks a type up by name and writes out one level of it, leaving the types
 * inside to idText, which recurses through collection for sequences. Nothing is cached here, so
 * the text reflects what the factory holds at the time of the call, and types must be registered
 * before they are asked for.
 */
#pragma once
// The descriptions Fast DDS's process-wide type-object factory holds,
// rendered by name into the notation of module_text.h.
#include <fastrtps/types/TypeObject.h>
#include <fastrtps/types/TypeObjectFactory.h>

#include <string>

namespace factory_text {

namespace xt = eprosima::fastrtps::types;

inline xt::TypeObjectFactory& factory() { return *xt::TypeObjectFactory::get_instance(); }

// Declared ahead because collection and idText call each other.
inline std::string idText(const xt::TypeIdentifier& id);

inline std::string collection(const char* kind, const xt::TypeIdentifier* element, std::uint32_t bound) {
  std::string text = std::string(kind) + "<" + idText(*element);
  // A bound of 0 means unbounded and is left out: longs with bound 0 give "sequence<long>", with
  // bound 4 "sequence<long, 4>".
  if (bound != 0) text += ", " + std::to_string(bound);
  return text + ">";
}

// A type as a member or alias names it.
inline std::string idText(const xt::TypeIdentifier& id) {
  switch (id._d()) {
    case xt::TK_BOOLEAN: return "boolean";
    case xt::TK_BYTE: return "octet";
    case xt::TK_INT16: return "short";
    case xt::TK_UINT16: return "unsigned short";
    case xt::TK_INT32: return "long";
    case xt::TK_UINT32: return "unsigned long";
    case xt::TK_INT64: return "long long";
    case xt::TK_UINT64: return "unsigned long long";
    case xt::TK_FLOAT32: return "float";
    case xt::TK_FLOAT64: return "double";
    case xt::TI_STRING8_SMALL:
      return id.string_sdefn().bound() == 0 ? "string" : "string<" + std::to_string(id.string_sdefn().bound()) + ">";
    case xt::TI_STRING8_LARGE:
      return id.string_ldefn().bound() == 0 ? "string" : "string<" + std::to_string(id.string_ldefn().bound()) + ">";
    case xt::TI_PLAIN_SEQUENCE_SMALL:
      return collection("sequence", id.seq_sdefn().element_identifier(), id.seq_sdefn().bound());
    case xt::TI_PLAIN_SEQUENCE_LARGE:
      return collection("sequence", id.seq_ldefn().element_identifier(), id.seq_ldefn().bound());
    case xt::EK_COMPLETE:
    // A named type ends the recursion with its name, so nested structures are not expanded.
    case xt::EK_MINIMAL: return factory().get_type_name(&id);
    default: return "?" + std::to_string(id._d());
  }
}

// Finds the name for a union label. The identifier must lead to a complete enum description, since
// the branches are read without checking the kind first.
inline std::string literal(const xt::TypeIdentifier& enumeration, std::int32_t value) {
  const xt::TypeObject* o = factory().get_type_object(&enumeration);
  if (o == nullptr) return "?";
  for (const auto& l : o->complete().enumerated_type().literal_seq()) {
    if (l.common().value() == value) return l.detail().name();
  }
  return "?" + std::to_string(value);
}

// The complete description of a name, in the notation of module_text.h.
inline std::string described(const std::string& name) {
  const xt::TypeObject* o = factory().get_type_object(name, true);
  // A missing name and one with only a minimal description give the same text, which matches no
  // declaration.
  if (o == nullptr || o->_d() != xt::EK_COMPLETE) return "(none)";
  const auto& c = o->complete();
  std::string text;
  switch (c._d()) {
    case xt::TK_ALIAS: return "typedef " + idText(c.alias_type().body().common().related_type()) + " " + name;
    case xt::TK_ENUM: {
      text = "enum " + name + " {";
      const char* separator = " ";
      std::int32_t value = 0;
      for (const auto& l : c.enumerated_type().literal_seq()) {
        text += separator + l.detail().name();
        // The number is shown only where it differs from the literal's position. Values 0, 1, 5, 6
        // are compared with 0, 1, 2, 3, so both 5 and 6 are written out.
        if (l.common().value() != value++) text += "=" + std::to_string(l.common().value());
        separator = ", ";
      }
      if (c.enumerated_type().header().common().bit_bound() != 32) text += " (bits)";
      return text + " }";
    }
    case xt::TK_STRUCTURE:
      text = "struct " + name + " { ";
      for (const auto& m : c.struct_type().member_seq()) {
        text += idText(m.common().member_type_id()) + " " + m.detail().name() + "; ";
      }
      return text + "}";
    case xt::TK_UNION: {
      const auto& discriminator = c.union_type().discriminator().common().type_id();
      text = "union " + name + " switch (" + idText(discriminator) + ") { ";
      for (const auto& m : c.union_type().member_seq()) {
        // A member with several labels gets one "case" for each, in stored order, before its type
        // and name.
        for (std::int32_t label : m.common().label_seq()) text += "case " + literal(discriminator, label) + ": ";
        if (m.common().member_flags().IS_DEFAULT()) text += "default: ";
        text += idText(m.common().type_id()) + " " + m.detail().name() + "; ";
      }
      return text + "}";
    }
    default: return "?";
  }
}

}  // namespace factory_text
