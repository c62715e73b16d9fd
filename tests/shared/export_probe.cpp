// A shared library built the way every shared library of the project is
// (ohmlane_add_shared_library), with a static layer inside: only the one
// function of its export list may appear in its dynamic symbol table.
#include <cstdint>

#include "errors/error_message.h"

extern "C" OHMLANE_EXPORT int ohmlane_probe_text_length(int32_t code) {
  return static_cast<int>(error_tables::lookupText(code).size());
}

// Visible by its attribute but not on the list: stays inside all the same.
extern "C" OHMLANE_EXPORT int ohmlane_probe_unlisted() { return 1; }
