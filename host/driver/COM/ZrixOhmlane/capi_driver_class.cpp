// The driver objects of the C API come from this module's own class
// factory, so a C program needs no registration and always drives the copy
// of the server it loaded.
#include "ZrixOhmlane.h"
#include "capi/com_session.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);

namespace {

const bool driverClassInstalled = [] {
  capi::SetDriverClass({CLSID_ZrixOhmlane, &DllGetClassObject});
  return true;
}();

}  // namespace
