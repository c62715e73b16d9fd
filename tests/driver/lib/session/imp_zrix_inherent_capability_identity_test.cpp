// The driver half of the identity capability on a bare session core: each
// getter answers its own hook through virtual dispatch, writes its call line
// whether or not a session is open, and only get_GroupCapabilities refuses a
// closed session. The accessors reach the same getters.
#include "session/imp_zrix_inherent_capability_identity.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/lib/instrument/instrument_fixture.h"
#include "driver/lib/session/log_files.h"

namespace {

using instrument_test::Failure;
using instrument_test::failureOf;

// Hooks with answers of their own, so that each getter shows which hook it
// asked.
class StubIdentity : public ImpZrixInherentCapabilityIdentity {
 public:
  using ImpZrixInherentCapabilityIdentity::ImpZrixInherentCapabilityIdentity;
  // The three instrument getters are overridden directly, whereas the Driver hooks below are
  // reached through the getters of the base class. All answers differ, so a getter wired to the
  // wrong hook is caught.
  int32_t get_InstrumentFirmwareRevision(std::string& value) override {
    value = "fw";
    return 0;
  }
  int32_t get_InstrumentManufacturer(std::string& value) override {
    value = "maker";
    return 0;
  }
  int32_t get_InstrumentModel(std::string& value) override {
    value = "model";
    return 0;
  }
  std::string DriverDescription() override { return "description hook"; }
  std::string DriverSupportedInstrumentModels() override { return "models hook"; }
  std::string DriverIdentifier() override { return "identifier hook"; }
  std::string DriverRevision() override { return "revision hook"; }
  std::string DriverVendor() override { return "vendor hook"; }
  std::string DriverGroupCapabilities() override { return "groups hook"; }
  int32_t DriverSpecificationMajorVersion() override { return 7; }
  // 7 and -3 differ from each other and from the zeros the test starts with; the negative one also
  // shows that the sign survives.
  int32_t DriverSpecificationMinorVersion() override { return -3; }
};

// Holds pointers to members of the interface class. Applied to a StubIdentity they still dispatch
// virtually, so one loop can check the getter, the accessor and the log name together.
struct TextGetter {
  const char* logName;
  int32_t (zrixInherentCapabilityIdentity::*getter)(std::string&);
  TextAccessor<zrixInherentCapabilityIdentity> zrixInherentCapabilityIdentity::*accessor;
  const char* answer;
};

using I = zrixInherentCapabilityIdentity;
// get_GroupCapabilities is left out because it needs an open session and has its own test.
const TextGetter kTextGetters[] = {
    {"ImpZrixInherentCapabilityIdentity::get_Description", &I::get_Description, &I::Description, "description hook"},
    {"ImpZrixInherentCapabilityIdentity::get_Revision", &I::get_Revision, &I::Revision, "revision hook"},
    {"ImpZrixInherentCapabilityIdentity::get_Vendor", &I::get_Vendor, &I::Vendor, "vendor hook"},
    {"ImpZrixInherentCapabilityIdentity::get_Identifier", &I::get_Identifier, &I::Identifier, "identifier hook"},
    {"ImpZrixInherentCapabilityIdentity::get_SupportedInstrumentModels", &I::get_SupportedInstrumentModels,
     &I::SupportedInstrumentModels, "models hook"},
};

// Order matters in the members: log is built from dir, and identity is given the address of core,
// so core must be built before it and destroyed after it.
class DriverIdentity : public ::testing::Test {
 protected:
  void openLog() { core.getCallLog().openFile(log, "w"); }
  std::string logText() {
    // Flushes first so that the file can be read while the log stays open.
    core.getCallLog().flush();
    return session_test::readFile(log);
  }

  session_test::TempDir dir;
  std::string log = dir.file("calls.log");
  ImpZrixInherent core;
  StubIdentity identity{&core};
};

TEST_F(DriverIdentity, EveryGetterButGroupCapabilitiesAnswersItsHookWithoutASessionAndLogsItsCall) {
  openLog();
  for (const TextGetter& g : kTextGetters) {
    SCOPED_TRACE(g.logName);
    // Starts non-empty to show that the getter replaces the text and does not append to it.
    std::string value = "old text that must go";
    EXPECT_EQ((identity.*g.getter)(value), 0);
    EXPECT_EQ(value, g.answer);
    // The accessor goes through the same getter, so the call is made a second time; the log check
    // below therefore looks for a line and does not count lines.
    EXPECT_EQ((identity.*g.accessor).get(), g.answer);
    EXPECT_TRUE((identity.*g.accessor).readOnly());
  }
  int32_t major = 0;
  int32_t minor = 0;
  EXPECT_EQ(identity.get_SpecificationMajorVersion(&major), 0);
  EXPECT_EQ(identity.get_SpecificationMinorVersion(&minor), 0);
  EXPECT_EQ(major, 7);
  EXPECT_EQ(minor, -3);
  EXPECT_EQ(identity.SpecificationMajorVersion.get(), 7);
  EXPECT_EQ(identity.SpecificationMinorVersion.get(), -3);

  const std::string text = logText();
  // The two leading spaces end the time stamp and the four trailing ones are followed directly by
  // the newline, so the match also proves that the name is complete and no parameters were logged.
  for (const TextGetter& g : kTextGetters)
    EXPECT_NE(text.find(std::string("  ") + g.logName + "    \n"), std::string::npos) << g.logName;
  for (const char* name : {"ImpZrixInherentCapabilityIdentity::get_SpecificationMajorVersion",
                           "ImpZrixInherentCapabilityIdentity::get_SpecificationMinorVersion"})
    EXPECT_NE(text.find(std::string("  ") + name + "    \n"), std::string::npos) << name;
  // None of these getters may log an error, although no session is open.
  EXPECT_EQ(text.find("Error:  "), std::string::npos);
}

TEST_F(DriverIdentity, GroupCapabilitiesRefusesAClosedSessionAfterItsCallLineAndAnswersAnOpenOne) {
  openLog();
  // A refused call must leave the caller's string as it was.
  std::string value = "unchanged";
  EXPECT_EQ(failureOf([&] { identity.get_GroupCapabilities(value); }),
            instrument_test::kNotOpen);
  EXPECT_EQ(value, "unchanged");
  // The accessor has no return code to hand back, so the refusal has to reach the caller as the
  // same failure.
  EXPECT_EQ(failureOf([&] { identity.GroupCapabilities.get(); }).code, instrument_test::asCode(0x8004701D));
  const std::string text = logText();
  // find gives the first match. Both refused calls are in the log by now, and the first call line
  // must come before the first error line.
  const size_t call = text.find("  ImpZrixInherentCapabilityIdentity::get_GroupCapabilities    \n");
  const size_t error = text.find("Error:  A connection to the instrument has not been established.\n");
  ASSERT_NE(call, std::string::npos) << text;
  // Without this stop a missing error line would go unnoticed below: npos is the largest size_t,
  // so the comparison would pass.
  ASSERT_NE(error, std::string::npos) << text;
  EXPECT_LT(call, error);

  // The log opened by hand is closed before the session starts; the rest of the test does not look
  // at it.
  core.getCallLog().closeFile();
  // A simulated session is enough to lift the refusal and needs no emulated host.
  ASSERT_EQ(core.Initialize("sim::slot2_1", false, false, "Simulate=True"), 0);
  EXPECT_EQ(identity.get_GroupCapabilities(value), 0);
  // The same variable still held "unchanged", so this text can only come from the hook.
  EXPECT_EQ(value, "groups hook");
  core.Close();
}

TEST_F(DriverIdentity, TheInstrumentAccessorsReachTheInstrumentGetters) {
  // No session is open and no log is needed: the stub's own getters answer, so this checks only
  // the wiring of the accessors.
  EXPECT_EQ(identity.InstrumentFirmwareRevision.get(), "fw");
  EXPECT_EQ(identity.InstrumentManufacturer.get(), "maker");
  EXPECT_EQ(identity.InstrumentModel.get(), "model");
  EXPECT_TRUE(identity.InstrumentModel.readOnly());
}

}  // namespace
