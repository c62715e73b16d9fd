/*
 * Turns a comma-separated slot list into integers, keeping their order and any duplicates, and
 * throws at the first bad item.
 */
#include "emulator/host.h"

#include <stdexcept>

namespace emulator {

std::vector<int> parseSlotList(const std::string& text) {
  std::vector<int> slots;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Three digits at most keep stoi from overflowing. Empty text and a trailing comma, as in
    // "3,", both produce an empty item and are refused here.
    if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos) {
      throw std::invalid_argument("bad slot list: " + text);
    }
    const int slot = std::stoi(item);
    if (slot < 1 || slot > 255) throw std::invalid_argument("slot out of range 1-255: " + item);
    slots.push_back(slot);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return slots;
}

}  // namespace emulator
