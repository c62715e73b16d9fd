#pragma once
// The driver's type library, ZrixOhmlaneLib 4.3: the enumerations, the seven
// interfaces (members in virtual-table order) and the two classes.
#include "ZrixOhmlane.h"
#include "platform/com/typelib.h"

namespace zrix_ohmlane {

inline constexpr LCID kTypeLibraryLocale = 0x0409;

// The tables, published in this process when the module is loaded.
const zrix::typelib::LibraryDescription& typeLibrary();

}  // namespace zrix_ohmlane
