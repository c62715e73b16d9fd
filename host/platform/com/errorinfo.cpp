#include "platform/com/errorinfo.h"

#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/wrappers.h"

namespace {

// The error-information object CreateErrorInfo answers. Setters and getters
// may run on different threads (the object is handed across), so its
// fields are guarded.
class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
      *out = static_cast<IErrorInfo*>(this);
    } else if (riid == IID_ICreateErrorInfo) {
      *out = static_cast<ICreateErrorInfo*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetGUID(GUID* out) override {
    if (!out) return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = guid_;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return get(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return get(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return get(helpFile_, out); }
  HRESULT GetHelpContext(DWORD* out) override {
    if (!out) return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = helpContext_;
    return S_OK;
  }

  HRESULT SetGUID(REFGUID guid) override {
    std::lock_guard lock(mutex_);
    guid_ = guid;
    return S_OK;
  }
  HRESULT SetSource(LPCOLESTR text) override { return set(source_, text); }
  HRESULT SetDescription(LPCOLESTR text) override { return set(description_, text); }
  HRESULT SetHelpFile(LPCOLESTR text) override { return set(helpFile_, text); }
  HRESULT SetHelpContext(DWORD context) override {
    std::lock_guard lock(mutex_);
    helpContext_ = context;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  HRESULT get(const zrix::Bstr& field, BSTR* out) {
    if (!out) return E_POINTER;
    std::lock_guard lock(mutex_);
    *out = field.copy();
    if (!*out && field.get()) return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT set(zrix::Bstr& field, LPCOLESTR text) {
    zrix::Bstr fresh(text);
    if (text && !fresh.get()) return E_OUTOFMEMORY;
    std::lock_guard lock(mutex_);
    field = std::move(fresh);
    return S_OK;
  }

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  GUID guid_{};
  zrix::Bstr source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// The one slot of each thread, released when the thread ends.
thread_local zrix::ComPtr<IErrorInfo> threadErrorInfo;

}  // namespace

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_POINTER;
  auto* info = new (std::nothrow) ErrorInfo;
  *out = info;
  return info ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  if (!info && !threadErrorInfo) return S_OK;  // every member's entry: nothing to clear
  // The old object is released after the slot holds the new one, so a
  // destructor that sets error information cannot see a half-done slot.
  zrix::ComPtr<IErrorInfo> old = std::exchange(threadErrorInfo, zrix::ComPtr<IErrorInfo>(info));
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *out = threadErrorInfo.detach();
  return *out ? S_OK : S_FALSE;
}

}  // extern "C"
