#pragma once
// The driver node: the session of one driver object. It holds the six
// inherent flags and their initial copies, the identity texts, the option
// and configuration tables, the class data the concrete driver class fills
// in, the coercion-record queue, the trace settings and the call-context
// stack, and implements the option string, the configuration store and the
// framework's defaults of the IVI inherent members.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/call_context.h"
#include "framework/coercion_record_queue.h"
#include "framework/name_table.h"
#include "framework/node.h"
#include "framework/option_pairs.h"
#include "platform/com/com.h"
#include "framework/trace_file.h"

namespace config_store {
struct DataComponent;
struct DriverSession;
struct SoftwareModule;
}  // namespace config_store
struct IZrixConfigStore;

// What the concrete driver class writes while it is constructed.
struct DriverClassData {
  std::string prefix;  // the driver's software module in the configuration store
  std::string identifier;
  std::string vendor;
  std::string description;
  std::string revision;
  std::string groupCapabilities;
  std::string supportedInstrumentModels;
  std::string defaultModel;
  int32_t specificationMinorVersion = 0;
  int32_t specificationMajorVersion = 0;
  bool interchangeCheckingSupported = false;
  int32_t selfTestTimeout = 30000;  // milliseconds
  int32_t disableTimeout = 30000;
  int32_t resetTimeout = 30000;
  int32_t coercionRecordCapacity = 0;
};

class CDriver : public CNode, public IEnumFormatter {
 public:
  CDriver() = default;
  ~CDriver() override = default;

  // Node services answered by the session.
  HRESULT FinalConstruct() override;
  void FinalRelease() override;
  CDriver* GetDriver() override { return this; }
  CTraceFile* GetTrace() override { return trace_.get(); }
  std::string GetInstrumentModel() override { return initialized_ ? instrumentModel_ : std::string(); }
  std::string GetResourceDescriptor() override { return ioResourceDescriptor_; }
  std::string GetInitOption(std::string_view name) override;
  std::string GetDriverSetupOption(std::string_view name) override;
  bool GetConfigurableInitialSetting(std::string_view name, bool* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, double* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, int32_t* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, std::string* value) override;
  bool GetConfigurableInitialSetting(std::string_view name, VARIANT* value) override;
  std::string GetPhysicalName(std::string_view virtualName) override;
  // Whether GetPhysicalName gives the name itself: no virtual names, and
  // no "!!" of a qualified name.
  bool PhysicalNameIsItself(std::string_view name) const {
    return virtualToPhysical_.empty() && name.find("!!") == std::string_view::npos;
  }
  std::string GetVirtualName(std::string_view physicalName) override;
  std::string GetRepCapPhysicalName(std::string_view repCapName, std::string_view name) override;
  bool IsInitialized() override { return initialized_; }
  // The model tests on the stored model itself, which on a session of many
  // cards is a long text.
  bool InstrumentFamilyIs(std::string_view family) override {
    return initialized_ && ModelIsInFamily(instrumentModel_, family);
  }
  bool InstrumentModelIs(std::string_view model) override { return initialized_ && instrumentModel_ == model; }
  bool GetCache() override { return cache_; }
  bool GetInterchangeCheck() override { return interchangeCheck_; }
  bool GetQueryInstrumentStatus() override { return queryInstrumentStatus_; }
  bool GetRangeCheck() override { return rangeCheck_; }
  bool GetRecordCoercions() override { return recordCoercions_; }
  bool GetSimulate() override { return simulate_; }
  CoercionRecordQueue* GetCoercionRecordQueue() override { return coercionRecords_.get(); }

  // The call-context stack (call_context.h).
  HRESULT PushCallContext(const CallContext& context) { return callContexts_.Push(context); }
  HRESULT PopCallContext() { return callContexts_.Pop(); }
  const CallContext* GetCallContext() override;
  const CallContextStack& CallContexts() const { return callContexts_; }

  // IEnumFormatter, over the converters of the model table.
  HRESULT EnumValueToText(std::string_view typeName, int16_t value, std::string* text) override;
  HRESULT EnumTextToValue(std::string_view typeName, std::string_view text, int16_t* value) override;
  int32_t LongestEnumText(std::string_view typeName) override;

  // Opening and closing a session (driver_session.cpp). No exception
  // leaves either; every failure is a result with error information.
  HRESULT Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR optionString);
  HRESULT Close();
  HRESULT StartTrace();

  // The concrete class's creation and release hooks.
  virtual HRESULT OnFinalConstruct() = 0;
  virtual void OnFinalRelease() = 0;

  // Option string (driver_options.cpp).
  HRESULT ProcessOptionString(std::string_view optionString);
  HRESULT ProcessInitOption(std::string_view name, std::string_view value);
  HRESULT ProcessDriverSetup(std::string_view driverSetup);
  HRESULT ProcessDriverSetupOption(std::string_view name, std::string_view value);

  // Configuration store (driver_configuration.cpp).
  HRESULT LoadConfiguration(std::string_view resourceName, std::string_view optionString);
  HRESULT CreateConfigStore(zrix::ComPtr<IZrixConfigStore>* store);
  HRESULT LoadDriverConfiguration(const config_store::DriverSession* session);
  HRESULT LoadDriverInitialSettings(const config_store::DriverSession* session);
  HRESULT LoadConfigurableInitialSettings(const config_store::SoftwareModule* module);
  HRESULT LoadConfigurableInitialSettings(const config_store::DataComponent* settings);
  HRESULT LoadVirtualNames(const config_store::DriverSession* session);
  HRESULT LoadModuleNames(const config_store::SoftwareModule* module);
  HRESULT LoadModelSetting();

  // The IVI inherent members' defaults (driver_inherent.cpp).
  virtual HRESULT get_Initialized(VARIANT_BOOL* val);
  virtual HRESULT Disable();
  virtual HRESULT ErrorQuery(LONG* errorCode, BSTR* errorMessage);
  virtual HRESULT LockObject();
  virtual HRESULT Reset();
  virtual HRESULT ResetWithDefaults();
  virtual HRESULT SelfTest(LONG* testResult, BSTR* testMessage);
  virtual HRESULT UnlockObject();
  virtual HRESULT get_Description(BSTR* val);
  virtual HRESULT get_Revision(BSTR* val);
  virtual HRESULT get_Vendor(BSTR* val);
  virtual HRESULT get_GroupCapabilities(BSTR* val);
  virtual HRESULT get_Identifier(BSTR* val);
  virtual HRESULT get_InstrumentFirmwareRevision(BSTR* val);
  virtual HRESULT get_InstrumentManufacturer(BSTR* val);
  virtual HRESULT get_InstrumentModel(BSTR* val);
  virtual HRESULT get_SpecificationMajorVersion(LONG* val);
  virtual HRESULT get_SpecificationMinorVersion(LONG* val);
  virtual HRESULT get_SupportedInstrumentModels(BSTR* val);
  virtual HRESULT get_LogicalName(BSTR* val);
  virtual HRESULT get_IoResourceDescriptor(BSTR* val);
  virtual HRESULT get_Cache(VARIANT_BOOL* val);
  virtual HRESULT put_Cache(VARIANT_BOOL val);
  virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val);
  virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val);
  virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val);
  virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val);
  virtual HRESULT get_RangeCheck(VARIANT_BOOL* val);
  virtual HRESULT put_RangeCheck(VARIANT_BOOL val);
  virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val);
  virtual HRESULT put_RecordCoercions(VARIANT_BOOL val);
  virtual HRESULT get_Simulate(VARIANT_BOOL* val);
  virtual HRESULT put_Simulate(VARIANT_BOOL val);
  virtual HRESULT get_DriverSetup(BSTR* val);
  virtual HRESULT InvalidateAllAttributes();
  virtual HRESULT ClearInterchangeWarnings();
  virtual HRESULT GetNextInterchangeWarning(BSTR* pbstrWarning);
  virtual HRESULT ResetInterchangeCheck();
  virtual HRESULT GetNextCoercionRecord(BSTR* val);
  virtual HRESULT AttachToExistingCSession();
  virtual HRESULT get_NativeCHandle(LONG* val);

  virtual HRESULT IdentifyInstrument();
  virtual HRESULT InitIO();
  virtual HRESULT ClearStatus();
  virtual HRESULT CloseIO();
  virtual HRESULT ApplyInitialSettings();
  virtual std::string GetInstrumentSerialNumber() { return instrumentSerialNumber_; }
  virtual void SetQueryInstrumentStatus(bool value) { queryInstrumentStatus_ = value; }
  virtual bool GetInitializeReset() { return resetRequested_; }
  virtual bool GetInitializeIdQuery() { return idQueryRequested_; }

  void SetInstrumentIdentity(std::string_view identification, std::string_view manufacturer, std::string_view model,
                             std::string_view serialNumber, std::string_view firmwareRevision);

  // Read access for the driver class and the tests.
  const DriverClassData& ClassData() const { return classData_; }
  const std::string& OptionString() const { return optionString_; }
  const std::string& LogicalName() const { return logicalName_; }
  const std::string& DriverSetup() const { return driverSetup_; }
  const std::string& InstrumentModelField() const { return instrumentModel_; }
  bool InitialSimulate() const { return initialSimulate_; }
  // Why the last Initialize found no store in a store file that is there
  // ("<file>: <fault>"), or empty.
  const std::string& StoreFault() const { return storeFault_; }

 protected:
  // Answers a text output: null pointer, then a BSTR (E_OUTOFMEMORY).
  HRESULT returnText(BSTR* out, std::string_view member, std::string_view parameter, std::string_view text);
  HRESULT returnFlag(VARIANT_BOOL* out, std::string_view member, bool flag);
  HRESULT notSupported(std::string_view member);

  DriverClassData classData_;
  bool cache_ = false;
  bool interchangeCheck_ = false;
  bool queryInstrumentStatus_ = false;
  bool rangeCheck_ = false;
  bool recordCoercions_ = false;
  bool simulate_ = false;
  bool initialCache_ = false;
  bool initialInterchangeCheck_ = false;
  bool initialQueryInstrumentStatus_ = false;
  bool initialRangeCheck_ = false;
  bool initialRecordCoercions_ = false;
  bool initialSimulate_ = false;
  bool resetRequested_ = false;
  bool idQueryRequested_ = false;
  bool initialized_ = false;
  std::string optionString_;
  std::string logicalName_;
  std::string ioResourceDescriptor_;
  std::string driverSetup_;
  std::string instrumentManufacturer_;
  std::string instrumentModel_;
  std::string instrumentSerialNumber_;
  std::string instrumentFirmwareRevision_;
  std::string identificationText_;
  std::string storeFault_;
  NameTable<std::string> initOptions_;
  NameTable<std::string> driverSetupOptions_;
  NameTable<zrix::Variant> configurableInitialSettings_;
  NameTable<std::string> virtualToPhysical_;
  NameTable<std::string> physicalToVirtual_;
  NameTable<std::string> moduleNames_;
  std::unique_ptr<CoercionRecordQueue> coercionRecords_;
  std::unique_ptr<CTraceFile> trace_ = std::make_unique<CTraceFile>();
  CallContextStack callContexts_;

 private:
  void copyInitialFlags();
  void setDefaultFlags();
};
