// The test trace listener: OnTraceEvent checks its four arguments, counts
// the event, keeps the text and runs the test's callback.
#include "listener_server.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/com/object.h"

namespace {

// Counts live listeners and is also handed to the class factory. It is atomic because
// DllCanUnloadNow reads it without taking statsMutex.
std::atomic<long> moduleLocks{0};
// Guards stats and lastText, which are updated together so that a reader gets the count and the
// text of the same event.
std::mutex statsMutex;
ListenerStats stats{0, 0, 0, 0};
std::string lastText;
void (*callback)(void*) = nullptr;
void* callbackContext = nullptr;

constexpr DISPID kOnTraceEvent = 7;

class Listener : public zrix::ComClass<Listener, IDispatch> {
 public:
  Listener() {
    std::lock_guard<std::mutex> lock(statsMutex);
    ++stats.created;
    ++stats.alive;
    ++moduleLocks;
  }
  ~Listener() {
    std::lock_guard<std::mutex> lock(statsMutex);
    --stats.alive;
    --moduleLocks;
  }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, std::uint32_t count, LCID, DISPID* ids) override {
    // Exactly one name is accepted, so a lookup that also asks for parameter names is refused.
    if (!names || !ids || count != 1) return E_INVALIDARG;
    if (std::u16string_view(names[0]) != u"OnTraceEvent") return DISP_E_UNKNOWNNAME;
    ids[0] = kOnTraceEvent;
    return S_OK;
  }
  // The checks come before the counting, so a rejected call leaves the statistics and the last
  // text as they were.
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != kOnTraceEvent || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 4 || params->cNamedArgs != 0) return DISP_E_BADPARAMCOUNT;
    const VARIANT* a = params->rgvarg;  // last argument first
    // The tags are tested before the values, so no union member is read under the wrong type. In
    // call order the arguments are a process id, the text "ZrixOhmlane", the number 1 and the
    // event text.
    if (a[3].vt != VT_UI4 || a[2].vt != VT_BSTR || a[1].vt != VT_I4 || a[0].vt != VT_BSTR || a[1].lVal != 1 ||
        zrix::utf8FromBstr(a[2].bstrVal) != "ZrixOhmlane") {
      return DISP_E_TYPEMISMATCH;
    }
    {
      // The lock ends with this block, before the callback runs. The mutex is not recursive, so a
      // callback that asked for the statistics would otherwise deadlock.
      std::lock_guard<std::mutex> lock(statsMutex);
      ++stats.events;
      stats.lastProcessId = a[3].ulVal;
      lastText = zrix::utf8FromBstr(a[0].bstrVal);
    }
    if (callback) callback(callbackContext);
    return S_OK;
  }
};

HRESULT classObject(REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Created on the first request and kept in a static, so later requests share one factory.
  static auto* factory = zrix::newObject<zrix::ClassFactory<Listener>>(&moduleLocks);
  return clsid == CLSID_TestTraceListener ? factory->QueryInterface(riid, out) : CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  return classObject(clsid, riid, out);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return moduleLocks == 0 ? S_OK : S_FALSE; }

__attribute__((visibility("default"))) void ListenerStatistics(ListenerStats* out, char* text, unsigned size) {
  std::lock_guard<std::mutex> lock(statsMutex);
  *out = stats;
  if (text && size) {
    // Leaves room for the terminator: with size 8 and a text of 20 bytes, 7 are copied and text[7]
    // becomes the NUL. The size test above keeps size - 1 from wrapping at zero.
    const size_t n = std::min<size_t>(size - 1, lastText.size());
    std::memcpy(text, lastText.data(), n);
    text[n] = '\0';
  }
}

__attribute__((visibility("default"))) void ListenerSetCallback(void (*function)(void*), void* context) {
  callback = function;
  callbackContext = context;
}

}  // extern "C"
