#include "platform/com/typelib_description.h"

#include "platform/com/unknown.h"

namespace zrix::typelib {

const LibraryDescription& oleAutomation() {
  // IUnknown's three members are written in the library itself; here its
  // virtual table is what the interfaces based on it build on.
  static const LibraryDescription library = {
      LIBID_stdole, 2, 0, 0, SYS_WIN64, "stdole", "OLE Automation", "", 0,
      {{TKIND_INTERFACE, IID_IUnknown, "IUnknown", "", 0, 0, {}, {}, 3}}};
  return library;
}

}  // namespace zrix::typelib
