// The node tree of a driver: building it from the repeated-capability
// table, notifying, closing and releasing it with the reference counts of
// every node checked; creator and hook failures; detached channels; the
// attribute cache across the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_driver.h"

namespace {

using framework_test::NewDriver;
using framework_test::script;
using framework_test::TestChannel;
using framework_test::TestDriver;

const std::vector<std::string> kFour = {"CH1", "CH2", "CH3", "CH4"};

// COM has no call that reads a reference count, so this takes one reference and returns what
// Release reports after giving it back. The node must already be held by someone, or the Release
// would destroy it.
ULONG countOf(CNode* node) {
  node->AddRef();
  return node->Release();
}

// The pointers are borrowed from the driver's array: they hold no reference and end with
// ReleaseChildren unless the test keeps its own. A driver without that array gives an empty
// vector.
std::vector<TestChannel*> channelsOf(TestDriver* driver) {
  std::vector<TestChannel*> out;
  if (const auto* children = driver->Children("TestChannel")) {
    for (CNode* child : *children) {
      out.push_back(static_cast<TestChannel*>(child));
    }
  }
  return out;
}

TEST(NodeTree, NeverInitializedDriverHasNoChildrenAndNoDriverLink) {
  auto driver = NewDriver();
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->Children("TestChannel"), nullptr);
  EXPECT_EQ(driver->DriverLink(), nullptr);
  EXPECT_FALSE(driver->IsDriver());
  // GetDriver answers the driver itself even before the tree exists, while DriverLink and IsDriver
  // depend on BuildNodeTree.
  EXPECT_EQ(driver->GetDriver(), driver.get());
  EXPECT_FALSE(driver->IsInitialized());
  EXPECT_FALSE(driver->InstrumentModelIsSupported());
  EXPECT_FALSE(driver->InstrumentFamilyIs("TR3300"));
  // The model of a driver that is not initialized reads as "", but comparing it with "" still
  // answers false, so an empty name cannot match by accident.
  EXPECT_FALSE(driver->InstrumentModelIs(""));
  EXPECT_EQ(countOf(driver.get()), 1u);
}

TEST(NodeTree, BuildNotifyCloseReleaseWithReferenceCounts) {
  auto driver = NewDriver();
  script().channelNames = kFour;
  // The driver is passed as its own driver link with no parent. That link to itself is not
  // counted, since a counted one would keep the driver alive for good.
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  EXPECT_TRUE(driver->IsDriver());
  const auto channels = channelsOf(driver.get());
  ASSERT_EQ(channels.size(), 4u);
  EXPECT_EQ(framework_test::liveChannels(), 4);
  for (size_t i = 0; i < channels.size(); ++i) {
    EXPECT_EQ(channels[i]->PhysicalName(), kFour[i]);
    EXPECT_EQ(channels[i]->Index(), static_cast<int32_t>(i));
    EXPECT_EQ(channels[i]->DriverLink(), driver.get());
    EXPECT_EQ(channels[i]->ParentLink(), driver.get());
    EXPECT_EQ(channels[i]->GetDriver(), driver.get());
    EXPECT_EQ(countOf(channels[i]), 1u);  // the driver's array
  }
  // The client's reference, and a driver and a parent reference per child;
  // the driver holds none on itself.
  EXPECT_EQ(countOf(driver.get()), 9u);
  // Building the tree already runs OnReset on each new channel, in the order of the names.
  EXPECT_EQ(script().calls, (std::vector<std::string>{"reset CH1", "reset CH2", "reset CH3", "reset CH4"}));

  // The resets recorded by the build are dropped, so that the next comparison covers just the
  // three walks below.
  script().calls.clear();
  EXPECT_EQ(driver->NotifyInitialized(), S_OK);
  driver->NotifyReset();
  EXPECT_EQ(driver->CloseChildren(), S_OK);
  EXPECT_EQ(script().calls,
            (std::vector<std::string>{"init CH1", "init CH2", "init CH3", "init CH4", "reset CH1", "reset CH2",
                                      "reset CH3", "reset CH4", "close CH1", "close CH2", "close CH3", "close CH4"}));

  // Closing only runs the hooks; this call drops the array and the links. Each of the four
  // channels gives back two references, which takes the driver from 9 to 1. Until then driver and
  // channels hold each other, so the client's Release alone could not destroy them.
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
  EXPECT_EQ(driver->Children("TestChannel"), nullptr);
  EXPECT_EQ(framework_test::liveChannels(), 0);
  EXPECT_EQ(driver->DriverLink(), nullptr);
  EXPECT_EQ(countOf(driver.get()), 1u);
}

TEST(NodeTree, WalksStopAtTheFirstFailingHook) {
  auto driver = NewDriver();
  script().channelNames = kFour;
  // The failing hook records its call before it fails. Index 1 therefore leaves "init CH1" and
  // "init CH2" in the list, and CH3 is not reached.
  script().failInitializedAt = 1;
  script().failCloseAt = 2;
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  script().calls.clear();
  EXPECT_EQ(driver->NotifyInitialized(), E_ACCESSDENIED);
  EXPECT_EQ(script().calls, (std::vector<std::string>{"init CH1", "init CH2"}));
  script().calls.clear();
  EXPECT_EQ(driver->CloseChildren(), E_ABORT);
  // CH4 is never told to close, because the walk ends at index 2 with that hook's result.
  EXPECT_EQ(script().calls, (std::vector<std::string>{"close CH1", "close CH2", "close CH3"}));
  // Releasing does not depend on a successful close: all four channels go, CH4 included.
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
  EXPECT_EQ(framework_test::liveChannels(), 0);
  EXPECT_EQ(countOf(driver.get()), 1u);
}

TEST(NodeTree, FailedCreatorLeavesNoHalfLinkedChild) {
  auto driver = NewDriver();
  script().channelNames = kFour;
  // Two channels exist when the third creator answers null. The failed build has to destroy both
  // and give back their references to the driver, so ReleaseChildren finds nothing left to do.
  script().failCreateAt = 2;
  EXPECT_EQ(driver->BuildNodeTree(driver.get(), nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(driver->Children("TestChannel"), nullptr);
  EXPECT_EQ(framework_test::liveChannels(), 0);
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
  EXPECT_EQ(countOf(driver.get()), 1u);
}

TEST(NodeTree, FailedNameListCreatesNothing) {
  auto driver = NewDriver();
  script().channelNames = kFour;
  // The scripted driver fills in all four names and then returns the failure, so this shows that
  // the result decides and not the contents of the list.
  script().namesResult = E_ACCESSDENIED;
  EXPECT_EQ(driver->BuildNodeTree(driver.get(), nullptr), E_ACCESSDENIED);
  EXPECT_EQ(script().created, 0);
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
}

TEST(NodeTree, RebuildingReleasesTheEarlierChildren) {
  auto driver = NewDriver();
  script().channelNames = kFour;
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  script().channelNames = {"A", "B"};
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  EXPECT_EQ(framework_test::liveChannels(), 2);
  // One client reference and two for each of the two new channels make 1 + 2 * 2 = 5. References
  // left over from the first four channels would show up here.
  EXPECT_EQ(countOf(driver.get()), 5u);
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
  EXPECT_EQ(framework_test::liveChannels(), 0);
}

TEST(NodeTree, AttachedChannelFollowsItsDriverAndDetachedAnswersEmpty) {
  auto driver = NewDriver();
  script().channelNames = {"CH1"};
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  TestChannel* channel = channelsOf(driver.get()).at(0);
  // This second reference lets the channel outlive the tree, so that its answers can be checked
  // once it is detached.
  zrix::ComPtr<TestChannel> kept(channel);

  EXPECT_TRUE(channel->IsInitialized());
  EXPECT_FALSE(channel->GetSimulate());
  // The channel was built before this change and still sees it, so it asks the driver each time
  // and keeps no copy of the flag.
  driver->SetSimulateForTest(true);
  EXPECT_TRUE(channel->GetSimulate());
  EXPECT_TRUE(channel->GetCache() == driver->GetCache());
  EXPECT_EQ(channel->GetFullName(), "TestChannel[CH1]");
  EXPECT_EQ(channel->GetErrorReporter(), driver->GetErrorReporter());
  EXPECT_EQ(channel->GetCoercionRecordQueue(), driver->GetCoercionRecordQueue());

  static const CallContext context(framework_test::kTestInterface, "ITest", "get_Value");
  {
    // The context is pushed on the driver's stack, and the channel finds the very same object
    // through its driver link.
    CallContextScope scope(driver.get(), context);
    EXPECT_EQ(channel->GetCallContext(), &context);
  }

  ASSERT_EQ(driver->ReleaseChildren(), S_OK);
  EXPECT_EQ(framework_test::liveChannels(), 1);
  // Only the test's own reference is left on the channel, and the channel no longer holds any on
  // the driver even though it is still alive.
  EXPECT_EQ(countOf(channel), 1u);
  EXPECT_EQ(countOf(driver.get()), 1u);
  EXPECT_FALSE(channel->IsInitialized());
  EXPECT_EQ(channel->GetDriver(), nullptr);
  EXPECT_FALSE(channel->GetSimulate());
  EXPECT_FALSE(channel->GetCache());
  EXPECT_EQ(channel->GetInstrumentModel(), "");
  EXPECT_EQ(channel->GetPhysicalName("ch1"), "");
  EXPECT_EQ(channel->GetErrorReporter(), nullptr);
  EXPECT_EQ(channel->GetTrace(), nullptr);
  EXPECT_EQ(channel->GetCoercionRecordQueue(), nullptr);
  {
    // A context on the driver's stack is out of reach for the channel now, because the link it
    // would follow is gone.
    CallContextScope scope(driver.get(), context);
    EXPECT_EQ(channel->GetCallContext(), nullptr);
  }
  EXPECT_EQ(channel->PollInstrumentErrors(), S_OK);
  // The value is set beforehand to show that a failed lookup leaves the output argument as it was.
  int32_t untouched = 77;
  EXPECT_FALSE(channel->GetConfigurableInitialSetting("model", &untouched));
  EXPECT_EQ(untouched, 77);
  // The full name was built while attached and stays cached.
  EXPECT_EQ(channel->GetFullName(), "TestChannel[CH1]");
  EXPECT_FALSE(channel->InstrumentFamilyIs("TR3300"));
  kept.reset();
  EXPECT_EQ(framework_test::liveChannels(), 0);
}

TEST(NodeTree, CacheEntriesPerNodeAndInvalidatedOverTheTree) {
  auto driver = NewDriver();
  script().channelNames = {"CH1", "CH2"};
  ASSERT_EQ(driver->BuildNodeTree(driver.get(), nullptr), S_OK);
  const auto channels = channelsOf(driver.get());

  // The first request for a key creates its entry in the invalid state; later requests with the
  // same key answer the same object.
  auto* units = driver->GetCacheEntry<int32_t>("IZrixOhmlaneTemperature.Units");
  ASSERT_NE(units, nullptr);
  EXPECT_FALSE(units->IsValid());
  EXPECT_EQ(driver->GetCacheEntry<int32_t>("IZrixOhmlaneTemperature.Units"), units);
  // The lower-case key creates a second entry on the driver, which is why CacheSize gives 2
  // further down.
  EXPECT_EQ(driver->GetCacheEntry<int32_t>("izrixohmlanetemperature.units") == units, false);
  units->value = 2;
  units->SetValid();

  // The same key on two channels gives two entries, because each node keeps its own. One channel's
  // output can never be read as the other's.
  auto* out1 = channels[0]->GetCacheEntry<double>("IZrixOhmlaneChannel.Output");
  auto* out2 = channels[1]->GetCacheEntry<double>("IZrixOhmlaneChannel.Output");
  ASSERT_TRUE(out1 && out2);
  EXPECT_NE(out1, out2);
  out1->value = 100.0;
  out1->SetValid();
  out2->value = 250.0;
  out2->SetValid();
  EXPECT_EQ(out1->value, 100.0);

  auto* enabled = channels[0]->GetCacheEntry<int16_t>("IZrixOhmlaneChannel.Enabled");
  ASSERT_NE(enabled, nullptr);
  int16_t seen = 5;
  // An invalid entry answers false and leaves the caller's variable alone, so seen stays 5 until
  // the entry has been marked valid.
  EXPECT_FALSE(enabled->TryGetValue(&seen));
  EXPECT_EQ(seen, 5);
  enabled->value = VARIANT_TRUE;
  enabled->SetValid();
  EXPECT_TRUE(enabled->TryGetValue(&seen));
  EXPECT_EQ(seen, VARIANT_TRUE);

  // Reset (through put_Cache false) invalidates every entry of the tree.
  EXPECT_EQ(driver->put_Cache(VARIANT_FALSE), S_OK);
  // The entries are marked invalid but not removed, so the pointers taken earlier can still be
  // used. The call on the driver also reaches the entries of both channels.
  EXPECT_FALSE(units->IsValid());
  EXPECT_FALSE(out1->IsValid());
  EXPECT_FALSE(out2->IsValid());
  EXPECT_FALSE(enabled->TryGetValue(&seen));
  // Invalidate tells whether the entry was valid before the call: false here, and true after
  // SetValid.
  EXPECT_FALSE(units->Invalidate());
  units->SetValid();
  EXPECT_TRUE(units->Invalidate());
  EXPECT_EQ(driver->CacheSize(), 2u);  // keys are case-sensitive
  driver->ClearCache();
  EXPECT_EQ(driver->CacheSize(), 0u);
  EXPECT_EQ(driver->ReleaseChildren(), S_OK);
}

TEST(NodeTree, ModelQueriesFollowTheInitializedFlag) {
  auto driver = NewDriver();
  ASSERT_EQ(driver->ProcessOptionString("DriverSetup=Model=tr3300-5500"), S_OK);
  // The option string has already named the model, but it stays hidden until the driver counts as
  // initialized.
  EXPECT_EQ(driver->GetInstrumentModel(), "");
  EXPECT_FALSE(driver->InstrumentFamilyIs("TR3300"));
  driver->SetInitializedForTest(true);
  EXPECT_EQ(driver->GetInstrumentModel(), "tr3300-5500");
  EXPECT_TRUE(driver->InstrumentFamilyIs("TR3300"));
  EXPECT_FALSE(driver->InstrumentFamilyIs("PQM"));
  EXPECT_TRUE(driver->InstrumentModelIs("tr3300-5500"));
  EXPECT_FALSE(driver->InstrumentModelIs("TR3300-5500"));
  EXPECT_TRUE(driver->InstrumentModelIsSupported());
  EXPECT_TRUE(driver->ModelIsInFamily("PQM-2105", "PQM"));
  // A later option string replaces the model. PQM-9999 is neither supported nor in the PQM family,
  // since families come from the table and not from the prefix.
  ASSERT_EQ(driver->ProcessOptionString("DriverSetup=Model=PQM-9999"), S_OK);
  EXPECT_FALSE(driver->InstrumentModelIsSupported());
  EXPECT_FALSE(driver->InstrumentFamilyIs("PQM"));
  // The flag was set by hand without Initialize, so it is taken back before the driver is
  // released.
  driver->SetInitializedForTest(false);
}

}  // namespace
