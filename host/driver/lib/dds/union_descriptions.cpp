/*
 * Turns the compile-time tables of the IDL unions into run-time descriptions, built together on
 * first use and then looked up by name.
 */
#include "dds/union_descriptions.h"

#include <cstring>
#include <stdexcept>

#include "dds/idl_types.h"

namespace {

// The union's cases from its row of the module: each branch once per label.
template <class U>
UnionDescription describe() {
  UnionDescription d{idl::Traits<U>::idl_name, idl::repositoryId<U>(),
                     idl::Traits<typename U::discriminator_type>::idl_name, {}, -1};
  for (const idl::Branch& branch : U::idl_branches) {
    // A branch with labels 1 and 2 gives two cases with the same name and type.
    for (std::size_t l = 0; l < branch.labelCount; ++l) d.cases.push_back({branch.labels[l], branch.name, branch.type});
  }
  return d;
}

}  // namespace

const std::vector<UnionDescription>& unionDescriptions() {
  // Lives until the program ends, so returned references stay valid.
  static const std::vector<UnionDescription> all = {
#define OHMLANE_IDL_UNION(T_, D_) describe<T_>(),
#include "dds/idl_module.def"
  };
  return all;
}

const UnionDescription& unionDescription(const char* name) {
  for (const UnionDescription& d : unionDescriptions()) {
    if (std::strcmp(d.name, name) == 0) return d;
  }
  throw std::out_of_range(std::string("no union ") + name);
}
