#pragma once
// The registrar: applies a registration table to the registry, as data.
//
// A table is a list of keys under HKEY_CLASSES_ROOT, each with its default
// and named values and its subkeys. Registering creates every key and
// writes its values; a ForceRemove key is deleted with its whole tree first,
// so it is rewritten from scratch. Unregistering walks the same table: a
// ForceRemove key goes with its tree; a plain key loses its subkeys and the
// values the table lists and then goes when nothing else is left in it; a
// NoRemove key is never deleted, only what the table lists below it.
//
// Key names and texts may hold replacements "%NAME%", replaced from the
// table given to apply ("%%" is one "%"); an unknown name is an error
// (E_INVALIDARG), never left in place.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/api.h"
#include "platform/registry/registry.h"

namespace zrix::registry {

enum class KeyRule { Plain, NoRemove, ForceRemove };

struct RegValue {
  std::string name;  // "" for the default value
  Value value;
};

struct RegKey {
  std::string name;
  KeyRule rule = KeyRule::Plain;
  std::vector<RegValue> values;
  std::vector<RegKey> subkeys;
};

using Replacements = std::vector<std::pair<std::string, std::string>>;

enum class Scope { Machine, User };

// The hive whose classes a scope's registrations go to.
constexpr Root hiveRoot(Scope scope) { return scope == Scope::User ? Root::CurrentUser : Root::LocalMachine; }

// Registers (install true) or unregisters the table under the classes of
// the scope: HKLM\Software\Classes or HKCU\Software\Classes. Stops at the
// first failure and answers it. The table is applied under the hive's
// writer lock (HiveWriteLock), so registrations of it by several threads or
// processes at once end as one registration; a key that another writer
// removed first is no failure.
ZRIX_COM_API HRESULT applyRegistration(const std::vector<RegKey>& table, const Replacements& replacements,
                                       Scope scope, bool install);

// The text with its replacements applied (E_INVALIDARG for an unknown or
// unterminated one).
ZRIX_COM_API HRESULT replaceTokens(std::string_view text, const Replacements& replacements, std::string& out);

}  // namespace zrix::registry
