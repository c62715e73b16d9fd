#pragma once
// The channel collection of the instrument object. Each node entry of the
// session owns a block of 100 channel indexes (the entry at position p has
// 100p to 100p + 99); channel i is named "CH" + (i + 1) and addresses device
// channel i % 100 on its module. A TRP node has one channel, any other node
// as many as it reports in "channels_count".
//
// Channel objects live as long as the collection: closing the session only
// empties the list. A channel handed out by get_Item therefore never
// dangles, even when another thread closes the session before the caller
// uses it; a channel of a closed session answers 0x8004701D. A later session
// reuses the object of the same index.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "instrument/imp_ohmlane_channel.h"
#include "instrument/lib_ohmlane.h"

class ImpOhmlaneChannels : public LibOhmlaneChannels {
 public:
  explicit ImpOhmlaneChannels(ImpZrixInherent* core);
  ~ImpOhmlaneChannels() override;
  ImpOhmlaneChannels(const ImpOhmlaneChannels&) = delete;
  ImpOhmlaneChannels& operator=(const ImpOhmlaneChannels&) = delete;

  int32_t get_Count(int32_t* count) override;
  LibOhmlaneChannel* get_Item(const std::string& name) override;
  std::string get_Name(int32_t index) override;

  // Appends the channels of every node entry; called when a session opens.
  // A failing "channels_count" read or a value that is not an integer leaves
  // it unchanged (transfer exception or zelm::BadConversion).
  void BuildChannelList();
  // Empties the list; called when the session closes.
  void ClearChannelList();

  // The most channels one node may report; a larger count is a malformed
  // reply (0x80047059), not a request for that many objects.
  static constexpr int32_t kMaxChannelsPerNode = 65535;

 private:
  ImpOhmlaneChannel* channelAt(int32_t index);
  void append(ImpOhmlaneChannel* channel);

  ImpZrixInherent* core;
  std::vector<ImpOhmlaneChannel*> channels;  // the open session's, in creation order
  std::map<int32_t, std::unique_ptr<ImpOhmlaneChannel>> objects;  // every object made, by index
  std::unordered_map<std::string, ImpOhmlaneChannel*> byName;      // the open session's, by lookup key
};
