#pragma once
// An interface of the driver object that only this library's C API uses
// (it is in neither the public header nor the type library): a member of
// the channel that IZrixOhmlaneChannels::get_Item would hand out for a
// name, called without running get_Item's member entry, in the cases where
// running it would change nothing a caller can see. In every other case the
// C API calls get_Item itself, so the trace, the errors and their texts stay
// those of get_Item.
#include <cstddef>

#include "ZrixOhmlane.h"

inline constexpr IID IID_IZrixOhmlaneChannelLookup = zrix::guid("{3067DA6F-D4F5-4195-9435-1EEA62A8F2FD}");

struct IZrixOhmlaneChannelLookup : IUnknown {
  static constexpr const IID& interfaceId = IID_IZrixOhmlaneChannelLookup;
  using ChannelCall = HRESULT (*)(IZrixOhmlaneChannel* channel, void* context);

  // When the session is open, its trace is not recording and get_Item would
  // find a channel of that name (UTF-8, `length` bytes): runs
  // call(channel, context) under the session's lock, which keeps Close from
  // taking the channel away meanwhile, and answers S_OK with the call's
  // result in *result. Otherwise S_FALSE, and nothing is called: get_Item
  // must answer (an unknown name among these cases).
  virtual HRESULT CallChannel(const char* name, std::size_t length, ChannelCall call, void* context,
                              HRESULT* result) = 0;

 protected:
  ~IZrixOhmlaneChannelLookup() = default;
};
