// The configuration store step of Initialize, and the node services that
// answer from what it loaded: configurable initial settings, virtual and
// physical names.
#include <cstdio>

#include "framework/driver.h"
#include "framework/framework_text.h"
#include "platform/com/runtime.h"
#include "platform/config_store/config_store.h"
#include "platform/config_store/config_store_class.h"

namespace {

using config_store::ComponentKind;
using config_store::DataComponent;

constexpr const char* kSettingsName = "Configurable Initial Settings";
// A session's virtual names expand to at most this many names.
constexpr size_t kMaxVirtualNames = 65536;
// In-process server, in-process handler, local server, remote server.
constexpr DWORD kStoreContext = 0x17;

// Keeps the calling thread in COM for a scope: a thread that entered COM
// before stays as it was; one that had not is entered for the scope.
class ComThreadScope {
 public:
  ComThreadScope() : entered_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComThreadScope(const ComThreadScope&) = delete;
  ComThreadScope& operator=(const ComThreadScope&) = delete;
  ~ComThreadScope() {
    // CoInitializeEx also succeeds, with S_FALSE, on a thread already in the multithreaded
    // apartment and still raises its count, so that success needs its CoUninitialize too. A thread
    // in a different apartment gets a failure and no count, and an uninitialize here would take
    // away the count its owner holds.
    if (SUCCEEDED(entered_)) {
      CoUninitialize();
    }
  }

 private:
  HRESULT entered_;
};

// A component with the right name but another kind counts as absent: the callers then load no
// settings and succeed.
const DataComponent* settingsStructure(const std::vector<DataComponent>& components) {
  const DataComponent* settings = config_store::FindComponent(components, kSettingsName);
  return settings != nullptr && settings->kind == ComponentKind::Structure ? settings : nullptr;
}

}  // namespace

// The lowest layer of LoadConfiguration. A driver session overwrites all six flags afterwards,
// while the option string replaces just the ones it names; without a session these values stand
// for every flag the option string leaves out.
void CDriver::setDefaultFlags() {
  cache_ = true;
  interchangeCheck_ = false;
  queryInstrumentStatus_ = false;
  rangeCheck_ = true;
  recordCoercions_ = false;
  simulate_ = false;
}

// Takes the snapshot that ApplyInitialSettings replays and that put_Simulate consults before it
// lets simulation end. It has to run after the option string is processed, or the snapshot would
// miss the caller's overrides.
void CDriver::copyInitialFlags() {
  initialCache_ = cache_;
  initialInterchangeCheck_ = interchangeCheck_;
  initialQueryInstrumentStatus_ = queryInstrumentStatus_;
  initialRangeCheck_ = rangeCheck_;
  initialRecordCoercions_ = recordCoercions_;
  initialSimulate_ = simulate_;
}

// The caller's pointer is reset first and filled only after the store has been created and loaded,
// so a failure on the way leaves it null. Failures before loading come back as E_POINTER, later
// ones with the store's own code.
HRESULT CDriver::CreateConfigStore(zrix::ComPtr<IZrixConfigStore>* store) {
  store->reset();
  // The store is a COM class like any other: a class that cannot be made,
  // run or asked for the store's interface means there is no store.
  zrix::ComPtr<IUnknown> object;
  zrix::ComPtr<IZrixConfigStore> created;
  if (FAILED(CoCreateInstance(CLSID_ZrixConfigStore, nullptr, kStoreContext, IID_IUnknown, object.putVoid())) ||
      !object || FAILED(OleRun(object.get())) ||
      FAILED(object->QueryInterface(IID_IZrixConfigStore, created.putVoid())) || !created) {
    return E_POINTER;
  }
  try {
    std::string location;
    HRESULT result = created->get_ProcessDefaultLocation(&location);
    // The process default location wins; the master location is asked for only when the first call
    // succeeds with an empty text. A failure of the first call is returned without trying the
    // second.
    if (SUCCEEDED(result) && location.empty()) {
      result = created->get_MasterLocation(&location);
    }
    if (FAILED(result)) {
      return result;
    }
    config_store::LoadResult loaded;
    result = created->Deserialize(location, &loaded);
    if (loaded.status == config_store::LoadStatus::Invalid) {
      // No store, as the caller sees it; the fault is kept for the text of
      // a failure it may cause.
      storeFault_ = loaded.error;
    }
    if (FAILED(result)) {
      return result;
    }
  } catch (const std::bad_alloc&) {
    // LoadConfiguration gives up only on this code and treats other failures as having no store,
    // so an allocation failure must keep its own value. Catching it here also keeps the exception
    // from passing through the HRESULT interface.
    return E_OUTOFMEMORY;
  }
  *store = std::move(created);
  return S_OK;
}

// Builds the state in layers, weakest first: default flags, then the session or software module
// found in the store, then the option string. What a later layer names replaces what an earlier
// one set, so changing the order changes which source wins.
HRESULT CDriver::LoadConfiguration(std::string_view resourceName, std::string_view optionString) {
  // A store that cannot be created or loaded is no store: the resource name
  // is the descriptor and only the option string counts. The store object
  // goes when this step ends, whichever way it ends.
  const ComThreadScope com;
  storeFault_.clear();
  // Declared after the COM scope so that it is destroyed before it: the store has to be released
  // while the thread is still in COM. The session and module pointers below are used only while
  // this reference is held.
  zrix::ComPtr<IZrixConfigStore> store;
  const HRESULT created = CreateConfigStore(&store);
  // Returns before the members are reset, so the settings of an earlier load remain, apart from
  // the store fault cleared above.
  if (created == E_OUTOFMEMORY) {
    return created;
  }
  optionString_ = std::string(optionString);
  logicalName_.clear();
  ioResourceDescriptor_.clear();
  initOptions_.clear();
  driverSetupOptions_.clear();
  configurableInitialSettings_.clear();
  virtualToPhysical_.clear();
  physicalToVirtual_.clear();
  setDefaultFlags();

  HRESULT result = S_OK;
  const config_store::DriverSession* session = nullptr;
  // Compared with S_OK and not tested with FAILED, so a success code such as S_FALSE also means
  // that no session was found.
  if (store && store->GetDriverSession(resourceName, &session) != S_OK) {
    session = nullptr;
  }
  if (!store) {
    ioResourceDescriptor_ = std::string(resourceName);
    result = ProcessOptionString(optionString);
  } else if (session == nullptr) {
    // The name matches no session, so it is taken as the descriptor itself and logicalName_ stays
    // empty. Unlike the case without a store, the module for the class prefix must then exist, or
    // the step fails.
    ioResourceDescriptor_ = std::string(resourceName);
    const config_store::SoftwareModule* module = nullptr;
    if (store->GetSoftwareModule(classData_.prefix, &module) != S_OK) {
      module = nullptr;
    }
    if (module == nullptr) {
      IErrorReporter* reporter = GetErrorReporter();
      result = reporter ? reporter->UnrecoverableFailure(
                              "Software module could not be loaded from the IVI Configuration Store.")
                        : E_UNEXPECTED;
    } else {
      // Initial settings come before the option string so that a Model in its DriverSetup replaces
      // a model setting of the module. Each step runs only if the one before it succeeded.
      result = LoadConfigurableInitialSettings(module);
      result = SUCCEEDED(result) ? ProcessOptionString(optionString) : result;
      result = SUCCEEDED(result) ? LoadModuleNames(module) : result;
    }
  } else {
    logicalName_ = std::string(resourceName);
    // Three sources can set the model here, and the last one wins: the session's DriverSetup, then
    // its initial settings, then the DriverSetup of the option string.
    result = LoadDriverConfiguration(session);
    result = SUCCEEDED(result) ? LoadDriverInitialSettings(session) : result;
    if (SUCCEEDED(result)) {
      // This call clears driverSetup_ even for an empty option string, which is why the session's
      // text is put back below. The parsed driverSetupOptions_ of the session survive, because
      // they are cleared only when a new DriverSetup is processed.
      result = ProcessOptionString(optionString);
      // A session's DriverSetup stays the session's text unless the option
      // string brings its own.
      if (SUCCEEDED(result) && !SplitDriverSetup(optionString).hasDriverSetup) {
        driverSetup_ = session->driverSetup;
      }
    }
    // A session without a software module is accepted; it just adds no physical names.
    if (SUCCEEDED(result) && session->softwareModule != nullptr) {
      result = LoadModuleNames(session->softwareModule);
    }
  }
  // While simulating, IdentifyInstrument asks nothing of the instrument, so a model that no source
  // has named must come from the class data.
  if (simulate_ && instrumentModel_.empty()) {
    instrumentModel_ = classData_.defaultModel;
  }
  // Reached on failure as well, so the initial flags match the current ones whatever the result.
  copyInitialFlags();
  return result;
}

// Copies the session's values into the node. Names are loaded first, so if they fail the flags
// keep their defaults and the descriptor stays empty. A session without a hardware asset also
// gives an empty descriptor, which is not an error here.
HRESULT CDriver::LoadDriverConfiguration(const config_store::DriverSession* session) {
  if (session == nullptr) {
    return ReportInvalidValue("LoadDriverConfiguration", "pDriverSession", int32_t{0});
  }
  const HRESULT names = LoadVirtualNames(session);
  if (FAILED(names)) {
    return names;
  }
  ioResourceDescriptor_.clear();
  if (session->hardwareAsset != nullptr) {
    ioResourceDescriptor_ = session->hardwareAsset->ioResourceDescriptor;
  }
  cache_ = session->cache;
  interchangeCheck_ = session->interchangeCheck;
  queryInstrumentStatus_ = session->queryInstrStatus;
  rangeCheck_ = session->rangeCheck;
  recordCoercions_ = session->recordCoercions;
  simulate_ = session->simulate;
  return ProcessDriverSetup(session->driverSetup);
}

HRESULT CDriver::LoadDriverInitialSettings(const config_store::DriverSession* session) {
  if (session == nullptr) {
    return ReportInvalidValue("LoadDriverConfiguration", "spDriverSession", int32_t{0});
  }
  const DataComponent* settings = settingsStructure(session->dataComponents);
  return settings ? LoadConfigurableInitialSettings(settings) : S_OK;
}

HRESULT CDriver::LoadConfigurableInitialSettings(const config_store::SoftwareModule* module) {
  if (module == nullptr) {
    return ReportInvalidValue("LoadConfigurableInitialSettings", "spSoftwareModule", int32_t{0});
  }
  const DataComponent* settings = settingsStructure(module->dataComponents);
  return settings ? LoadConfigurableInitialSettings(settings) : S_OK;
}

// Stores each scalar component under its trimmed, lower-case name, the form the getters search
// for. A component named " Model " is therefore found as "model", and names differing only in case
// or outer blanks share one key.
HRESULT CDriver::LoadConfigurableInitialSettings(const config_store::DataComponent* settings) {
  if (settings == nullptr) {
    return ReportInvalidValue("LoadConfigurableInitialSettings", "spConfigSettings", int32_t{0});
  }
  for (const DataComponent& component : settings->components) {
    const std::string name = ToLowerAscii(TrimBlanks(component.name));
    switch (component.kind) {
      case ComponentKind::String:
        configurableInitialSettings_.set(name, zrix::Variant(std::string_view(component.stringValue)));
        break;
      case ComponentKind::Integer:
        configurableInitialSettings_.set(name, zrix::Variant(component.integerValue));
        break;
      case ComponentKind::Real:
        configurableInitialSettings_.set(name, zrix::Variant(component.realValue));
        break;
      case ComponentKind::Boolean:
        configurableInitialSettings_.set(
            name, zrix::Variant(static_cast<int16_t>(component.booleanValue ? VARIANT_TRUE : VARIANT_FALSE)));
        break;
      // Nested structures and unknown kinds are skipped without an error; only the direct children
      // of the settings structure are read.
      case ComponentKind::Structure:
      case ComponentKind::Other:
        break;
    }
  }
  return LoadModelSetting();
}

// Only a text setting changes the model. With a number under that name, or no such setting,
// instrumentModel_ keeps its value and the call still succeeds.
HRESULT CDriver::LoadModelSetting() {
  const zrix::Variant* model = configurableInitialSettings_.find("model");
  if (model != nullptr && model->vt == VT_BSTR) {
    instrumentModel_ = zrix::utf8FromBstr(model->bstrVal);
  }
  return S_OK;
}

// Fills both directions together. A name with ranges is expanded to one entry per index: name
// "Ch", target "CH", minimum 1, maximum 4 and starting physical index 5 give Ch1 to CH5 up to Ch4
// to CH8. A range whose minimum exceeds its maximum adds nothing.
HRESULT CDriver::LoadVirtualNames(const config_store::DriverSession* session) {
  virtualToPhysical_.clear();
  physicalToVirtual_.clear();
  if (session == nullptr) {
    return ReportInvalidValue("LoadVirtualNames", "pDriverSession", int32_t{0});
  }
  size_t count = 0;
  // Keys are lower-cased for lookup while values keep their spelling. The count covers expansions,
  // not distinct names, so duplicates use up the limit too. Entry 65537 is still written before
  // false is returned; the cleanup below removes it.
  auto enter = [this, &count](const std::string& virtualName, const std::string& physicalName) {
    virtualToPhysical_.set(ToLowerAscii(virtualName), physicalName);
    physicalToVirtual_.set(ToLowerAscii(physicalName), virtualName);
    return ++count <= kMaxVirtualNames;
  };
  for (const config_store::VirtualName& name : session->virtualNames) {
    bool within = true;
    // The bare name is entered only when it has no ranges; otherwise only its indexed forms exist.
    if (name.ranges.empty()) {
      within = enter(name.name, name.mapTo);
    }
    for (const config_store::VirtualRange& range : name.ranges) {
      // 64-bit indices: a range ending at the largest 32-bit value ends.
      for (int64_t k = range.minimum; within && k <= range.maximum; ++k) {
        // With startingPhysicalIndex 5 and minimum 1, k = 3 gives 5 + 3 - 1 = 7.
        const int64_t physical = static_cast<int64_t>(range.startingPhysicalIndex) + k - range.minimum;
        within = enter(name.name + std::to_string(k), name.mapTo + std::to_string(physical));
      }
    }
    // Both tables are emptied so that no partly expanded mapping remains in use after the failure.
    if (!within) {
      virtualToPhysical_.clear();
      physicalToVirtual_.clear();
      IErrorReporter* reporter = GetErrorReporter();
      return reporter ? reporter->UnrecoverableFailure("The virtual names of driver session '" + session->name +
                                                       "' expand to more than " +
                                                       std::to_string(kMaxVirtualNames) + " names.")
                      : E_UNEXPECTED;
    }
  }
  return S_OK;
}

// Each name is its own key and value: the table serves as the set that GetRepCapPhysicalName
// checks for membership.
HRESULT CDriver::LoadModuleNames(const config_store::SoftwareModule* module) {
  if (module == nullptr) {
    return ReportInvalidValue("LoadModuleNames", "spSoftwareModule", int32_t{0});
  }
  for (const std::string& name : module->physicalNames) {
    moduleNames_.set(name, name);
  }
  return S_OK;
}

// VariantCopy clears the destination before it copies, so the caller must pass an initialized
// VARIANT. False covers an unknown name, a null pointer and a failed copy alike.
bool CDriver::GetConfigurableInitialSetting(std::string_view name, VARIANT* value) {
  const zrix::Variant* stored = configurableInitialSettings_.find(ToLowerAscii(name));
  return stored != nullptr && value != nullptr && SUCCEEDED(VariantCopy(value, stored));
}

namespace {

// Converts into a local VARIANT, leaving the stored setting in its own type, and writes the output
// only on success, so a default the caller placed there survives. For example, a Real 3.7 asked
// for as int32_t arrives as 4.
template <typename T>
bool convertedSetting(const zrix::Variant* stored, VARTYPE type, T* out, T (*take)(const VARIANT&)) {
  if (stored == nullptr || out == nullptr) {
    return false;
  }
  zrix::Variant converted;
  if (FAILED(VariantChangeType(&converted, stored, 0, type))) {
    return false;
  }
  *out = take(converted);
  return true;
}

}  // namespace

bool CDriver::GetConfigurableInitialSetting(std::string_view name, bool* value) {
  return convertedSetting<bool>(configurableInitialSettings_.find(ToLowerAscii(name)), VT_BOOL, value,
                                [](const VARIANT& v) { return v.boolVal != 0; });
}

bool CDriver::GetConfigurableInitialSetting(std::string_view name, double* value) {
  return convertedSetting<double>(configurableInitialSettings_.find(ToLowerAscii(name)), VT_R8, value,
                                  [](const VARIANT& v) { return v.dblVal; });
}

bool CDriver::GetConfigurableInitialSetting(std::string_view name, int32_t* value) {
  return convertedSetting<int32_t>(configurableInitialSettings_.find(ToLowerAscii(name)), VT_I4, value,
                                   [](const VARIANT& v) { return v.lVal; });
}

// No conversion here, unlike the bool and numeric overloads: an Integer setting asked for as text
// gives false.
bool CDriver::GetConfigurableInitialSetting(std::string_view name, std::string* value) {
  const zrix::Variant* stored = configurableInitialSettings_.find(ToLowerAscii(name));
  if (stored == nullptr || value == nullptr || stored->vt != VT_BSTR) {
    return false;
  }
  *value = zrix::utf8FromBstr(stored->bstrVal);
  return true;
}

// Maps a virtual name to its physical name and drops a qualifier up to the first "!!": a mapping
// to "Channel!!CH1" returns "CH1". A name without a mapping goes through the same step, so a
// qualified name given directly is shortened too.
std::string CDriver::GetPhysicalName(std::string_view virtualName) {
  if (PhysicalNameIsItself(virtualName)) {
    return std::string(virtualName);
  }
  const std::string* mapped = virtualToPhysical_.empty() ? nullptr : virtualToPhysical_.find(ToLowerAscii(virtualName));
  std::string name = mapped ? *mapped : std::string(virtualName);
  const size_t marker = name.find("!!");
  return marker == std::string::npos ? name : name.substr(marker + 2);
}

// A name without an entry comes back as given, so the result alone does not tell whether a mapping
// exists.
std::string CDriver::GetVirtualName(std::string_view physicalName) {
  const std::string* mapped = physicalToVirtual_.find(ToLowerAscii(physicalName));
  return mapped ? *mapped : std::string(physicalName);
}

// Returns the qualified form only if the software module lists it: "Channel" and "CH1" give
// "Channel!!CH1" when that text is in moduleNames_, and plain "CH1" otherwise.
std::string CDriver::GetRepCapPhysicalName(std::string_view repCapName, std::string_view name) {
  std::string combined = std::string(repCapName) + "!!" + std::string(name);
  return moduleNames_.contains(combined) ? combined : std::string(name);
}
