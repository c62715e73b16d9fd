/*
 * Fills and searches one hash table by the same walk, from the slot a name hashes to onward until
 * that name or an empty slot turns up, so Build and Find must keep sharing hashOf and sameName.
 */
#include "channel_index.h"

#include <cstdint>

#include "channel_object.h"
#include "platform/text.h"

namespace {

bool sameName(std::string_view a, std::string_view b) { return platform::equalsIgnoringCase(a, b); }

}  // namespace

std::size_t ChannelIndex::hashOf(std::string_view name) {
  // FNV-1a over the lower-case bytes.
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash = (hash ^ static_cast<unsigned char>(platform::toLowerAscii(c))) * 1099511628211ull;
  }
  // Folds the upper half in, since the mask keeps just the low bits.
  return static_cast<std::size_t>(hash ^ (hash >> 32));
}

void ChannelIndex::Build(const std::vector<CNode*>& channels) {
  // Three channels give 8 slots and mask 7; none give 2. The empty slots left over are what ends
  // the walk in Find for an unknown name.
  std::size_t size = 2;
  while (size < 2 * channels.size()) {
    size *= 2;
  }
  slots_.assign(size, nullptr);
  mask_ = size - 1;
  for (CNode* node : channels) {
    auto* channel = static_cast<ZrixOhmlaneChannel*>(node);
    std::size_t slot = hashOf(channel->PhysicalName()) & mask_;
    while (slots_[slot] != nullptr && !sameName(slots_[slot]->PhysicalName(), channel->PhysicalName())) {
      slot = (slot + 1) & mask_;
    }
    if (slots_[slot] == nullptr) {  // a later channel of a name already held is never found
      slots_[slot] = channel;
    }
  }
}

void ChannelIndex::Clear() {
  slots_.clear();
  mask_ = 0;
}

ZrixOhmlaneChannel* ChannelIndex::Find(std::string_view name) const {
  // Without slots, even slot 0 would be out of range.
  if (slots_.empty()) {
    return nullptr;
  }
  for (std::size_t slot = hashOf(name) & mask_;; slot = (slot + 1) & mask_) {
    ZrixOhmlaneChannel* channel = slots_[slot];
    if (channel == nullptr || sameName(channel->PhysicalName(), name)) {
      return channel;
    }
  }
}
