#pragma once
// ZrixOhmlane: the creatable driver object. One object is one driver
// session: the framework's root node with the IVI inherent interfaces, the
// driver's own instrument interfaces, its error reporter and the instrument
// object ImpOhmlane it owns from creation to destruction. Its first base is
// a module lock, held until the last of its destruction has run.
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
#include "member_entry.h"
#include "module.h"
#include "errors/internal_exception.h"
#include "session_token.h"
#include "framework/zrix_ohmlane_error_reporter.h"

class LibOhmlane;
class CMethodTrace;
class ZrixOhmlaneChannel;

class ZrixOhmlane : private zrix_ohmlane::ModuleLock,
                    public _Driver<ZrixOhmlane>,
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

  // The object is made as zrix::ComObject<ZrixOhmlane> or, aggregated, as
  // zrix::AggObject<ZrixOhmlane> (class_factory.cpp), which give IUnknown;
  // the interfaces of the object answer the outer object's when aggregated.
  static constexpr bool aggregatable = true;
  // IUnknown is the first interface of the map, ISupportErrorInfo.
  IUnknown* identity() { return static_cast<ISupportErrorInfo*>(this); }
  HRESULT QueryInterface(REFIID riid, void** out) override = 0;
  ULONG AddRef() override = 0;
  ULONG Release() override = 0;
  void* findInterface(REFIID riid);
  HRESULT QueryOwnInterface(REFIID riid, void** out);
  bool SupportsErrorInfo(REFIID riid);
  // A reference on the object's own count (the aggregate's when
  // aggregated), which a channel holds for its call.
  ULONG InnerAddRef() { return internalAddRef(); }
  ULONG InnerRelease();
  // The object's count: before a reference goes, the session is closed when
  // that reference is the last one from outside the node tree and no client
  // holds a channel; the last one goes under the token's lock, so that no
  // channel takes the driver while it is destroyed. After the decrement the
  // object belongs to whoever holds the rest and is not touched again.
  ULONG internalRelease() {
    ULONG left = 0;
    // Another reference from outside the tree stays (tested and counted
    // down in one step): its own release looks at the session.
    if (releaseAbove(LinkReferences() + 1, left)) {
      return left;
    }
    return releaseLookingAtTheSession();
  }

  // Creation: class data, error reporter, the framework's FinalConstruct;
  // release: the framework's, then the error reporter.
  HRESULT FinalConstruct() override;
  void FinalRelease() override;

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

  // The instrument layer's exception as the member's result, with the
  // error information "ZrixOhmlane: " and its message.
  HRESULT ReportException(const Haldor::ZRIXException& exception);
  // Runs instrument-layer calls; a ZRIXException becomes the result.
  template <typename Calls>
  HRESULT CallInstrument(Calls&& calls);
  // Answers a number and a text into two [in, out] values: 0 and
  // `simulated` while simulating, otherwise what read(&number, &text) gives
  // from the instrument layer, whose warning is the result (with the values
  // replaced too, unless `warningAlone`). The values keep what was passed
  // until both are there; the text passed in is freed.
  template <typename Read>
  HRESULT NumberAndText(LONG* number, BSTR* text, const char* simulated, bool warningAlone, Read&& read) {
    int32_t code = 0;
    std::string message;
    HRESULT result = S_OK;
    if (GetSimulate()) {
      message = simulated;
    } else {
      result = CallInstrument([&] { read(&code, &message); });
      if (FAILED(result) || (warningAlone && result != S_OK)) {
        return result;
      }
    }
    const HRESULT replaced = zrix_ohmlane::ValueTraits<BSTR>::Replace(text, message);
    if (FAILED(replaced)) {
      return replaced;
    }
    *number = code;
    return result;
  }
  // Reads one value from the instrument layer, (object->*get)(&value), and
  // hands it on only when the call returned.
  template <typename Object, typename Class, typename Value>
  HRESULT ReadInstrument(Object* object, int32_t (Class::*get)(Value*), Value* out) {
    return CallInstrument([&] {
      Value value{};
      (object->*get)(&value);
      *out = value;
    });
  }

  // Whether the session is abandoned once `released` references go: every
  // reference left is the node tree's and no client holds a channel. The
  // counts are kept as references come and go, so this costs the same
  // whatever the number of channels. A channel asks it under the token's
  // lock before it lets the driver look for itself.
  bool AbandonedWithout(ULONG released);

  // The session lock is the instrument object's session mutex
  // (ImpZrixInherent::sessionMutex()), the session's one lock: every member
  // of the driver object and of its channels holds it for the whole call,
  // which guards the framework's state (call contexts, caches, trace, node
  // tree), and every instrument operation takes it again inside (it is
  // recursive). It exists from FinalConstruct to FinalRelease.
  std::recursive_mutex& SessionLock() { return *sessionLock_; }
  // The token the channels keep.
  const zrix_ohmlane::SessionTokenPtr& Token() const { return token_; }

  // Members in progress on the driver (counted under the session lock).
  struct MemberScope {
    explicit MemberScope(ZrixOhmlane& driver) : driver_(driver) { ++driver_.membersRunning_; }
    ~MemberScope() { --driver_.membersRunning_; }
    MemberScope(const MemberScope&) = delete;
    MemberScope& operator=(const MemberScope&) = delete;
    ZrixOhmlane& driver_;
  };

  // The scope of the driver object's members: the session lock and the
  // count of members in progress, on the driver node.
  class Scope {
   public:
    explicit Scope(ZrixOhmlane& driver) : driver_(driver) {}
    // Inlined into each member, as the entry is.
    template <typename Entry>
    __attribute__((always_inline)) HRESULT Run(Entry&& entry) {
      std::lock_guard<std::recursive_mutex> lock(driver_.SessionLock());
      MemberScope running(driver_);
      return entry(static_cast<CNode&>(driver_), driver_);
    }

   private:
    ZrixOhmlane& driver_;
  };

 private:
  // The entry of member Method of interface I (member_entry.h).
  template <typename I, zrix_ohmlane::MemberName Method>
  zrix_ohmlane::MemberEntry<Scope> Member(const zrix_ohmlane::MemberRules& rules = zrix_ohmlane::kAfterInitialize) {
    return {Scope(*this), zrix_ohmlane::MemberContext<I, Method>(), rules};
  }
  // A getter of member Method of interface I that hands out another of the
  // object's own interfaces, also before Initialize.
  template <typename I, zrix_ohmlane::MemberName Method, typename Part>
  HRESULT OwnInterface(Part** val) {
    return Member<I, Method>(zrix_ohmlane::kBeforeInitialize).Get(val, [&](Part** out) {
      return QueryInterface(zrix::iidOf<Part>, reinterpret_cast<void**>(out));
    });
  }

  struct SessionChannels;
  // The session's list of channels with its index, made once per list;
  // null when there is no list.
  const SessionChannels* currentChannels();
  // The channel get_Item answers for a name (trimmed): the only channel for
  // the empty name, else the one whose physical name matches the name's
  // physical name without regard to case, the first in creation order;
  // null when none does.
  ZrixOhmlaneChannel* channelNamed(const SessionChannels& channels, std::string_view wanted);
  // The release of what may be the last reference from outside the tree.
  ULONG releaseLookingAtTheSession();
  // Closes the session when the reference being released is the last one
  // from outside (the node tree's and the driver's own lists aside).
  void closeAbandonedSession();
  // Counts down, with the token's lock held; the last reference leaves
  // the token without a driver.
  ULONG countDownHoldingTheToken();

  std::unique_ptr<CZrixOhmlaneErrorReporter> reporter_;
  LibOhmlane* instrument_ = nullptr;
  std::recursive_mutex* sessionLock_ = nullptr;  // the instrument object's
  zrix::ComPtr<ITypeInfo> classInfo_;
  bool InitIdQuery = false;
  bool InitReset = false;
  // The record of the Initialize in progress: it starts once Initialize
  // has opened the trace file.
  CMethodTrace* openingRecord_ = nullptr;
  zrix_ohmlane::SessionTokenPtr token_;
  int membersRunning_ = 0;
  bool closingAbandoned_ = false;
  // The channels of the children's generation they were indexed for
  // (under the session lock); none indexed while list is null.
  struct SessionChannels {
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
