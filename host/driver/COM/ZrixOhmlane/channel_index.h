#pragma once
// The channels of a session by physical name, as the channel collection
// matches names: the ASCII letters without regard to case, every other
// byte as it is, and of several channels with one name the first. Open
// addressing over a table of twice as many slots as channels (a power of
// two), so that a lookup costs the same whatever the number of channels.
#include <cstddef>
#include <string_view>
#include <vector>

class CNode;
class ZrixOhmlaneChannel;

class ChannelIndex {
 public:
  // Indexes the channel objects (ZrixOhmlaneChannel nodes) in list order.
  void Build(const std::vector<CNode*>& channels);
  void Clear();
  ZrixOhmlaneChannel* Find(std::string_view name) const;

 private:
  static std::size_t hashOf(std::string_view name);

  std::vector<ZrixOhmlaneChannel*> slots_;
  std::size_t mask_ = 0;
};
