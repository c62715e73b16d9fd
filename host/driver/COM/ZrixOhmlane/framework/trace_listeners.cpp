// The trace listeners: classes registered under the driver's category,
// created when the trace starts and called through IDispatch "OnTraceEvent"
// with every top-level record.
#include "platform/com/categories.h"
#include "platform/com/runtime.h"
#include "framework/trace_file.h"

HRESULT CTraceFile::LoadListeners(const CATID& category) {
  // Each session has one instance of each listener class: the previous
  // session's go first.
  std::vector<zrix::ComPtr<IDispatch>> previous;
  previous.swap(listeners_);
  previous.clear();
  listenerText_.clear();
  zrix::ComPtr<ICatInformation> categories;
  HRESULT result =
      CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatInformation, categories.putVoid());
  if (FAILED(result)) {
    return result;
  }
  zrix::ComPtr<IEnumCLSID> classes;
  result = categories->EnumClassesOfCategories(1, &category, 0, nullptr, classes.put());
  if (FAILED(result)) {
    return result;
  }
  if (!classes) {
    return S_OK;
  }
  CLSID ids[64];
  for (;;) {
    ULONG fetched = 0;
    const HRESULT next = classes->Next(64, ids, &fetched);
    for (ULONG i = 0; i < fetched && i < 64; ++i) {
      zrix::ComPtr<IUnknown> object;
      if (FAILED(CoCreateInstance(ids[i], nullptr, CLSCTX_ALL, IID_IUnknown, object.putVoid())) || !object) {
        SetErrorInfo(0, nullptr);  // a listener that cannot be made is left out, not reported
        continue;
      }
      zrix::ComPtr<IDispatch> dispatch = object.as<IDispatch>();
      if (dispatch) {
        listeners_.push_back(std::move(dispatch));
      }
    }
    if (next != S_OK || fetched == 0) {
      break;
    }
  }
  return S_OK;
}

void CTraceFile::NotifyListeners() {
  if (listeners_.empty()) {
    return;
  }
  // The text and the listeners are taken first: a listener that calls
  // back into the driver writes and sends records of its own meanwhile.
  std::string text;
  text.swap(listenerText_);
  const size_t start = text.find('<');
  if (start == std::string::npos) {
    return;
  }
  const std::vector<zrix::ComPtr<IDispatch>> listeners = listeners_;
  zrix::Variant arguments[4];
  arguments[3].vt = VT_UI4;
  arguments[3].ulVal = processId_;
  arguments[2] = zrix::Variant(std::string_view(identifier_));
  arguments[1] = zrix::Variant(int32_t{1});
  arguments[0] = zrix::Variant(std::string_view(text).substr(start));
  OLECHAR name[] = u"OnTraceEvent";
  LPOLESTR names[] = {name};
  for (const zrix::ComPtr<IDispatch>& listener : listeners) {
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(listener->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      continue;
    }
    DISPPARAMS parameters{arguments, nullptr, 4, 0};
    listener->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr, nullptr);
  }
}
