/*
 * Hashes a key's bytes into the number that picks its bin.
 */
#include "framework/name_table.h"

uint32_t NameTableHash(std::string_view key) {
  uint32_t h = 0;
  for (char c : key) {
    h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  }
  return h;
}
