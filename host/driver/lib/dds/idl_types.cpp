/*
 * Expands the module's definition list into run-time tables of type names, and builds repository
 * identifiers and the over-bound error.
 */
#include "dds/idl_types.h"

namespace idl {

// Compares nothing itself and throws on every call, so the caller must have checked the length
// first.
void overBound(std::size_t length, std::size_t bound) {
  throw BadParam("sequence length " + std::to_string(length) + " exceeds its bound of " + std::to_string(bound));
}

std::string repositoryId(const char* name) { return std::string("IDL:") + name + ":1.0"; }

const std::vector<NamedType>& namedTypes() {
  // Filled once, on the first call; the names are string literals, so their pointers stay valid.
  static const std::vector<NamedType> all = {
#define OHMLANE_IDL_STRING(T_, N_) {#T_, Kind::Alias},
#define OHMLANE_IDL_TYPEDEF(T_, B_) {#T_, Kind::Alias},
#define OHMLANE_IDL_SEQUENCE(T_, E_, N_) {#T_, Kind::Alias},
#define OHMLANE_IDL_ENUM(T_, ...) {#T_, Kind::Enumeration},
#define OHMLANE_IDL_STRUCT(T_) {#T_, Kind::Structure},
#define OHMLANE_IDL_UNION(T_, D_) {#T_, Kind::Union},
#include "dds/idl_module.def"
  };
  return all;
}

const std::vector<const char*>& topicTypes() {
  // Keyed and unkeyed topics go into one list, and an entry does not tell which it is.
  static const std::vector<const char*> all = {
#define OHMLANE_IDL_TOPIC(T_) #T_,
#define OHMLANE_IDL_KEYED_TOPIC(T_, K_) #T_,
#include "dds/idl_module.def"
  };
  return all;
}

}  // namespace idl
