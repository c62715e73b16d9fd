// The inherent members in the method trace: Initialize with Reset true is
// one record with the nested Reset inside and one listener event; a failed
// Initialize is one whole record too; a trace file that cannot be had fails
// Initialize with the system's code and a text naming the file;
// ResetWithDefaults while simulating nests its six setters; the member
// contexts name the interface a member belongs to whichever interface it
// was reached through.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "driver/COM/ZrixOhmlane/framework/test_listener.h"
#include "driver/COM/ZrixOhmlane/framework/trace_support.h"
#include "inherent_support.h"
#include "framework/method_trace.h"
#include "platform/registry/registry.h"

namespace {

using namespace inherent_test;
namespace reg = zrix::registry;

// "Name/Interface" of every Method element, each indented by its depth
// below the first one's.
std::vector<std::string> methods(const std::string& text) {
  std::vector<std::string> found;
  static const std::regex kMethod("\\n(\\t*)<Method Name=\"([^\"]*)\" Interface=\"([^\"]*)\"");
  long top = -1;
  for (std::sregex_iterator it(text.begin(), text.end(), kMethod), end; it != end; ++it) {
    const long depth = (*it)[1].length();
    if (top < 0) top = depth;
    found.push_back(std::string(static_cast<size_t>(std::max(0L, depth - top)), ' ') + (*it)[2].str() + "/" +
                    (*it)[3].str());
  }
  return found;
}

class InherentTrace : public framework_test::TraceFolder {
 protected:
  void SetUp() override {
    TraceFolder::SetUp();
    module_ = ::dlopen(ZRIX_TEST_TRACE_LISTENER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << ::dlerror();
    statistics_ = reinterpret_cast<ListenerStatsFunction>(::dlsym(module_, "ListenerStatistics"));
    ASSERT_NE(statistics_, nullptr);
    ASSERT_NO_FATAL_FAILURE(framework_test::registerTestListener());
  }
  ListenerStats stats(std::string* text = nullptr) { return framework_test::readListenerStats(statistics_, text); }
  std::string traceOptions(const std::string& name) { return "Simulate=true, DriverSetup=Trace=true, TraceName=" + path(name); }

  void* module_ = nullptr;
  ListenerStatsFunction statistics_ = nullptr;
};

TEST_F(InherentTrace, InitializeWithResetIsOneRecordWithTheResetInside) {
  auto driver = createByFactory();
  const ListenerStats before = stats();
  ASSERT_EQ(initialize(driver.get(), kSimulatedResource, traceOptions("reset.xml"), true), S_OK)
      << takeError().description;
  std::string heard;
  const ListenerStats after = stats(&heard);
  EXPECT_EQ(after.events, before.events + 1);
  // The listener's text starts at the record's own tag, its indentation cut.
  EXPECT_EQ(methods("\n\t" + heard), (std::vector<std::string>{"Initialize/IIviDriver", " Reset/IIviDriverUtility"}));
  EXPECT_NE(heard.find("Name=\"ResourceName\" Direction=\"In\""), std::string::npos);
  EXPECT_NE(heard.find("Name=\"OptionString\" Direction=\"In\""), std::string::npos);
  ASSERT_EQ(driver->Close(), S_OK);
  const std::string file = framework_test::ReadFile(path("reset.xml"));
  EXPECT_EQ(framework_test::XmlProblem(file), "");
  EXPECT_EQ(methods(file), (std::vector<std::string>{"Initialize/IIviDriver", " Reset/IIviDriverUtility",
                                                     "Close/IIviDriver"}));
}

TEST_F(InherentTrace, FailedInitializeIsOneWholeRecord) {
  auto driver = createByFactory();
  const ListenerStats before = stats();
  // A resource that names no host: the instrument layer refuses it at once.
  EXPECT_EQ(initialize(driver.get(), "Rack:A", "DriverSetup=Trace=true, TraceName=" + path("failed.xml")),
            static_cast<HRESULT>(0x80047060u));
  EXPECT_EQ(takeError().description, "ZrixOhmlane: Unknown resource.");
  const std::string end =
      "\t\t<HRESULT Value=\"0x80047060\" Message=\"ZrixOhmlane: Unknown resource.\"/>\r\n"
      "\t\t<Execution ExecutionTime=\"*\"/>\r\n"
      "\t</Method>\r\n"
      "</TraceRecords>\r\n";
  const std::string file = framework_test::Normalised(framework_test::ReadFile(path("failed.xml")));
  EXPECT_EQ(framework_test::XmlProblem(file), "");
  EXPECT_EQ(methods(file), (std::vector<std::string>{"Initialize/IIviDriver"}));
  EXPECT_NE(file.find("<Parameter Name=\"ResourceName\" Direction=\"In\" Value=\"Rack:A\" DataType=\"String\"/>"),
            std::string::npos);
  ASSERT_GE(file.size(), end.size());
  EXPECT_EQ(file.substr(file.size() - end.size()), end) << file;
  std::string heard;
  EXPECT_EQ(stats(&heard).events, before.events + 1);
  EXPECT_NE(heard.find("<HRESULT Value=\"0x80047060\""), std::string::npos) << heard;
  // The object opens a traced session afterwards.
  ASSERT_EQ(initialize(driver.get(), kSimulatedResource, traceOptions("after.xml")), S_OK) << takeError().description;
  ASSERT_EQ(driver->Close(), S_OK);
  EXPECT_EQ(methods(framework_test::ReadFile(path("after.xml"))),
            (std::vector<std::string>{"Initialize/IIviDriver", "Close/IIviDriver"}));
}

TEST_F(InherentTrace, TraceFileThatCannotBeHadNamesTheFileAndTheReason) {
  std::filesystem::create_directory(path("folder.xml"));
  const struct {
    std::string name;
    HRESULT result;
    std::string description;
  } cases[] = {
      {"missing/dir/t", static_cast<HRESULT>(0x80070002u),
       "ZrixOhmlane: Cannot open file.\r\nTrace file '" + path("missing/dir/t.xml") + "': No such file or directory"},
      {"folder", static_cast<HRESULT>(0x80070005u),
       "ZrixOhmlane: Cannot open file.\r\nTrace file '" + path("folder.xml") + "': not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = createByFactory();
    EXPECT_EQ(initialize(driver.get(), kSimulatedResource, traceOptions(c.name)), c.result);
    EXPECT_EQ(takeError().description, c.description);
    VARIANT_BOOL initialized = VARIANT_TRUE;
    ASSERT_EQ(driver->get_Initialized(&initialized), S_OK);
    EXPECT_EQ(initialized, VARIANT_FALSE);
    // The trace settings stay with the object: without the trace it opens.
    ASSERT_EQ(initialize(driver.get(), kSimulatedResource, "Simulate=true, DriverSetup=Trace=false"), S_OK);
    ASSERT_EQ(driver->Close(), S_OK);
  }
}

TEST_F(InherentTrace, ResetWithDefaultsNestsTheSixSetters) {
  auto driver = createByFactory();
  ASSERT_EQ(initialize(driver.get(), kSimulatedResource, traceOptions("defaults.xml")), S_OK);
  const ListenerStats before = stats();
  ASSERT_EQ(as<IIviDriverUtility>(driver.get())->ResetWithDefaults(), S_OK);
  EXPECT_EQ(stats().events, before.events + 1);
  // Reached through IIviDriverIdentity, the component members keep their own
  // interface name; Initialize through IZrixOhmlane is IIviDriver's.
  BSTR vendor = nullptr;
  ASSERT_EQ(as<IIviDriverIdentity>(driver.get())->get_Vendor(&vendor), S_OK);
  take(vendor);
  ASSERT_EQ(driver->Close(), S_OK);
  const std::string file = framework_test::ReadFile(path("defaults.xml"));
  EXPECT_EQ(framework_test::XmlProblem(file), "");
  EXPECT_EQ(methods(file), (std::vector<std::string>{
                               "Initialize/IIviDriver", "ResetWithDefaults/IIviDriverUtility",
                               " put_Cache/IIviDriverOperation", " put_InterchangeCheck/IIviDriverOperation",
                               " put_QueryInstrumentStatus/IIviDriverOperation", " put_RangeCheck/IIviDriverOperation",
                               " put_RecordCoercions/IIviDriverOperation", " put_Simulate/IIviDriverOperation",
                               "get_Vendor/IIviComponentIdentity", "Close/IIviDriver"}));
}

TEST_F(InherentTrace, MembersRefusedBeforeInitializeWriteNoRecord) {
  auto driver = createByFactory();
  ASSERT_EQ(initialize(driver.get(), kSimulatedResource, traceOptions("refused.xml")), S_OK);
  ASSERT_EQ(driver->Close(), S_OK);
  EXPECT_EQ(driver->Close(), static_cast<HRESULT>(0x8004701Du));
  VARIANT_BOOL cache = VARIANT_TRUE;
  EXPECT_EQ(as<IIviDriverOperation>(driver.get())->get_Cache(&cache), static_cast<HRESULT>(0x8004701Du));
  const std::string file = framework_test::ReadFile(path("refused.xml"));
  EXPECT_EQ(methods(file), (std::vector<std::string>{"Initialize/IIviDriver", "Close/IIviDriver"}));
}

}  // namespace
