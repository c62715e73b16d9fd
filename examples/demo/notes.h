#pragma once
// What the demo's sections share: a list of the driver failures met along
// the way, each shown once under its section with its code and text, and
// the sections themselves.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/installation.h"
#include "instrument/imp_ohmlane.h"

namespace demo {

class Notes {
 public:
  // The value that read() gives, or a note number whose driver code and text
  // print() lists.
  template <class Read>
  std::string cell(Read read) {
    try {
      return read();
    } catch (const Haldor::ZRIXException& e) {
      return "error [" + std::to_string(note(e)) + "]";
    }
  }
  // One "label: value" line.
  template <class Read>
  void line(const char* label, Read read) {
    const std::string value = cell(read);
    std::printf("  %-38s %s\n", label, value.c_str());
  }
  // Lists the notes gathered since the last print() and forgets them.
  void print();

 private:
  size_t note(const Haldor::ZRIXException& e);
  std::vector<std::string> notes;
  size_t printed = 0;
};

std::string ohms(double value);
const char* switchModeName(int32_t mode);

// The sections, in the order the demo runs them.
void showChannels(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes);
void showSession(ImpOhmlane& driver, Notes& notes);
void showIdentity(ImpOhmlane& driver, Notes& notes);
void showModuleState(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes);
void showErrorsAndUtility(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes);
void showCardsOnly(ImpOhmlane& driver, Notes& notes);
void showTrpOnly(ImpOhmlane& driver, emulator::Installation& instruments, Notes& notes);

}  // namespace demo
