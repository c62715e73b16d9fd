#pragma once
// Channel attributes over a selector: every named channel is looked up
// before any is used, a getter reads the first channel, a setter sets them
// in order up to the first nonzero status. The channel type (an interface
// pointer) and its lookup by name are the caller's.
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capi/rep_cap_selector.h"

namespace capi {

// The channels of one selection: in place while there is one (as most
// selectors name), in a vector once there are more.
template <typename Channel>
class ChannelSelection {
 public:
  using value_type = Channel;

  void clear() {
    one_ = Channel{};
    many_.clear();
    spilled_ = false;
    size_ = 0;
  }
  void reserve(std::size_t count) {
    if (count > 1) {
      many_.reserve(count);
    }
  }
  void push_back(Channel channel) {
    if (size_ == 0 && !spilled_) {
      one_ = std::move(channel);
    } else {
      if (!spilled_) {
        many_.push_back(std::move(one_));
        one_ = Channel{};
        spilled_ = true;
      }
      many_.push_back(std::move(channel));
    }
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  Channel* begin() { return spilled_ ? many_.data() : &one_; }
  Channel* end() { return begin() + size_; }
  Channel& front() { return *begin(); }

 private:
  Channel one_{};
  std::vector<Channel> many_;
  bool spilled_ = false;
  std::size_t size_ = 0;
};

// Expands the selector into channels. `lookup(name, channel)` returns a
// status and fills `channel`; its first nonzero status ends the expansion,
// as does a successful lookup that leaves `channel` empty (the generic
// error). On failure `channels` is empty. A selector of one plain name is
// not parsed: its expansion is that name.
template <typename Channels, typename Lookup>
ViStatus ExpandChannelSelector(ViSession vi, const char* selector, bool forSetting, Lookup&& lookup,
                               Channels& channels) noexcept {
  channels.clear();
  try {
    auto add = [&](const std::string& name) -> ViStatus {
      typename Channels::value_type channel{};
      ViStatus status = lookup(name, channel);
      if (status == VI_SUCCESS && !channel) {
        status = VI_ERROR_GENERIC;
      }
      if (status == VI_SUCCESS) {
        channels.push_back(std::move(channel));
      }
      return status;
    };
    ViStatus status = VI_SUCCESS;
    if (const std::optional<std::string_view> plain = PlainSelectorName(selector)) {
      status = add(std::string(*plain));
    } else {
      std::vector<std::string> names;
      status = ChannelNamesFromSelector(vi, selector, forSetting, names);
      if (status == VI_SUCCESS) {
        channels.reserve(names.size());
        for (const std::string& name : names) {
          if (status = add(name); status != VI_SUCCESS) {
            break;
          }
        }
      }
    }
    if (status != VI_SUCCESS) {
      channels.clear();
    }
    return status;
  } catch (const std::bad_alloc&) {
    channels.clear();
    return IVI_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    channels.clear();
    return VI_ERROR_GENERIC;
  }
}

// The getter's read: the first channel only; a selector that named no
// channel at all gives the generic error.
template <typename Channels, typename Get>
ViStatus GetFromFirstChannel(Channels& channels, Get&& get) {
  if (channels.empty()) {
    return VI_ERROR_GENERIC;
  }
  return get(channels.front());
}

// The setter's loop: each channel in order until the first nonzero status
// (errors and warnings alike), which is returned; channels already set stay
// set. No channel at all sets nothing and gives 0.
template <typename Channels, typename Set>
ViStatus SetOnEachChannel(Channels& channels, Set&& set) {
  for (auto& channel : channels) {
    if (const ViStatus status = set(channel); status != VI_SUCCESS) {
      return status;
    }
  }
  return VI_SUCCESS;
}

}  // namespace capi
