// Initialize and Close on the test driver through its IIviDriver members:
// the refusals, a failure injected at each step from the instrument layer's
// open on (session closed again, tree released, object freed on its last
// release, Initialize's own record whole and the trace ended after it), a
// second Initialize after each, nested Reset, and channels kept across
// Close.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/ivi_inherent.h"
#include "test_driver.h"
#include "trace_support.h"

namespace {

using framework_test::NewDriver;
using framework_test::script;
using framework_test::TakeErrorInfo;
using framework_test::XmlProblem;
using zrix::Bstr;

// Drives Initialize and Close through IIviDriver while script() decides how the instrument layer
// behaves. A test fills the script, makes the call, then checks the script's record of calls and
// open sessions, the counts of live drivers and channels, and any trace file written under path().
// The script has to be set before the call it should affect. Tests that check destruction hold
// their pointers in an inner block, so that the counts are read after the last release.
class DriverSession : public framework_test::TraceFolder {
 protected:
  // The returned pointer owns the reference that QueryInterface added. A test holding both the
  // driver and this pointer therefore accounts for two references, the number the failure test
  // expects.
  static zrix::ComPtr<IIviDriver> iviOf(framework_test::TestDriver* driver) {
    zrix::ComPtr<IIviDriver> ivi;
    driver->QueryInterface(IID_IIviDriver, ivi.putVoid());
    return ivi;
  }
  // The ID query is switched off here, so a test that needs it calls ivi->Initialize itself. Both
  // strings stay alive until the call has returned.
  static HRESULT initialize(IIviDriver* ivi, const std::string& options, VARIANT_BOOL reset = VARIANT_FALSE) {
    Bstr resource("TCPIP::127.0.0.1::INSTR");
    Bstr text(options);
    return ivi->Initialize(resource.get(), VARIANT_FALSE, reset, text.get());
  }
  // Release returns the count after its decrement, which equals the count before the AddRef. The
  // caller must hold a reference of its own, or this Release would be the last one and free the
  // node.
  static ULONG countOf(CNode* node) {
    node->AddRef();
    return node->Release();
  }
};

TEST_F(DriverSession, RefusalsLeaveTheObjectUntouched) {
  auto driver = NewDriver();
  script().scriptedSession = true;
  auto ivi = iviOf(driver.get());
  Bstr options("");
  // Reset is requested here on purpose: the flag still reads false afterwards, which shows that a
  // null resource name is refused before the arguments are stored.
  EXPECT_EQ(ivi->Initialize(nullptr, VARIANT_TRUE, VARIANT_TRUE, options.get()), static_cast<HRESULT>(0x80047010));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: Invalid value '0' for method 'Initialize', parameter 'ResourceName'.");
  EXPECT_FALSE(driver->GetInitializeReset());
  EXPECT_EQ(ivi->Close(), static_cast<HRESULT>(0x8004701D));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: A connection to the instrument has not been established.");

  // The option is written 'true' but reported as 'True', so the message shows the parsed boolean
  // and not the caller's text. The empty call list below proves that the refusal comes before any
  // instrument step.
  EXPECT_EQ(initialize(ivi.get(), "InterchangeCheck=true"), static_cast<HRESULT>(0x8004704C));
  EXPECT_EQ(TakeErrorInfo().description,
            "ZrixOhmlane: The 'True' value in the option string is unknown.\r\n"
            "Interchange checking is not supported by the driver.");
  EXPECT_EQ(script().openSessions, 0);
  EXPECT_TRUE(script().calls.empty());

  script().channelNames = {"CH1", "CH2"};
  ASSERT_EQ(initialize(ivi.get(), ""), S_OK);
  // The refused second call must not disturb the running session. The model is still readable, and
  // a single Close brings the number of open sessions back to zero.
  EXPECT_EQ(initialize(ivi.get(), ""), static_cast<HRESULT>(0x80047061));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: The driver is already initialized.");
  EXPECT_TRUE(driver->IsInitialized());
  EXPECT_EQ(driver->GetInstrumentModel(), "tr3300-5500");
  EXPECT_EQ(ivi->Close(), S_OK);
  EXPECT_EQ(script().openSessions, 0);
}

TEST_F(DriverSession, IdQueryAndQueryInstrumentStatus) {
  auto driver = NewDriver();
  script().scriptedSession = true;
  script().model = "XY-1";
  auto ivi = iviOf(driver.get());
  Bstr resource("TCPIP::127.0.0.1::INSTR");
  Bstr options("QueryInstrStatus=true");
  // The model is known only once the session is open, so a failed ID query has to close that
  // session again. The same model is accepted below when the query is off.
  EXPECT_EQ(ivi->Initialize(resource.get(), VARIANT_TRUE, VARIANT_FALSE, options.get()),
            static_cast<HRESULT>(0x8004705E));
  EXPECT_EQ(TakeErrorInfo().description, "ZrixOhmlane: Instrument ID query failed.\r\nUnrecognized model: XY-1.");
  EXPECT_EQ(script().openSessions, 0);
  EXPECT_FALSE(driver->IsInitialized());
  // Without the ID query any model opens; status clearing needs no I/O.
  EXPECT_EQ(ivi->Initialize(resource.get(), VARIANT_FALSE, VARIANT_FALSE, options.get()), S_OK);
  EXPECT_TRUE(driver->GetQueryInstrumentStatus());
  EXPECT_EQ(driver->GetInstrumentModel(), "XY-1");
  EXPECT_EQ(ivi->Close(), S_OK);
}

// One failing step and what it must leave behind. The step name also becomes part of the trace
// file name, and an empty description means that the error text is not compared.
struct FailureCase {
  const char* step;
  std::function<void()> inject;
  HRESULT result;
  std::string description;
  std::string traced;  // the end of Initialize's own record in the failed session's trace
};

// The end of a record whose HRESULT element is `result`.
std::string recordEnd(const std::string& result) {
  // The asterisk takes the place of the execution time, which differs from run to run. The result
  // is therefore compared with the trace only after Normalised has been applied.
  return "\t\t" + result + "\r\n\t\t<Execution ExecutionTime=\"*\"/>\r\n\t</Method>\r\n</TraceRecords>\r\n";
}

// Each case uses one object twice: a traced Initialize that fails at the injected step, then one
// that succeeds. The second run shows that the failure left nothing behind that blocks a new
// session.
TEST_F(DriverSession, FailureAtEachStepClosesTheSessionAndFreesTheObject) {
  const HRESULT refused = static_cast<HRESULT>(0x80044100);
  const std::vector<FailureCase> cases = {
      {"InitIO",
       [=] {
         script().initIoResult = refused;
         script().initIoError = "ZrixOhmlane: the open step was refused.";
       },
       refused, "ZrixOhmlane: the open step was refused.",
       recordEnd("<HRESULT Value=\"0x80044100\" Message=\"ZrixOhmlane: the open step was refused.\"/>")},
      {"IdentifyInstrument", [=] { script().identifyResult = refused; }, refused, "",
       recordEnd("<HRESULT Value=\"0x80044100\"/>")},
      {"child creator", [] { script().failCreateAt = 1; }, E_OUTOFMEMORY, "",
       recordEnd("<HRESULT Value=\"0x8007000E\"/>")},
      {"child OnInitialized", [] { script().failInitializedAt = 1; }, E_ACCESSDENIED, "",
       recordEnd("<HRESULT Value=\"0x80070005\"/>")},
      {"Reset", [=] { script().resetResult = refused; }, static_cast<HRESULT>(0x8004705F),
       "ZrixOhmlane: Instrument reset failed.",
       "\t\t\t<HRESULT Value=\"0x80044100\" Message=\"ZrixOhmlane: the reset was refused.\"/>\r\n"
       "\t\t\t<Execution ExecutionTime=\"*\"/>\r\n\t\t</Method>\r\n" +
           recordEnd("<HRESULT Value=\"0x8004705F\" Message=\"ZrixOhmlane: Instrument reset failed.\"/>")},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.step);
    {
      auto driver = NewDriver();
      script().scriptedSession = true;
      script().traceOpening = true;
      script().channelNames = {"CH1", "CH2", "CH3"};
      // Injection comes after the common settings and before Initialize, so the one changed value
      // is in force for the whole call.
      c.inject();
      auto ivi = iviOf(driver.get());
      const std::string trace = path(std::string("failed-") + c.step);
      TakeErrorInfo();
      // Reset is requested in every case because it is the last step and would otherwise not be
      // reached. Its failure is translated: the reset returns 0x80044100, Initialize returns
      // 0x8004705F, and the trace keeps both.
      EXPECT_EQ(initialize(ivi.get(), "DriverSetup=Trace=true, TraceName=" + trace, VARIANT_TRUE), c.result);
      if (!c.description.empty()) {
        EXPECT_EQ(TakeErrorInfo().description, c.description);
      }
      EXPECT_FALSE(driver->IsInitialized());
      EXPECT_EQ(script().openSessions, 0);
      EXPECT_EQ(framework_test::liveChannels(), 0);
      EXPECT_EQ(driver->Children("TestChannel"), nullptr);
      EXPECT_EQ(countOf(driver.get()), 2u);  // ours and ivi's
      // The failed Initialize's record is whole, and the trace is closed
      // after it.
      EXPECT_FALSE(driver->GetTrace()->IsOpen());
      const std::string written = framework_test::ReadFile(trace + ".xml");
      EXPECT_EQ(XmlProblem(written), "");
      // The first method record must also be the last one named Initialize, so the trace holds
      // exactly one such record. A nested Reset record may follow it.
      EXPECT_EQ(written.find("<Method"), written.rfind("<Method Name=\"Initialize\"")) << written;
      const std::string normalised = framework_test::Normalised(written);
      // This guards the subtraction below, which would wrap around for a trace shorter than the
      // expected ending.
      ASSERT_GE(normalised.size(), c.traced.size());
      EXPECT_EQ(normalised.substr(normalised.size() - c.traced.size()), c.traced) << written;

      // Everything well now: the same object opens a session, traced again.
      script() = framework_test::Script();
      script().scriptedSession = true;
      script().channelNames = {"CH1"};
      EXPECT_EQ(initialize(ivi.get(), "DriverSetup=Trace=true, TraceName=" + trace + "-again", VARIANT_TRUE), S_OK);
      // The channel is reset and initialized before the instrument's own Reset runs, which is the
      // last step.
      EXPECT_EQ(script().calls, (std::vector<std::string>{"InitIO", "IdentifyInstrument", "reset CH1", "init CH1",
                                                          "Reset"}));
      EXPECT_EQ(framework_test::liveChannels(), 1);
      EXPECT_EQ(ivi->Close(), S_OK);
      EXPECT_EQ(script().openSessions, 0);
      EXPECT_EQ(framework_test::liveChannels(), 0);
      EXPECT_EQ(XmlProblem(framework_test::ReadFile(trace + "-again.xml")), "");
    }
    EXPECT_EQ(framework_test::liveDrivers(), 0);
  }
}

TEST_F(DriverSession, ResetWarningIsTheResultAndChannelsAreNewEachSession) {
  auto driver = NewDriver();
  script().scriptedSession = true;
  script().channelNames = {"CH1", "CH2"};
  // The severity bit of 0x00047066 is clear, so this is a success code. Initialize passes it on
  // unchanged and keeps the session open, unlike the failing reset code, which it replaces.
  script().resetResult = static_cast<HRESULT>(0x00047066);
  auto ivi = iviOf(driver.get());
  EXPECT_EQ(initialize(ivi.get(), "", VARIANT_TRUE), static_cast<HRESULT>(0x00047066));
  EXPECT_TRUE(driver->IsInitialized());
  // Reset ran inside Initialize's call context; both are gone again.
  EXPECT_EQ(script().resetContextDepth, 2u);
  EXPECT_EQ(driver->CallContexts().Count(), 0u);
  zrix::ComPtr<CNode> kept(framework_test::FirstChild(*driver.get(), "TestChannel"));
  ASSERT_TRUE(kept);
  // This creates an entry, so that the cache size of zero after Close shows that the cache was
  // emptied.
  driver->GetCacheEntry<double>("IZrixOhmlane.Value");
  EXPECT_EQ(ivi->Close(), S_OK);
  EXPECT_EQ(driver->CacheSize(), 0u);
  EXPECT_EQ(kept->DriverLink(), nullptr);
  EXPECT_FALSE(kept->IsInitialized());
  EXPECT_EQ(initialize(ivi.get(), ""), S_OK);
  // Comparing addresses is meaningful only because kept still holds the old channel: its memory
  // cannot be reused for the new one.
  EXPECT_NE(framework_test::FirstChild(*driver.get(), "TestChannel"), kept.get());
  EXPECT_EQ(kept->DriverLink(), nullptr);
  EXPECT_EQ(ivi->Close(), S_OK);
}

TEST_F(DriverSession, TraceSwitchedOffOnALaterSession) {
  auto driver = NewDriver();
  script().scriptedSession = true;
  auto ivi = iviOf(driver.get());
  ASSERT_EQ(initialize(ivi.get(), "DriverSetup=Trace=true, TraceName=" + path("first")), S_OK);
  EXPECT_TRUE(driver->GetTrace()->IsRecording());
  ASSERT_EQ(ivi->Close(), S_OK);
  EXPECT_FALSE(driver->GetTrace()->IsOpen());
  EXPECT_EQ(initialize(ivi.get(), "DriverSetup=Trace=false"), S_OK);
  EXPECT_FALSE(driver->GetTrace()->Trace);
  EXPECT_FALSE(driver->GetTrace()->IsOpen());
  ASSERT_EQ(ivi->Close(), S_OK);
  // The file is read after the second session, so this also shows that a session with tracing off
  // leaves the earlier trace whole, including the record of Close itself.
  const std::string text = framework_test::ReadFile(path("first.xml"));
  EXPECT_EQ(XmlProblem(text), "");
  EXPECT_NE(text.find("Name=\"Close\""), std::string::npos);
}

TEST_F(DriverSession, FailingChannelCloseKeepsTheTreeUntilTheNextSession) {
  {
    auto driver = NewDriver();
    script().scriptedSession = true;
    script().channelNames = {"CH1", "CH2", "CH3"};
    script().failCloseAt = 1;
    auto ivi = iviOf(driver.get());
    ASSERT_EQ(initialize(ivi.get(), ""), S_OK);
    // The channel's error becomes the result of Close, yet the session is closed and the driver
    // counts as not initialized. Only the channels stay behind.
    EXPECT_EQ(ivi->Close(), E_ABORT);
    EXPECT_FALSE(driver->IsInitialized());
    EXPECT_EQ(script().openSessions, 0);
    EXPECT_EQ(framework_test::liveChannels(), 3);  // still attached
    script().failCloseAt = -1;
    script().channelNames = {"CH1"};
    ASSERT_EQ(initialize(ivi.get(), ""), S_OK);
    EXPECT_EQ(framework_test::liveChannels(), 1);  // the earlier tree went with the new one
    EXPECT_EQ(ivi->Close(), S_OK);
  }
  EXPECT_EQ(framework_test::liveDrivers(), 0);
  EXPECT_EQ(framework_test::liveChannels(), 0);
}

TEST_F(DriverSession, ListenersThatCannotBeLookedUpFailInitializeBeforeTheInstrumentOpens) {
  auto driver = NewDriver();
  script().scriptedSession = true;
  auto ivi = iviOf(driver.get());
  HRESULT result = S_OK;
  // A thread outside COM cannot create the categories manager.
  std::thread([&] { result = initialize(ivi.get(), "DriverSetup=Trace=true, TraceName=" + path("outside")); }).join();
  EXPECT_EQ(result, CO_E_NOTINITIALIZED);
  EXPECT_TRUE(script().calls.empty());
  EXPECT_FALSE(driver->IsInitialized());
  EXPECT_FALSE(driver->GetTrace()->IsOpen());
  EXPECT_FALSE(std::filesystem::exists(path("outside.xml")));
  EXPECT_EQ(initialize(ivi.get(), ""), S_OK);
  EXPECT_EQ(ivi->Close(), S_OK);
}

TEST_F(DriverSession, ClosedSessionFreesTheDriverOnItsLastRelease) {
  {
    auto driver = NewDriver();
    script().scriptedSession = true;
    script().channelNames = {"CH1"};
    auto ivi = iviOf(driver.get());
    ASSERT_EQ(initialize(ivi.get(), ""), S_OK);
    ASSERT_EQ(ivi->Close(), S_OK);
  }
  // A reference cycle between driver and channel left by Close would keep both counts above zero
  // here.
  EXPECT_EQ(framework_test::liveDrivers(), 0);
  EXPECT_EQ(framework_test::liveChannels(), 0);
}

}  // namespace
