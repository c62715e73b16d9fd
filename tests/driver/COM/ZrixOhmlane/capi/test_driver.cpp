#include "test_driver.h"

#include <new>

#include "platform/com/runtime.h"

namespace capi_test {
namespace {

constexpr CLSID kTestClass = zrix::guid("{6B0F3C1E-2D4A-4E8B-9C71-5A3D2E1F0B42}");

// Where a held member waits until the test lets it go.
class Gate {
 public:
  void park() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void rearm() {
    std::lock_guard<std::mutex> lock(mutex_);
    entered_ = false;
    released_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

Gate resetGate;
Gate closeGate;

// Like a real server, the test class lets no exception out of a member.
HRESULT fail(HRESULT hr, const std::string& text) noexcept {
  if (!text.empty()) {
    try {
      zrix::ComPtr<ICreateErrorInfo> create;
      if (FAILED(CreateErrorInfo(create.put()))) {
        return E_OUTOFMEMORY;
      }
      const std::u16string wide = zrix::utf8ToUtf16(text);
      create->SetDescription(wide.c_str());
      SetErrorInfo(0, create.as<IErrorInfo>().get());
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  return hr;
}

HRESULT putText(const std::string& text, BSTR* out) noexcept {
  try {
    *out = zrix::bstrFromUtf8(text);
  } catch (...) {
    *out = nullptr;
  }
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

class Driver final : public IIviDriver, public IIviDriverUtility, public IIviDriverIdentity {
 public:
  Driver() { ++liveObjects(); }
  ~Driver() { --liveObjects(); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IIviDriver) {
      *out = static_cast<IIviDriver*>(this);
    } else if (riid == IID_IIviDriverUtility) {
      *out = static_cast<IIviDriverUtility*>(this);
    } else if (riid == IID_IIviDriverIdentity || riid == IID_IIviComponentIdentity) {
      *out = static_cast<IIviDriverIdentity*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

  // IIviDriver
  HRESULT get_DriverOperation(IIviDriverOperation** val) override { *val = nullptr; return E_NOTIMPL; }
  HRESULT get_Identity(IIviDriverIdentity** val) override { *val = nullptr; return E_NOTIMPL; }
  HRESULT get_Utility(IIviDriverUtility** val) override { *val = nullptr; return E_NOTIMPL; }
  HRESULT Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR optionString) override {
    Script& s = script();
    try {
      s.resource = resourceName ? resourceName : u"";
      s.options = optionString ? optionString : u"";
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    s.idQuery = idQuery;
    s.reset = reset;
    return fail(s.initResult, s.initError);
  }
  HRESULT get_Initialized(VARIANT_BOOL* val) override { *val = VARIANT_TRUE; return S_OK; }
  HRESULT Close() override {
    ++closeCalls();
    if (script().holdClose) {
      closeGate.park();
    }
    return fail(script().closeResult, script().closeError);
  }

  // IIviDriverUtility
  HRESULT Reset() override {
    ++resetCalls();
    if (script().holdReset) {
      resetGate.park();
    }
    return fail(script().resetResult, script().resetError);
  }
  HRESULT ResetWithDefaults() override { return S_OK; }
  HRESULT Disable() override { return S_OK; }
  HRESULT SelfTest(LONG* testResult, BSTR* testMessage) override {
    *testResult += 1;
    return putText("Self test passed.", testMessage);
  }
  HRESULT ErrorQuery(LONG* errorCode, BSTR* errorMessage) override {
    *errorCode = 0;
    return putText("No error.", errorMessage);
  }
  HRESULT LockObject() override { return E_NOTIMPL; }
  HRESULT UnlockObject() override { return E_NOTIMPL; }

  // IIviDriverIdentity
  HRESULT get_Description(BSTR* val) override { return putText("Test driver", val); }
  HRESULT get_Revision(BSTR* val) override { return putText(script().revision, val); }
  HRESULT get_Vendor(BSTR* val) override { return putText("Tests", val); }
  HRESULT get_InstrumentManufacturer(BSTR* val) override { return putText("", val); }
  HRESULT get_InstrumentModel(BSTR* val) override { return putText("", val); }
  HRESULT get_InstrumentFirmwareRevision(BSTR* val) override { return putText(script().firmware, val); }
  HRESULT get_Identifier(BSTR* val) override { return putText("Test", val); }
  HRESULT get_SupportedInstrumentModels(BSTR* val) override { return putText("", val); }
  HRESULT get_SpecificationMajorVersion(LONG* val) override { *val = 0; return S_OK; }
  HRESULT get_SpecificationMinorVersion(LONG* val) override { *val = 0; return S_OK; }
  HRESULT get_GroupCapabilities(BSTR* val) override { return putText("", val); }

 private:
  std::atomic<ULONG> refs_{0};
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    *out = nullptr;
    if (outer != nullptr) {
      return CLASS_E_NOAGGREGATION;
    }
    auto* driver = new (std::nothrow) Driver;
    if (driver == nullptr) {
      return E_OUTOFMEMORY;
    }
    driver->AddRef();
    const HRESULT hr = driver->QueryInterface(riid, out);
    driver->Release();
    return hr;
  }
  HRESULT LockServer(int) override { return S_OK; }
};

HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** out) {
  static Factory factory;
  if (clsid != kTestClass) {
    *out = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return factory.QueryInterface(riid, out);
}

}  // namespace

Script& script() {
  static Script instance;
  return instance;
}
std::atomic<int>& liveObjects() {
  static std::atomic<int> count{0};
  return count;
}
std::atomic<int>& closeCalls() {
  static std::atomic<int> count{0};
  return count;
}
std::atomic<int>& resetCalls() {
  static std::atomic<int> count{0};
  return count;
}

void waitForResetEntered() { resetGate.waitEntered(); }
void releaseReset() { resetGate.release(); }
void waitForCloseEntered() { closeGate.waitEntered(); }
void releaseClose() { closeGate.release(); }

TestDriverClass::TestDriverClass() : previous_(capi::SetDriverClass({kTestClass, &getClassObject})) {
  script() = Script{};
  closeCalls() = 0;
  resetCalls() = 0;
  resetGate.rearm();
  closeGate.rearm();
}

TestDriverClass::~TestDriverClass() { capi::SetDriverClass(previous_); }

}  // namespace capi_test
