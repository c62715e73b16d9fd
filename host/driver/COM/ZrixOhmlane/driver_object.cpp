// The driver object: creation and destruction, COM identity, node services
// and the framework's open, identify and close steps.
#include "driver_object.h"

#include <new>

#include "channel_object.h"
#include "instrument/imp_ohmlane.h"
#include "framework/method_trace.h"
#include "module_resources.h"
#include "platform/com/typelib.h"
#include "errors/internal_exception.h"

namespace {

constexpr const char* kChannelRepCap = "ZrixOhmlaneChannel";

const char* flag(bool value) { return value ? "True" : "False"; }

}  // namespace

ZrixOhmlane::ZrixOhmlane() = default;

ZrixOhmlane::~ZrixOhmlane() = default;

HRESULT ZrixOhmlane::FinalConstruct() {
  try {
    token_ = std::make_shared<zrix_ohmlane::SessionToken>();
    token_->driver = this;
    classData_.prefix = "ZrixOhmlane";
    classData_.identifier = "ZrixOhmlane";
    classData_.vendor = zrix_ohmlane::resources::kCompanyName;
    classData_.description = zrix_ohmlane::resources::kComments;
    classData_.revision = zrix_ohmlane::resources::kFileVersion;
    classData_.groupCapabilities = "";
    classData_.supportedInstrumentModels = "tr3300-5500,PQM-2104,PQM-2105,PQM-2106,PQM-2107,PQM-2114,PQM-2115,PQM-2116";
    classData_.defaultModel = "tr3300-5500";
    classData_.specificationMinorVersion = 0;
    classData_.specificationMajorVersion = 0;
    classData_.interchangeCheckingSupported = false;
    classData_.selfTestTimeout = 2000;
    classData_.disableTimeout = 2000;
    classData_.resetTimeout = 2000;
    classData_.coercionRecordCapacity = 1000;
    reporter_ = std::make_unique<CZrixOhmlaneErrorReporter>(CLSID_ZrixOhmlane, this);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return CDriver::FinalConstruct();
}

HRESULT ZrixOhmlane::OnFinalConstruct() {
  try {
    auto* instrument = new ImpOhmlane();
    instrument_ = instrument;
    sessionLock_ = &instrument->sessionMutex();
  } catch (const Haldor::ZRIXException& exception) {
    return ReportException(exception);
  } catch (const std::bad_alloc&) {
    return Error(kMessageOutOfMemory);
  } catch (...) {
    // The session core could not start (its streaming manager); nothing of
    // the instrument object is left.
    return E_FAIL;
  }
  return S_OK;
}

void ZrixOhmlane::OnFinalRelease() {
  delete instrument_;
  instrument_ = nullptr;
  sessionLock_ = nullptr;
}

std::string ZrixOhmlane::GetName() {
  static const std::string name = "ZrixOhmlane";
  return name;
}

const RepCapTableEntry* ZrixOhmlane::GetRepCapTable() {
  static const RepCapTableEntry table[] = {{kChannelRepCap, &ZrixOhmlaneChannel::Create, nullptr},
                                           {nullptr, nullptr, nullptr}};
  return table;
}

// IUnknown

void* ZrixOhmlane::findInterface(REFIID riid) {
  // The C API asks for its lookup on every channel call.
  if (riid == IID_IZrixOhmlaneChannelLookup) {
    return static_cast<IZrixOhmlaneChannelLookup*>(this);
  }
  if (riid == IID_IIviDriver) {
    return static_cast<IZrixOhmlane*>(this);
  }
  return _Driver<ZrixOhmlane>::findInterface(riid);
}

HRESULT ZrixOhmlane::QueryOwnInterface(REFIID riid, void** out) {
  if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) {
    *out = static_cast<IProvideClassInfo2*>(this);
  } else if (riid == IID_IZrixOhmlane) {
    *out = static_cast<IZrixOhmlane*>(this);
  } else if (riid == IID_IZrixOhmlanePlatform) {
    *out = static_cast<IZrixOhmlanePlatform*>(this);
  } else if (riid == IID_IZrixOhmlaneTrigger) {
    *out = static_cast<IZrixOhmlaneTrigger*>(this);
  } else if (riid == IID_IZrixOhmlaneChannels) {
    *out = static_cast<IZrixOhmlaneChannels*>(this);
  } else if (riid == IID_IZrixOhmlaneTemperature) {
    *out = static_cast<IZrixOhmlaneTemperature*>(this);
  } else if (riid == IID_IZrixOhmlaneSelfTest) {
    *out = static_cast<IZrixOhmlaneSelfTest*>(this);
  } else {
    return E_NOINTERFACE;
  }
  return S_OK;
}

bool ZrixOhmlane::SupportsErrorInfo(REFIID riid) {
  static const IID* const supported[] = {
      &IID_IProvideClassInfo,     &IID_IProvideClassInfo2,    &IID_IZrixOhmlane,         &IID_IIviDriver,
      &IID_IIviDriverOperation,   &IID_IIviDriverIdentity,    &IID_IIviComponentIdentity, &IID_IIviDriverUtility,
      &IID_IZrixOhmlanePlatform,  &IID_IZrixOhmlaneTrigger,   &IID_IZrixOhmlaneChannels, &IID_IZrixOhmlaneTemperature,
      &IID_IZrixOhmlaneSelfTest};
  for (const IID* known : supported) {
    if (*known == riid) {
      return true;
    }
  }
  return false;
}

ULONG ZrixOhmlane::releaseLookingAtTheSession() {
  if (!token_) {
    return _Driver<ZrixOhmlane>::internalRelease();  // creation failed before any channel could exist
  }
  {
    // A channel's last release looks at the driver under the token's lock
    // (ZrixOhmlaneChannel::internalRelease); this one looks, and when the
    // session is still held counts down, under it too. Of two such releases
    // at once, on the driver and on its last channel, the later one sees the
    // other's gone and closes the session.
    std::lock_guard<std::mutex> guard(token_->lock);
    if (sessionLock_ == nullptr || !AbandonedWithout(1)) {
      return countDownHoldingTheToken();
    }
  }
  closeAbandonedSession();
  std::lock_guard<std::mutex> guard(token_->lock);
  return countDownHoldingTheToken();
}

ULONG ZrixOhmlane::countDownHoldingTheToken() {
  // The last reference and a channel taking its driver meet under the
  // token's lock.
  const ULONG left = _Driver<ZrixOhmlane>::internalRelease();
  if (left == 0) {
    token_->driver = nullptr;
  }
  return left;
}

ULONG ZrixOhmlane::InnerRelease() {
  if (IUnknown* aggregate = aggregateUnknown()) {
    return aggregate->Release();
  }
  // Standalone, the object is a zrix::ComObject<ZrixOhmlane> (class_factory.cpp).
  return static_cast<zrix::ComObject<ZrixOhmlane>*>(this)->Release();
}

void ZrixOhmlane::FinalRelease() {
  _Driver<ZrixOhmlane>::FinalRelease();
  reporter_.reset();
}

bool ZrixOhmlane::AbandonedWithout(ULONG released) {
  // Every reference left one of the node tree's links (the driver's link to
  // itself holds none), and no client holding one of the channels.
  return referenceCount() - released == LinkReferences() && token_->channelsHeld.load() == 0;
}

void ZrixOhmlane::closeAbandonedSession() {
  // The test without the lock first: a client's reference, as every call
  // through the C API holds one, ends it at once.
  if (!token_ || sessionLock_ == nullptr || !AbandonedWithout(1)) {
    return;
  }
  std::unique_lock<std::recursive_mutex> lock(SessionLock(), std::try_to_lock);
  // A member in progress (on this thread, or Close itself releasing the
  // tree) or another thread inside a member holds the session: leave it.
  if (!lock.owns_lock() || membersRunning_ != 0 || closingAbandoned_ || !IsInitialized() || !AbandonedWithout(1)) {
    return;
  }
  closingAbandoned_ = true;
  IIviDriver_Close();
  closingAbandoned_ = false;
}

// IProvideClassInfo2

HRESULT ZrixOhmlane::GetClassInfo(ITypeInfo** out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = nullptr;
  std::lock_guard<std::recursive_mutex> lock(SessionLock());
  if (!classInfo_) {
    zrix::ComPtr<ITypeLib> library;
    HRESULT hr = LoadRegTypeLib(LIBID_ZrixOhmlaneLib, ZrixOhmlaneLibMajor, ZrixOhmlaneLibMinor, 0, library.put());
    if (FAILED(hr)) {
      return hr;
    }
    hr = library->GetTypeInfoOfGuid(CLSID_ZrixOhmlane, classInfo_.put());
    if (FAILED(hr)) {
      return hr;
    }
  }
  classInfo_->AddRef();
  *out = classInfo_.get();
  return S_OK;
}

HRESULT ZrixOhmlane::GetGUID(DWORD kind, GUID* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = GUID_NULL;
  return kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID ? E_FAIL : E_INVALIDARG;
}

HRESULT ZrixOhmlane::ReportException(const Haldor::ZRIXException& exception) {
  return reporter_->ReportError(exception.code, "ZrixOhmlane: " + exception.message);
}

HRESULT ZrixOhmlane::InitIO() {
  try {
    // The trace has just started: Initialize's own record begins in it.
    if (openingRecord_ != nullptr) {
      openingRecord_->BeginIfRecording();
    }
    std::string options = std::string("Simulate=") + flag(simulate_) + ",QueryInstrStatus=" +
                          flag(queryInstrumentStatus_) + ",Cache=" + flag(cache_) + ",RangeCheck=" + flag(rangeCheck_);
    if (recordCoercions_) {
      options += ",RecordCoercions=True";
    }
    if (interchangeCheck_) {
      options += ",InterchangeCheck=True";
    }
    options += ", DriverSetup = InitializedFromIVI=true";
    if (!driverSetup_.empty()) {
      options += "," + driverSetup_;
    }
    const std::string resource = GetResourceDescriptor();
    if (simulate_) {
      return S_OK;
    }
    return CallInstrument([&] { instrument_->Initialize(resource, InitIdQuery, InitReset, options); });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ZrixOhmlane::IdentifyInstrument() {
  try {
    std::string manufacturer, model, serial, firmware;
    HRESULT result = S_OK;
    if (simulate_) {
      manufacturer = classData_.vendor;
      model = GetDriverSetupOption("Model");
      if (model.empty()) {
        model = classData_.defaultModel;
      }
      serial = "simulated";
      firmware = "0.0";
    } else {
      std::string readManufacturer, readModel, readFirmware;
      try {
        instrument_->Identity->get_InstrumentManufacturer(readManufacturer);
        instrument_->Identity->get_InstrumentModel(readModel);
        instrument_->Platform->get_SerialNumber(serial);
        instrument_->Identity->get_InstrumentFirmwareRevision(readFirmware);
        manufacturer = readManufacturer;
        model = readModel;
        firmware = readFirmware;
      } catch (const Haldor::ZRIXException& exception) {
        result = ReportException(exception);
        if (FAILED(result)) {
          return result;
        }
      }
    }
    SetInstrumentIdentity(manufacturer + ";" + serial + ";" + firmware + ";" + model, manufacturer, model, serial,
                          firmware);
    return result;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ZrixOhmlane::CloseIO() {
  // A session opened for real is closed for real, also when it was switched
  // into simulation since.
  bool open = false;
  try {
    instrument_->get_Initialized(&open);
  } catch (...) {
    open = false;
  }
  if (!open) {
    return S_OK;
  }
  try {
    return CallInstrument([&] { instrument_->Close(); });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ZrixOhmlane::GetRepCapPhysicalNames(std::string_view repCapName, std::vector<std::string>* names) {
  if (repCapName != kChannelRepCap) {
    return Error(kMessageUnknownPhysicalSelector);
  }
  if (simulate_) {
    if (ModelIsInFamily(InstrumentModelField(), "TR3300")) {
      names->push_back("CH1");
    } else {
      for (int i = 1; i <= 4; ++i) {
        names->push_back("CH" + std::to_string(i));
      }
    }
    return S_OK;
  }
  return CallInstrument([&] {
    int32_t count = 0;
    instrument_->Channels->get_Count(&count);
    for (int32_t i = 1; i <= count; ++i) {
      names->push_back(instrument_->Channels->get_Name(i));
    }
  });
}
