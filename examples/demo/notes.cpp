/*
 * Stores driver failures as numbered texts and formats values for the demo's tables; Notes::cell()
 * reaches note() when a read throws, and print() lists what has been added since.
 */
#include "demo/notes.h"

namespace demo {

size_t Notes::note(const Haldor::ZRIXException& e) {
  char text[512];
  std::snprintf(text, sizeof text, "0x%08X %s", static_cast<unsigned>(e.code), e.message.c_str());
  for (size_t i = 0; i < notes.size(); ++i)
    if (notes[i] == text) return i + 1;
  notes.push_back(text);
  return notes.size();
}

// Entries stay stored and only the index advances, so numbers remain unique across sections.
void Notes::print() {
  for (; printed < notes.size(); ++printed) std::printf("  [%zu] %s\n", printed + 1, notes[printed].c_str());
}

std::string ohms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ohm", value);
  return text;
}

const char* switchModeName(int32_t mode) {
  switch (mode) {
    case 1000: return "none";
    case 1001: return "break-before-make";
    case 1002: return "make-before-break";
    default: return "?";
  }
}

}  // namespace demo
