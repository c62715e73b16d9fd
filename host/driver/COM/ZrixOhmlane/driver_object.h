#pragma once
// ZrixOhmlane: the creatable driver object. One object is one driver
// session: the framework's root node with the IVI inherent interfaces, the
// driver's own instrument interfaces, its error reporter and the instrument
// object ImpOhmlane it owns from creation to destruction.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZrixOhmlane.h"
#include "framework/call_context.h"
#include "channel_index.h"
#include "channel_lookup.h"
#include "framework/driver_template.h"
#include "module.h"
#include "errors/internal_exception.h"
#include "session_token.h"
#include "framework/zrix_ohmlane_error_reporter.h"

class LibOhmlane;
class CMethodTrace;
class ZrixOhmlaneChannel;

class ZrixOhmlane : public _Driver<ZrixOhmlane>,
                    public IProvideClassInfo2,
                    public IZrixOhmlane,
                    public IZrixOhmlanePlatform,
                    public IZrixOhmlaneTrigger,
                    public IZrixOhmlaneChannels,
                    public IZrixOhmlaneTemperature,
                    public IZrixOhmlaneSelfTest,
                    public IZrixOhmlaneChannelLookup {
 public:
  ZrixOhmlane();
  ~ZrixOhmlane() override;

  // IUnknown, for every interface of the object: the outer object's when
  // aggregated.
  HRESULT QueryInterface(REFIID riid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // The object's own IUnknown (the inner one when aggregated).
  HRESULT InnerQueryInterface(REFIID riid, void** out);
  ULONG InnerAddRef() { return addReference(); }
  ULONG InnerRelease();
  void SetOuter(IUnknown* outer) { outer_ = outer; }
  HRESULT QueryOwnInterface(REFIID riid, void** out);
  bool SupportsErrorInfo(REFIID riid);

  // Creation: class data, error reporter, the framework's FinalConstruct.
  HRESULT FinalConstruct() override;

  // Node services.
  HRESULT OnFinalConstruct() override;
  void OnFinalRelease() override;
  HRESULT OnInitialized() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  IIoSession* GetIoSession() override { return nullptr; }
  IErrorReporter* GetErrorReporter() override { return reporter_.get(); }
  std::string GetName() override;
  bool InstrumentModelIsSupported() override { return true; }
  const RepCapTableEntry* GetRepCapTable() override;

  // IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** out) override;
  HRESULT GetGUID(DWORD kind, GUID* out) override;

  // IIviDriver, as the base of IZrixOhmlane: the same entries as the
  // IIviDriver part.
  HRESULT get_DriverOperation(IIviDriverOperation** val) override { return IIviDriver_get_DriverOperation(val); }
  HRESULT get_Identity(IIviDriverIdentity** val) override { return IIviDriver_get_Identity(val); }
  HRESULT get_Utility(IIviDriverUtility** val) override { return IIviDriver_get_Utility(val); }
  HRESULT Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR options) override {
    return IIviDriver_Initialize(resourceName, idQuery, reset, options);
  }
  HRESULT get_Initialized(VARIANT_BOOL* val) override { return IIviDriver_get_Initialized(val); }
  HRESULT Close() override { return IIviDriver_Close(); }

  // The IVI inherent members (driver_inherent_members.cpp,
  // driver_identity_members.cpp): each runs the member entry, then its
  // answer from the node or from the instrument layer.
  HRESULT IIviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR options);
  HRESULT IIviDriver_Close();
  HRESULT IIviDriver_get_DriverOperation(IIviDriverOperation** val);
  HRESULT IIviDriver_get_Identity(IIviDriverIdentity** val);
  HRESULT IIviDriver_get_Utility(IIviDriverUtility** val);
  HRESULT IIviDriver_get_Initialized(VARIANT_BOOL* val);
#define ZRIX_DECLARE_INHERENT(interface, member, parameters, arguments) HRESULT interface##_##member parameters;
  ZRIX_IVI_OPERATION_MEMBERS(ZRIX_DECLARE_INHERENT)
  ZRIX_IVI_IDENTITY_MEMBERS(ZRIX_DECLARE_INHERENT)
  ZRIX_IVI_UTILITY_MEMBERS(ZRIX_DECLARE_INHERENT)
#undef ZRIX_DECLARE_INHERENT

  // The node tree's channel names.
  HRESULT GetRepCapPhysicalNames(std::string_view repCapName, std::vector<std::string>* names) override;

  // The framework's open, identify and close steps.
  HRESULT InitIO() override;
  HRESULT IdentifyInstrument() override;
  HRESULT CloseIO() override;

  // IZrixOhmlane
  HRESULT GetOdometers(BSTR relayList, SAFEARRAY** count) override;
  HRESULT get_BackplaneFailsafe(VARIANT_BOOL* val) override;
  HRESULT get_OverTemperature(LONG* val) override;
  HRESULT get_Platform(IZrixOhmlanePlatform** val) override;
  HRESULT get_Trigger(IZrixOhmlaneTrigger** val) override;
  HRESULT get_Channels(IZrixOhmlaneChannels** val) override;
  HRESULT get_Temperature(IZrixOhmlaneTemperature** val) override;
  HRESULT get_SelfTest(IZrixOhmlaneSelfTest** val) override;

  // IZrixOhmlanePlatform
  HRESULT CloseLogFile() override;
  HRESULT OpenLogFile(BSTR fileName, BSTR accessMode) override;
  HRESULT get_SerialNumber(BSTR* val) override;
  HRESULT get_InstrumentHardwareRevision(BSTR* val) override;

  // IZrixOhmlaneTrigger
  HRESULT get_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum* val) override;
  HRESULT put_BackplaneOutput(ZrixOhmlaneBackplaneTriggerEnum val) override;
  HRESULT get_OutputSource(ZrixOhmlaneOutputSourceEnum* val) override;
  HRESULT put_OutputSource(ZrixOhmlaneOutputSourceEnum val) override;

  // IZrixOhmlaneChannels
  HRESULT get_Count(LONG* val) override;
  HRESULT get_Name(LONG index, BSTR* val) override;
  HRESULT get_Item(BSTR name, IZrixOhmlaneChannel** val) override;

  // IZrixOhmlaneChannelLookup (the C API's, driver_channels.cpp)
  HRESULT CallChannel(const char* name, std::size_t length, ChannelCall call, void* context,
                      HRESULT* result) override;

  // IZrixOhmlaneTemperature
  HRESULT get_BoardTemperature(double* val) override;
  HRESULT get_Units(ZrixOhmlaneTemperatureUnitsEnum* val) override;
  HRESULT put_Units(ZrixOhmlaneTemperatureUnitsEnum val) override;

  // IZrixOhmlaneSelfTest
  HRESULT GetStatus(LONG* status, BSTR* message) override;
  HRESULT Initiate() override;
  HRESULT get_Report(BSTR* val) override;

  // The instrument object (owned; valid from FinalConstruct to FinalRelease).
  LibOhmlane* Instrument() const { return instrument_; }

  // Runs one instrument member: the lock, the call context, the
  // initialised check and the cleared error information, then the body,
  // whose instrument exceptions become COM errors.
  template <typename Body>
  HRESULT RunMember(const CallContext& context, Body&& body);
  // Hands out one of the object's own sub-object interfaces (allowed
  // before Initialize).
  template <typename I>
  HRESULT SubObject(const CallContext& context, I** val);
  // The instrument layer's exception as the member's result, with the
  // error information "ZrixOhmlane: " and its message.
  HRESULT ReportException(const Haldor::ZRIXException& exception);
  // Runs instrument-layer calls; a ZRIXException becomes the result.
  template <typename Calls>
  HRESULT CallInstrument(Calls&& calls);

  // Whether the session is abandoned once `released` references go: every
  // reference left is the node tree's and no client holds a channel. The
  // counts are kept as references come and go, so this costs the same
  // whatever the number of channels. A channel asks it under the token's
  // lock before it lets the driver look for itself.
  bool AbandonedWithout(ULONG released);

  // The session lock (the driver object's lock, which its channels take
  // too) and the token the channels keep.
  std::recursive_mutex& SessionLock() { return ObjectLock(); }
  const zrix_ohmlane::SessionTokenPtr& Token() const { return token_; }

  // Members in progress on the driver (counted under the session lock).
  struct MemberScope {
    explicit MemberScope(ZrixOhmlane& driver) : driver_(driver) { ++driver_.membersRunning_; }
    ~MemberScope() { --driver_.membersRunning_; }
    MemberScope(const MemberScope&) = delete;
    MemberScope& operator=(const MemberScope&) = delete;
    ZrixOhmlane& driver_;
  };

 private:
  struct SessionChannels;
  // The session's list of channels with its index, made once per list;
  // null when there is no list.
  const SessionChannels* currentChannels();
  // The channel get_Item answers for a name (trimmed): the only channel for
  // the empty name, else the one whose physical name matches the name's
  // physical name without regard to case, the first in creation order;
  // null when none does.
  ZrixOhmlaneChannel* channelNamed(const SessionChannels& channels, std::string_view wanted);
  // Closes the session when the reference being released is the last one
  // from outside (the node tree's and the driver's own lists aside).
  void closeAbandonedSession();

  zrix_ohmlane::ModuleLock moduleLock_;
  std::unique_ptr<CZrixOhmlaneErrorReporter> reporter_;
  LibOhmlane* instrument_ = nullptr;
  zrix::ComPtr<ITypeInfo> classInfo_;
  bool InitIdQuery = false;
  bool InitReset = false;
  // The record of the Initialize in progress: it starts once Initialize
  // has opened the trace file.
  CMethodTrace* openingRecord_ = nullptr;
  IUnknown* outer_ = nullptr;
  zrix_ohmlane::SessionTokenPtr token_;
  int membersRunning_ = 0;
  bool closingAbandoned_ = false;
  // The channels of the children's generation they were indexed for
  // (under the session lock).
  struct SessionChannels {
    bool valid = false;
    uint64_t generation = 0;
    const std::vector<CNode*>* list = nullptr;
    ChannelIndex byName;
  };
  SessionChannels channels_;
};

template <typename Calls>
HRESULT ZrixOhmlane::CallInstrument(Calls&& calls) {
  try {
    calls();
    return S_OK;
  } catch (const Haldor::ZRIXException& exception) {
    return ReportException(exception);
  }
}
