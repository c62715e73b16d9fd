#pragma once
// The text form of one key's file: its name as first spelled and its
// values, one per line. Internal to the registry.
//
//   key :<escaped name>
//   sz :<escaped value name> :<escaped text>
//   expand_sz :<escaped value name> :<escaped text>
//   dword :<escaped value name> :<decimal>
//
// Lines that do not parse are skipped, so a damaged file loses only what is
// damaged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace zrix::registry {

struct KeyFile {
  std::string name;  // display spelling; empty for a hive root
  std::vector<NamedValue> values;

  ZRIX_COM_API NamedValue* find(std::string_view valueName);
  // Sets or replaces (keeping the first spelling of the name).
  ZRIX_COM_API void set(std::string_view valueName, const Value& value);
  ZRIX_COM_API bool erase(std::string_view valueName);
};

ZRIX_COM_API KeyFile parseKeyFile(std::string_view text);
ZRIX_COM_API std::string formatKeyFile(const KeyFile& file);

}  // namespace zrix::registry
