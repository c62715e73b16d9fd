#pragma once
// Field access by name on the message structures, for content filters,
// query conditions and sample ordering: the value of a field of a sample in
// memory or of a serialised sample, comparisons, equality, keys and the list
// of names. A nested Time is reached as "time.seconds" / "time.nanoseconds".
//
// Failures throw std::runtime_error with a text that begins "Field " or
// "String " and names the field (and, for unknown names, the structure).
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dds/cdr.h"
#include "dds/idl_types.h"

namespace ddsfields {

// A field's value: a number, a boolean or a text.
using FieldValue = std::variant<std::uint32_t, bool, std::string>;

template <class T>
concept Structure = std::is_same_v<T, Time> || std::is_same_v<T, FourOctets> || std::is_same_v<T, Message> ||
                    std::is_same_v<T, QTLConfiguration> || std::is_same_v<T, MultiSampleParameterDataQTL> ||
                    std::is_same_v<T, VrtExtContextData> || std::is_same_v<T, VrtIfContextData> ||
                    std::is_same_v<T, MultiSampleParameterDataArray>;

template <Structure T>
class FieldAccess {
public:
  // The one object of the process (the type support hands it out).
  static const FieldAccess& instance();

  // The value of a field of a sample in memory. An enumerated field gives
  // its enumerator's name (the number as decimal text when it is none).
  FieldValue value(const T& sample, std::string_view field) const;
  // The value of a field of a serialised sample, read from the stream's
  // position (which is then after the field); "" passes over the whole
  // structure and gives 0. Enumerated fields give their number.
  FieldValue serializedValue(ddscdr::Cdr& cdr, const char* end, std::string_view field) const;
  // -1, 0 or 1 by the field's value (enumerations by number).
  int compare(const T& a, const T& b, std::string_view field) const;
  bool equal(const T& a, const T& b, std::string_view field) const;
  bool isKey(std::string_view field) const;
  std::size_t keyCount() const;
  const std::vector<std::string>& fieldNames() const;
  // The member of that name (any listed name, "time." names included).
  void* address(T& sample, std::string_view field) const;
  // Sets the named member of `target` to the named member of `source`; the
  // two must be of one type.
  void assign(T& target, std::string_view field, const T& source, std::string_view sourceField) const;
  T* allocate() const { return new T(); }
  void deallocate(T* sample) const { delete sample; }
};

}  // namespace ddsfields
