#pragma once
// Channel attributes over a selector: every named channel is looked up
// before any is used, a getter reads the first channel, a setter sets them
// in order up to the first nonzero status. The channel type (an interface
// pointer) and its lookup by name are the caller's.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "rep_cap_selector.h"

namespace capi {

// Expands the selector into channels. `lookup(name, channel)` returns a
// status and fills `channel`; its first nonzero status ends the expansion,
// as does a successful lookup that leaves `channel` empty (the generic
// error). On failure `channels` is empty.
template <typename Channel, typename Lookup>
ViStatus ExpandChannelSelector(ViSession vi, const char* selector, bool forSetting, Lookup&& lookup,
                               std::vector<Channel>& channels) noexcept {
  channels.clear();
  try {
    std::vector<std::string> names;
    if (const ViStatus status = ChannelNamesFromSelector(vi, selector, forSetting, names); status != VI_SUCCESS) {
      return status;
    }
    channels.reserve(names.size());
    for (const std::string& name : names) {
      Channel channel{};
      ViStatus status = lookup(name, channel);
      if (status == VI_SUCCESS && !channel) {
        status = VI_ERROR_GENERIC;
      }
      if (status != VI_SUCCESS) {
        channels.clear();
        return status;
      }
      channels.push_back(std::move(channel));
    }
    return VI_SUCCESS;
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
template <typename Channel, typename Get>
ViStatus GetFromFirstChannel(std::vector<Channel>& channels, Get&& get) {
  if (channels.empty()) {
    return VI_ERROR_GENERIC;
  }
  return get(channels.front());
}

// The setter's loop: each channel in order until the first nonzero status
// (errors and warnings alike), which is returned; channels already set stay
// set. No channel at all sets nothing and gives 0.
template <typename Channel, typename Set>
ViStatus SetOnEachChannel(std::vector<Channel>& channels, Set&& set) {
  for (Channel& channel : channels) {
    if (const ViStatus status = set(channel); status != VI_SUCCESS) {
      return status;
    }
  }
  return VI_SUCCESS;
}

}  // namespace capi
