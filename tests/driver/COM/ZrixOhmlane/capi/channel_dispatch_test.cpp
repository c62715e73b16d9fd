// Channel attributes over a selector, with a fake channel collection: all
// names are found before any channel is touched, getters read the first
// channel, setters stop at the first nonzero status, and an empty selection
// is never indexed.
#include "capi/channel_dispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capi_session.h"

namespace {

using capi_test::SessionFixture;
using capi_test::takeError;

// A channel that records whether it was enabled. With a nonzero setStatus it refuses the change
// and returns that status, so the flags show afterwards how far a setter got.
struct FakeChannel {
  std::string name;
  bool enabled = false;
  ViStatus setStatus = VI_SUCCESS;
};

using ChannelPtr = std::shared_ptr<FakeChannel>;

class ChannelDispatchTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    for (const char* name : {"CH1", "CH2", "CH3", "CH4"}) {
      channels_[name] = std::make_shared<FakeChannel>(FakeChannel{name});
    }
  }

  // The collection's Item: exact names here; unknown names fail as the
  // collection does.
  ViStatus expand(const char* selector, bool forSetting, std::vector<ChannelPtr>& out) {
    // Runs the real selector expansion with a lookup in channels_ in place of the driver's
    // collection. Names that are not in the map fail with the unknown-identifier status.
    return capi::ExpandChannelSelector(vi_, selector, forSetting,
                                       [this](const std::string& name, ChannelPtr& channel) -> ViStatus {
                                         // Counted before the name is looked at, so failed lookups
                                         // count too and a count of 0 proves that the selector was
                                         // refused before any lookup.
                                         ++lookups_;
                                         if (name == "NULL") {
                                           return VI_SUCCESS;  // found, but no interface
                                         }
                                         const auto found = channels_.find(name);
                                         if (found == channels_.end()) {
                                           return IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER;
                                         }
                                         channel = found->second;
                                         return VI_SUCCESS;
                                       },
                                       out);
  }

  // Works in two stages: the whole selector is expanded first, and a failure there returns before
  // any channel has been set.
  ViStatus enable(const char* selector) {
    std::vector<ChannelPtr> selected;
    if (const ViStatus status = expand(selector, true, selected); status != VI_SUCCESS) {
      return status;
    }
    return capi::SetOnEachChannel(selected, [](ChannelPtr& channel) {
      if (channel->setStatus == VI_SUCCESS) {
        channel->enabled = true;
      }
      return channel->setStatus;
    });
  }

  std::map<std::string, ChannelPtr> channels_;
  int lookups_ = 0;
};

TEST_F(ChannelDispatchTest, SetterSetsInOrderAndStopsAtTheFirstNonzeroStatus) {
  channels_["CH2"]->setStatus = ZRIXOHMLANE_ERROR_IO_TIMEOUT;
  // The range selects CH1, CH2 and CH3: CH1 is enabled, CH2 returns the time-out and stays as it
  // was, and CH3 is never reached.
  EXPECT_EQ(enable("CH1-CH3"), ZRIXOHMLANE_ERROR_IO_TIMEOUT);
  EXPECT_TRUE(channels_["CH1"]->enabled);
  EXPECT_FALSE(channels_["CH2"]->enabled);
  EXPECT_FALSE(channels_["CH3"]->enabled);

  channels_["CH2"]->setStatus = IVI_WARN_NSUP_RESET;  // a warning stops it too
  channels_["CH1"]->enabled = false;
  // Channels are set in the order the selector names them, not in name order: CH3 comes before the
  // warning from CH2, and CH4 after it.
  EXPECT_EQ(enable("CH3,CH2,CH4"), IVI_WARN_NSUP_RESET);
  EXPECT_TRUE(channels_["CH3"]->enabled);
  EXPECT_FALSE(channels_["CH4"]->enabled);
}

TEST_F(ChannelDispatchTest, AnUnknownNameChangesNoChannel) {
  EXPECT_EQ(enable("CH1,CH9"), IVI_ERROR_UNKNOWN_PHYSICAL_IDENTIFIER);
  // CH1 was looked up and found before CH9 failed, yet the loop below expects it unchanged.
  EXPECT_EQ(lookups_, 2);
  for (const auto& [name, channel] : channels_) {
    EXPECT_FALSE(channel->enabled) << name;
  }
  // The lookup of "NULL" succeeds but leaves the pointer empty; the expansion has to turn that
  // into a generic error, or the setter would dereference a null channel.
  EXPECT_EQ(enable("CH1,NULL"), VI_ERROR_GENERIC);
  EXPECT_FALSE(channels_["CH1"]->enabled);
}

TEST_F(ChannelDispatchTest, GetterReadsTheFirstChannelAndNeverIndexesAnEmptySelection) {
  channels_["CH2"]->enabled = true;
  std::vector<ChannelPtr> selected;
  // Only CH2 is enabled and it is named first, so VI_TRUE below can come only from the first
  // channel in selector order.
  ASSERT_EQ(expand("CH2,CH1", false, selected), VI_SUCCESS);
  ViBoolean value = VI_FALSE;
  auto read = [&value](ChannelPtr& channel) {
    value = channel->enabled ? VI_TRUE : VI_FALSE;
    return VI_SUCCESS;
  };
  EXPECT_EQ(capi::GetFromFirstChannel(selected, read), VI_SUCCESS);
  EXPECT_EQ(value, VI_TRUE);

  for (const char* empty : {"[]", "   ", "::"}) {
    // The vector still holds CH2 and CH1 from the expansion above on the first round, so this also
    // checks that old entries are dropped.
    ASSERT_EQ(expand(empty, false, selected), VI_SUCCESS) << empty;
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(capi::GetFromFirstChannel(selected, read), VI_ERROR_GENERIC) << empty;
    EXPECT_EQ(enable(empty), VI_SUCCESS) << empty;  // sets nothing
  }
}

TEST_F(ChannelDispatchTest, SelectorFailuresComeBeforeAnyLookup) {
  std::vector<ChannelPtr> selected;
  // A range is refused when getting, though the same form is accepted for setting, as CH1-CH3 is
  // in the first test. The two calls after it pass true and fail for other reasons: a second
  // level, and a range end that is too large.
  EXPECT_EQ(expand("CH1-CH2", false, selected), IVI_ERROR_BADLY_FORMED_SELECTOR);
  EXPECT_EQ(takeError(vi_).text, "The repeated capability selector is badly-formed.");
  EXPECT_EQ(expand("CH1:x", true, selected), IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR);
  EXPECT_EQ(expand("CH1-CH99999999999", true, selected), IVI_ERROR_INVALID_RANGE_IN_SELECTOR);
  EXPECT_EQ(lookups_, 0);
  EXPECT_TRUE(selected.empty());
}

}  // namespace
