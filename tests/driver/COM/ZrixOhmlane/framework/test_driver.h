/*
 * Supplies a scriptable driver and channel, so that tests can make chosen framework steps fail and
 * then read what was called. A test calls NewDriver, which clears the script, and then fills in
 * the script before it builds the tree or calls a member. The hooks read their results from that
 * one shared script and append to its call list, while live counters show whether objects were
 * released. Session members run through RunTracedMember and then use either the scripted results
 * or the CDriver defaults. TakeErrorInfo reads what a failed member left on the thread.
 */
#pragma once
// A driver class built on the framework for the tests: _Driver<TestDriver>
// with one repeated capability ("TestChannel") whose names and hooks a test
// scripts, and helpers to read the thread's error information.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "framework/driver_template.h"
#include "framework/ivi_inherent.h"
#include "traced_member.h"
#include "platform/com/com.h"
#include "framework/repcap.h"
#include "framework/zrix_ohmlane_error_reporter.h"

namespace framework_test {

inline constexpr CLSID kTestDriverClsid = zrix::guid("{6E1B2C3D-4F50-4A61-8B72-93A4B5C6D7E8}");
inline constexpr IID kTestInterface = zrix::guid("{0F1E2D3C-4B5A-4968-8776-655443322110}");
inline constexpr IID kOtherInterface = zrix::guid("{11111111-2222-3333-4444-555555555555}");

// What the hooks do and what they saw.
struct Script {
  std::vector<std::string> channelNames;
  HRESULT namesResult = S_OK;
  int failCreateAt = -1;            // index of the child whose creator answers none
  // This is compared with the channel's position in its array, whereas failCreateAt is compared
  // with the running count of creator calls.
  int failInitializedAt = -1;       // index of the child whose OnInitialized fails
  int failCloseAt = -1;             // index of the child whose OnClose fails
  std::vector<std::string> calls;   // "init CH1", "close CH2", "reset CH1", ...
  // Counts the calls of TestChannel::Create since NewDriver, failed ones included. A second build
  // carries on from the first: after four channels, the next creator call has number 4.
  int created = 0;
  std::optional<std::string> progId;  // what the registry answers for the class
  // A scripted instrument session instead of the framework's formatted I/O:
  // the results of the open step, the identity query and the Reset member,
  // and how many sessions are open.
  bool scriptedSession = false;
  HRESULT initIoResult = S_OK;
  std::string initIoError;  // the error text a failing open step sets, if any
  // Initialize's own record begins once the trace is open, as the driver
  // class's does.
  bool traceOpening = false;
  HRESULT identifyResult = S_OK;
  HRESULT resetResult = S_OK;
  std::string model = "tr3300-5500";
  size_t resetContextDepth = 0;  // call contexts on the stack while Reset ran
  // Goes up on a successful InitIO and down on each CloseIO, so a value other than 0 after closing
  // shows that the two did not pair up.
  int openSessions = 0;
};

Script& script();
int& liveChannels();
int& liveDrivers();

class TestChannel : public _RepCap<TestChannel> {
 public:
  TestChannel() { ++liveChannels(); }
  ~TestChannel() override { --liveChannels(); }

  HRESULT OnInitialized() override;
  HRESULT OnClose() override;
  void OnReset() override { script().calls.push_back("reset " + PhysicalName()); }
  std::string GetName() override { return "TestChannel"; }
  static CNode* Create();
};

class TestDriver : public _Driver<TestDriver> {
 public:
  TestDriver();
  ~TestDriver() override { --liveDrivers(); }

  HRESULT OnFinalConstruct() override;
  // The reporter holds a plain pointer to this driver, so it is dropped while the driver still
  // exists. GetErrorReporter answers null from then on.
  void OnFinalRelease() override { reporter_.reset(); }
  // The driver's own hooks record nothing, so the call list of a walk names channels only.
  HRESULT OnInitialized() override { return S_OK; }
  HRESULT OnClose() override { return S_OK; }
  IIoSession* GetIoSession() override { return nullptr; }
  IErrorReporter* GetErrorReporter() override { return reporter_.get(); }
  std::string GetName() override { return "TestDriver"; }
  HRESULT GetRepCapPhysicalNames(std::string_view repCapName, std::vector<std::string>* names) override;
  const RepCapTableEntry* GetRepCapTable() override;

  // The driver class's own put_Simulate member: recorded, then the default.
  HRESULT IIviDriverOperation_put_Simulate(VARIANT_BOOL val) {
    script().calls.push_back(val ? "put_Simulate true" : "put_Simulate false");
    return CDriver::put_Simulate(val);
  }

  // The session members run inside the member entry.
  HRESULT IIviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset, BSTR options);
  HRESULT IIviDriver_Close();
  HRESULT IIviDriverUtility_Reset();
  HRESULT InitIO() override;
  HRESULT IdentifyInstrument() override;
  HRESULT CloseIO() override;

  // These two setters write the flags directly, without the steps and checks of Initialize or
  // put_Simulate.
  void SetInitializedForTest(bool value) { initialized_ = value; }
  void SetSimulateForTest(bool value) { simulate_ = value; }

 private:
  std::unique_ptr<CZrixOhmlaneErrorReporter> reporter_;
  // Points to the trace record of the running Initialize call and is null at other times. The
  // record belongs to RunTracedMember, so the pointer must not outlive that call.
  CMethodTrace* openingRecord_ = nullptr;
};

// A new test driver with one reference; the scripts are reset.
zrix::ComPtr<TestDriver> NewDriver();

struct ErrorInfoSeen {
  bool present = false;
  std::string description;
  std::optional<std::string> source;
  GUID guid{};
  std::string helpFile;
  DWORD helpContext = 0;
};

// Takes the thread's error information.
ErrorInfoSeen TakeErrorInfo();

// Definitions.

inline Script& script() {
  // A static inside an inline function is one object for the whole program, so all test files that
  // include this header share the same script.
  static Script instance;
  return instance;
}

inline int& liveChannels() {
  static int count = 0;
  return count;
}

inline int& liveDrivers() {
  static int count = 0;
  return count;
}

inline HRESULT TestChannel::OnInitialized() {
  // Recorded before the result is chosen, so a hook that fails still appears in the call list.
  script().calls.push_back("init " + PhysicalName());
  return Index() == script().failInitializedAt ? E_ACCESSDENIED : S_OK;
}

inline HRESULT TestChannel::OnClose() {
  script().calls.push_back("close " + PhysicalName());
  return Index() == script().failCloseAt ? E_ABORT : S_OK;
}

inline CNode* TestChannel::Create() {
  // The count is compared before it goes up: with failCreateAt = 2 the third call fails. The
  // default of -1 never matches, as the count starts at 0.
  if (script().created++ == script().failCreateAt) {
    return nullptr;
  }
  // A failed allocation gives null too, so the caller sees it exactly like a scripted failure.
  return new (std::nothrow) zrix::ComObject<TestChannel>();
}

inline TestDriver::TestDriver() {
  ++liveDrivers();
  classData_.prefix = "ZrixOhmlane";
  classData_.identifier = "ZrixOhmlane";
  classData_.vendor = "QTL Instruments Corporation";
  classData_.description = "Software driver to interface with QTL Instruments Ohmlane instruments";
  classData_.revision = "4.3.0.0";
  // The list holds one TR3300 model and seven PQM models, the same counts the family table tests
  // expect. InstrumentModelIsSupported answers false for names outside it, such as PQM-9999.
  classData_.supportedInstrumentModels = "tr3300-5500,PQM-2104,PQM-2105,PQM-2106,PQM-2107,PQM-2114,PQM-2115,PQM-2116";
  classData_.defaultModel = "tr3300-5500";
  classData_.selfTestTimeout = 2000;
  classData_.disableTimeout = 2000;
  classData_.resetTimeout = 2000;
  classData_.coercionRecordCapacity = 1000;
}

inline std::optional<std::string> scriptedProgId(const CLSID& clsid) {
  // The script is read at each lookup, so a test can change progId after the driver was created.
  // Other class identifiers answer nullopt.
  return clsid == kTestDriverClsid ? script().progId : std::nullopt;
}

inline HRESULT TestDriver::OnFinalConstruct() {
  // The reporter gets the lookup as a function pointer, so these tests need no real registry entry
  // for the class.
  reporter_ = std::make_unique<CZrixOhmlaneErrorReporter>(kTestDriverClsid, this, &scriptedProgId);
  return S_OK;
}

inline HRESULT TestDriver::GetRepCapPhysicalNames(std::string_view repCapName, std::vector<std::string>* names) {
  if (repCapName == "TestChannel") {
    // Names are appended, and the scripted result is returned whatever was added. A failing result
    // can therefore come with a full list.
    names->insert(names->end(), script().channelNames.begin(), script().channelNames.end());
  }
  return script().namesResult;
}

inline const RepCapTableEntry* TestDriver::GetRepCapTable() {
  static const char* const kNoDefaults[] = {""};
  // Both arrays are static because the caller gets a bare pointer that must stay good after the
  // return. The entry of null pointers ends the table.
  static const RepCapTableEntry kTable[] = {
      {"TestChannel", &TestChannel::Create, [] { return static_cast<const char* const*>(kNoDefaults); }},
      {nullptr, nullptr, nullptr}};
  return kTable;
}

inline HRESULT TestDriver::IIviDriver_Initialize(BSTR resourceName, VARIANT_BOOL idQuery, VARIANT_BOOL reset,
                                                 BSTR options) {
  // The context is static because others hold its address while the member runs: GetCallContext
  // hands out the pointer and not a copy.
  static const CallContext context(IID_IIviDriver, "IIviDriver", "Initialize");
  return RunTracedMember(*this, objectMutex(), context,
                         {TraceParameter::StringIn("ResourceName", resourceName),
                          TraceParameter::BoolIn("IdQuery", idQuery), TraceParameter::BoolIn("Reset", reset),
                          TraceParameter::StringIn("OptionString", options)},
                         [&](CMethodTrace& record) {
                           // The record is lent to InitIO for the length of CDriver::Initialize
                           // and taken back afterwards, so an InitIO call from elsewhere finds
                           // null and begins nothing.
                           openingRecord_ = script().traceOpening ? &record : nullptr;
                           const HRESULT result = CDriver::Initialize(resourceName, idQuery, reset, options);
                           openingRecord_ = nullptr;
                           return result;
                         });
}

inline HRESULT TestDriver::IIviDriver_Close() {
  static const CallContext context(IID_IIviDriver, "IIviDriver", "Close");
  return RunTracedMember(*this, objectMutex(), context, {}, [&] { return CDriver::Close(); });
}

inline HRESULT TestDriver::IIviDriverUtility_Reset() {
  static const CallContext context(IID_IIviDriverUtility, "IIviDriverUtility", "Reset");
  return RunTracedMember(*this, objectMutex(), context, {}, [&] {
    if (!script().scriptedSession) {
      return CDriver::Reset();
    }
    script().calls.push_back("Reset");
    // Read inside the traced member, so the depth includes the context of this Reset call. A
    // larger number shows that Reset ran nested in another member.
    script().resetContextDepth = CallContexts().Count();
    const HRESULT result = script().resetResult;
    // ReportError stores the text as error information and gives the result to return; a success
    // code passes through unchanged.
    return FAILED(result) ? GetErrorReporter()->ReportError(result, "ZrixOhmlane: the reset was refused.") : result;
  });
}

inline HRESULT TestDriver::InitIO() {
  // Done first, ahead of the choice of session, so the record of Initialize begins in both modes
  // and also when the open step fails.
  if (openingRecord_ != nullptr) {
    openingRecord_->BeginIfRecording();
  }
  if (!script().scriptedSession) {
    return CDriver::InitIO();
  }
  script().calls.push_back("InitIO");
  if (SUCCEEDED(script().initIoResult)) {
    // Only a successful open counts as a session. A failing one reports its text if the script has
    // one, and otherwise returns the bare code with no error information.
    ++script().openSessions;
  } else if (!script().initIoError.empty()) {
    return GetErrorReporter()->ReportError(script().initIoResult, script().initIoError);
  }
  return script().initIoResult;
}

inline HRESULT TestDriver::IdentifyInstrument() {
  if (!script().scriptedSession) {
    return CDriver::IdentifyInstrument();
  }
  script().calls.push_back("IdentifyInstrument");
  // The identity is stored even when identifyResult is a failure. With the default model the full
  // text is "QTL,tr3300-5500,SN1,1.0".
  SetInstrumentIdentity("QTL," + script().model + ",SN1,1.0", "QTL Instruments Corporation", script().model, "SN1",
                        "1.0");
  return script().identifyResult;
}

inline HRESULT TestDriver::CloseIO() {
  if (!script().scriptedSession) {
    return CDriver::CloseIO();
  }
  script().calls.push_back("CloseIO");
  --script().openSessions;
  return S_OK;
}

inline zrix::ComPtr<TestDriver> NewDriver() {
  // The script is cleared before the driver is created, so settings made earlier are lost and
  // tests must script after this call. The live counters are not cleared: objects leaked by one
  // test show up in the next.
  script() = Script();
  TestDriver* driver = zrix::newObject<TestDriver>();
  if (driver == nullptr) {
    return {};
  }
  // attach takes over the reference the new object already has and adds none, so the tests start
  // from a count of 1.
  return zrix::ComPtr<TestDriver>::attach(driver);
}

inline ErrorInfoSeen TakeErrorInfo() {
  ErrorInfoSeen seen;
  zrix::ComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so a second call in a row
  // finds nothing and returns present = false.
  if (GetErrorInfo(0, info.put()) != S_OK || !info) {
    return seen;
  }
  seen.present = true;
  zrix::Bstr text;
  info->GetDescription(text.put());
  seen.description = text.utf8();
  zrix::Bstr source;
  info->GetSource(source.put());
  // A null source stays nullopt, so a test can tell a source that was not set from one that is
  // empty.
  if (source.get() != nullptr) {
    seen.source = source.utf8();
  }
  info->GetGUID(&seen.guid);
  zrix::Bstr help;
  info->GetHelpFile(help.put());
  seen.helpFile = help.utf8();
  info->GetHelpContext(&seen.helpContext);
  return seen;
}


}  // namespace framework_test
