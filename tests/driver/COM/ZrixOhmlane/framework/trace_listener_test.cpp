// Trace listeners from an in-process server registered under the driver's
// category: one instance per session (the previous session's released), one
// event per top-level call with the record's text, nested records inside
// it, and a listener that calls back into the driver.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ivi_inherent.h"
#include "listener_server/listener_server.h"
#include "framework/method_trace.h"
#include "platform/registry/registry.h"
#include "test_driver.h"
#include "test_listener.h"
#include "trace_support.h"

namespace {

using framework_test::NewDriver;
using framework_test::RunTracedMember;
using framework_test::script;
using framework_test::TestChannel;
using framework_test::TestDriver;
using zrix::Bstr;
namespace reg = zrix::registry;

constexpr IID kChannelInterface = zrix::guid("{9A8B7C6D-5E4F-4031-9221-0F1E2D3C4B5A}");

// The context is a function-local static, so it is built once and shared by later calls. The
// lambda is the traced body. The test calls this directly, and the listener callback calls it
// again from inside an event.
HRESULT getEnabled(CNode* channel, std::recursive_mutex& lock, VARIANT_BOOL* value) {
  static const CallContext context(kChannelInterface, "IZrixOhmlaneChannel", "get_Enabled");
  return RunTracedMember(*channel, lock, context, {TraceParameter::BoolOut("val", value)}, [&] {
    *value = VARIANT_TRUE;
    return S_OK;
  });
}

// Makes a traced call inside a traced call: the body runs Reset through the utility interface, so
// its record lands within the Outer record.
HRESULT outer(TestDriver* driver) {
  static const CallContext context(kChannelInterface, "IZrixOhmlane", "Outer");
  return RunTracedMember(*driver, driver->objectMutex(), context, {}, [&] {
    zrix::ComPtr<IIviDriverUtility> utility;
    driver->QueryInterface(IID_IIviDriverUtility, utility.putVoid());
    return utility->Reset();
  });
}

// Loads the server module itself to reach its exported functions. The counters run on from test to
// test, so the tests compare them with a snapshot taken earlier instead of with fixed numbers.
class TraceListeners : public framework_test::TraceFolder {
 protected:
  void SetUp() override {
    TraceFolder::SetUp();
    module_ = ::dlopen(ZRIX_TEST_TRACE_LISTENER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << ::dlerror();
    statistics_ = reinterpret_cast<ListenerStatsFunction>(::dlsym(module_, "ListenerStatistics"));
    setCallback_ = reinterpret_cast<ListenerCallbackFunction>(::dlsym(module_, "ListenerSetCallback"));
    ASSERT_NE(statistics_, nullptr);
    ASSERT_NE(setCallback_, nullptr);
    // Starts without a callback, since its context pointer would refer to a local of whichever
    // test had set it.
    setCallback_(nullptr, nullptr);
  }
  void TearDown() override {
    setCallback_(nullptr, nullptr);
    TraceFolder::TearDown();
  }
  static void registerListener() { framework_test::registerTestListener(); }
  ListenerStats stats(std::string* text = nullptr) { return framework_test::readListenerStats(statistics_, text); }
  // The name carries no extension. The trace file adds .xml, so "reentry" is read back later as
  // reentry.xml in the test's folder.
  HRESULT initialize(IIviDriver* ivi, const std::string& name) {
    Bstr resource("TCPIP::127.0.0.1::INSTR");
    Bstr options("DriverSetup=Trace=true, TraceName=" + path(name));
    return ivi->Initialize(resource.get(), VARIANT_FALSE, VARIANT_FALSE, options.get());
  }

  void* module_ = nullptr;
  ListenerStatsFunction statistics_ = nullptr;
  ListenerCallbackFunction setCallback_ = nullptr;
};

TEST_F(TraceListeners, NoneRegisteredMeansNoCall) {
  auto driver = NewDriver();
  script().scriptedSession = true;
  zrix::ComPtr<IIviDriver> ivi;
  driver->QueryInterface(IID_IIviDriver, ivi.putVoid());
  const ListenerStats before = stats();
  ASSERT_EQ(initialize(ivi.get(), "none"), S_OK);
  EXPECT_EQ(driver->GetTrace()->ListenerCount(), 0u);
  ASSERT_EQ(ivi->Close(), S_OK);
  EXPECT_EQ(stats().events, before.events);
  EXPECT_EQ(stats().created, before.created);
}

TEST_F(TraceListeners, OneEventPerTopLevelCallAcrossThreeSessions) {
  registerListener();
  // Taken before the driver exists, so alive must come back to this value once the driver is gone.
  const ListenerStats start = stats();
  {
    auto driver = NewDriver();
    script().scriptedSession = true;
    script().channelNames = {"CH1"};
    zrix::ComPtr<IIviDriver> ivi;
    driver->QueryInterface(IID_IIviDriver, ivi.putVoid());
    for (int session = 1; session <= 3; ++session) {
      SCOPED_TRACE(session);
      // Each session counts from its own snapshot. Over three sessions created climbs to start +
      // 3, while alive stays at start + 1 after every Initialize.
      const ListenerStats before = stats();
      ASSERT_EQ(initialize(ivi.get(), "session" + std::to_string(session)), S_OK);
      EXPECT_EQ(driver->GetTrace()->ListenerCount(), 1u);
      EXPECT_EQ(stats().created, before.created + 1);
      EXPECT_EQ(stats().alive, start.alive + 1);  // the earlier session's instance is gone

      CNode* channel = framework_test::FirstChild(*driver.get(), "TestChannel");
      ASSERT_NE(channel, nullptr);
      VARIANT_BOOL enabled = VARIANT_FALSE;
      ASSERT_EQ(getEnabled(channel, static_cast<TestChannel*>(channel)->objectMutex(), &enabled), S_OK);
      std::string text;
      // Only one event since the snapshot, which was taken before Initialize: Initialize itself
      // sends none. This call also fills text for the checks below.
      EXPECT_EQ(stats(&text).events, before.events + 1);
      // rfind with position 0 matches only at the very start. The event text begins at the tag,
      // without the tab that indents the same record in the file.
      EXPECT_EQ(text.rfind("<Method Name=\"get_Enabled\" Interface=\"IZrixOhmlaneChannel\"", 0), 0u) << text;
      // 11 characters are the nine of the end tag plus CR and LF.
      EXPECT_EQ(text.substr(text.size() - 11), "</Method>\r\n");
      EXPECT_EQ(stats().lastProcessId, static_cast<unsigned>(::getpid()));

      ASSERT_EQ(outer(driver.get()), S_OK);
      EXPECT_EQ(stats(&text).events, before.events + 2);  // the nested Reset sends nothing of its own
      EXPECT_EQ(text.rfind("<Method Name=\"Outer\"", 0), 0u);
      // The nested record keeps its indentation from the file: one tab for the root's level and
      // one for the Outer record.
      EXPECT_NE(text.find("\r\n\t\t<Method Name=\"Reset\" Interface=\"IIviDriverUtility\""), std::string::npos);
      EXPECT_EQ(framework_test::XmlProblem(text), "");

      ASSERT_EQ(ivi->Close(), S_OK);
      // Close is traced too, so its event must reach the listener before the session's end lets go
      // of it.
      EXPECT_EQ(stats(&text).events, before.events + 3);
      EXPECT_EQ(text.rfind("<Method Name=\"Close\"", 0), 0u);
    }
  }
  // Checked after the block, when the interface pointer and the driver have been destroyed, so the
  // third session's instance has no owner left.
  EXPECT_EQ(stats().alive, start.alive);
  EXPECT_EQ(framework_test::liveDrivers(), 0);
}

// Making the listener does not depend on tracing: created rises by one at Initialize, yet neither
// the nested call nor Close adds an event.
TEST_F(TraceListeners, WithTraceOffListenersAreMadeButNeverCalled) {
  registerListener();
  auto driver = NewDriver();
  script().scriptedSession = true;
  zrix::ComPtr<IIviDriver> ivi;
  driver->QueryInterface(IID_IIviDriver, ivi.putVoid());
  const ListenerStats before = stats();
  Bstr resource("TCPIP::127.0.0.1::INSTR");
  Bstr options("");
  ASSERT_EQ(ivi->Initialize(resource.get(), VARIANT_FALSE, VARIANT_TRUE, options.get()), S_OK);
  EXPECT_EQ(stats().created, before.created + 1);
  ASSERT_EQ(outer(driver.get()), S_OK);
  ASSERT_EQ(ivi->Close(), S_OK);
  EXPECT_EQ(stats().events, before.events);
  EXPECT_EQ(stats().lastProcessId, before.lastProcessId);
}

// What the callback needs, handed over as its context pointer. The inside flag ends the recursion,
// because the callback's own driver call raises another event.
struct Reentry {
  TraceListeners* test;
  CNode* channel;
  std::recursive_mutex* lock;
  ListenerStatsFunction statistics;
  std::vector<std::string> texts;
  bool inside = false;
};

TEST_F(TraceListeners, ListenerCallingBackIntoTheDriverDisturbsNoText) {
  registerListener();
  auto driver = NewDriver();
  script().scriptedSession = true;
  script().channelNames = {"CH1"};
  zrix::ComPtr<IIviDriver> ivi;
  driver->QueryInterface(IID_IIviDriver, ivi.putVoid());
  ASSERT_EQ(initialize(ivi.get(), "reentry"), S_OK);
  CNode* channel = framework_test::FirstChild(*driver.get(), "TestChannel");
  ASSERT_NE(channel, nullptr);
  Reentry state{this, channel, &static_cast<TestChannel*>(channel)->objectMutex(), statistics_, {}, false};
  // Must be a lambda without captures to convert to a plain function pointer, hence the state
  // behind context.
  setCallback_(
      [](void* context) {
        auto* s = static_cast<Reentry*>(context);
        ListenerStats ignored{};
        std::vector<char> buffer(1 << 16);
        // Copies the text before calling the driver, since the inner call's event replaces the
        // server's last text.
        s->statistics(&ignored, buffer.data(), static_cast<unsigned>(buffer.size()));
        s->texts.emplace_back(buffer.data());
        if (!s->inside) {
          // The Outer event stores texts[0] and calls getEnabled. That event enters here again
          // with inside set, stores texts[1] and goes no further, which gives exactly two texts.
          s->inside = true;
          VARIANT_BOOL value = VARIANT_FALSE;
          getEnabled(s->channel, *s->lock, &value);
          s->inside = false;
        }
      },
      &state);
  ASSERT_EQ(outer(driver.get()), S_OK);
  // Removed before Close, whose own event would otherwise store a third text and call into the
  // channel while the session ends.
  setCallback_(nullptr, nullptr);
  ASSERT_EQ(state.texts.size(), 2u);
  EXPECT_EQ(state.texts[0].rfind("<Method Name=\"Outer\"", 0), 0u);
  // The inner call came after the Outer record was complete, so it is an event of its own and not
  // part of this text.
  EXPECT_EQ(state.texts[0].find("get_Enabled"), std::string::npos);
  EXPECT_EQ(state.texts[0].substr(state.texts[0].size() - 11), "</Method>\r\n");
  EXPECT_EQ(state.texts[1].rfind("<Method Name=\"get_Enabled\"", 0), 0u);
  EXPECT_EQ(framework_test::XmlProblem(state.texts[0]), "");
  EXPECT_EQ(framework_test::XmlProblem(state.texts[1]), "");
  // Closing first puts the root's end tag into the file, without which the check below would find
  // it malformed.
  ASSERT_EQ(ivi->Close(), S_OK);
  const std::string file = framework_test::ReadFile(path("reentry.xml"));
  EXPECT_EQ(framework_test::XmlProblem(file), "");
  // One tab, directly after an end tag: in the file the inner call's record is a sibling following
  // Outer, not a child.
  EXPECT_NE(file.find("</Method>\r\n\t<Method Name=\"get_Enabled\""), std::string::npos);
}

}  // namespace
