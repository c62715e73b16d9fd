#pragma once
// Descriptions of the message module for Fast DDS's dynamic typing: for
// every named type of the module, in declaration order, and for each topic
// type's sample sequence type ("MessageSeq", an unbounded sequence of
// Message), its XTypes type objects, complete and minimal, and their
// identifiers, registered with Fast DDS's process-wide type-object factory
// under the type's name. A program sharing the process's Fast DDS then
// finds them by name (TypeObjectFactory::get_type_object, build_dynamic_type)
// and can read and write the module's samples as dynamic data.
//
// They are built once, while the library that holds the type supports is
// loaded (before any driver object exists), each alias after the string or
// sequence it names and each union after its branches' types. A name the
// factory knows already (a second copy of this layer in the process, or a
// program's own type of that name) is left as it is: the factory keeps the
// first description of a name.
//
// Structures name their key members (@key). Union branches are numbered
// from the discriminator's enumerator count up, because Fast DDS reads a
// branch's number as an enumerator when it builds a dynamic type. Fast DDS's
// factory keeps what it was given until Fast DDS itself is unloaded; it has
// no way to take a description back.
//
// The driver never reads these descriptions, and its endpoints never
// announce them (type_support.h).
#include <fastrtps/types/TypeIdentifier.h>
#include <fastrtps/types/TypeObject.h>

#include <string>
#include <vector>

#include "dds/idl_types.h"

namespace idl {

struct Description {
  std::string name;
  Kind kind;
  bool ours;  // false: the factory knew the name before
};

// The descriptions made at load, in the order they were made: the 89
// named types with the thirteen sequence types after their topic types.
const std::vector<Description>& descriptions();

// The identifier of a complete or minimal type object: its kind and
// equivalence hash (the first 14 octets of the MD5 digest of its
// little-endian CDR form).
eprosima::fastrtps::types::TypeIdentifier identifierOf(const eprosima::fastrtps::types::TypeObject& object);

}  // namespace idl
