/*
 * Builds the channel list of an open session and looks channels up by name or position.
 * BuildChannelList walks the node entries, channelAt makes or reuses the object of an index, and
 * append enters it in both the ordered vector and the name map. get_Count and get_Name read the
 * vector, get_Item the map. Building only appends, so ClearChannelList has to run between two
 * sessions; it leaves the objects themselves alive.
 */
#include "instrument/imp_ohmlane_channels.h"

#include "comm/client_manager.h"
#include "zelm/zelm_object.h"
#include "instrument/imp_ohmlane_state.h"
#include "errors/error_codes.h"
#include "session/operation_frame.h"

namespace {

const OperationTraits kGetCount{"ImpOhmlaneChannels::get_Count", FrameVariant::generic, "", true};
const OperationTraits kGetItem{"ImpOhmlaneChannels::get_Item", FrameVariant::generic, "", true};
const OperationTraits kGetName{"ImpOhmlaneChannels::get_Name", FrameVariant::generic, "", true};

// The key a channel is found by: its name with the ASCII letters in lower
// case, so that names match as _stricmp compares them; other bytes stay.
std::string lookupKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

ImpOhmlaneChannels::ImpOhmlaneChannels(ImpZrixInherent* sessionCore) : core(sessionCore) {
  Count.bind(this, &LibOhmlaneChannels::get_Count);
  Item.bind(this, &LibOhmlaneChannels::get_Item);
  Name.bind(this, &LibOhmlaneChannels::get_Name);
}

ImpOhmlaneChannels::~ImpOhmlaneChannels() = default;

// Indexing the map creates an empty slot for a new index, which is then filled; a known index
// returns the same object as before. The object is held by pointer, so its address stays valid as
// the map grows.
ImpOhmlaneChannel* ImpOhmlaneChannels::channelAt(int32_t index) {
  auto& object = objects[index];
  if (!object) object = std::make_unique<ImpOhmlaneChannel>(core, index);
  return object.get();
}

// Both containers hold plain pointers, while objects keeps the ownership. The order of the calls
// decides the positions that get_Name counts.
void ImpOhmlaneChannels::append(ImpOhmlaneChannel* channel) {
  channels.push_back(channel);
  // Names are unique ("CH" + index + 1), so the first match is the only one.
  byName.emplace(lookupKey(channel->name), channel);
}

// For a TRP module, a path node that reports 3 and another TRP module, the indexes are 0, then 100
// to 102, then 200, and the names CH1, CH101 to CH103 and CH201.
void ImpOhmlaneChannels::BuildChannelList() {
  auto& state = static_cast<ImpOhmlaneState&>(core->getState());
  int32_t base = 0;
  for (const auto& entry : state.nodeEntries) {
    if (entry.kind == NODE_KIND_TRP) {
      append(channelAt(base));
    } else {
      zelm::Object count;
      core->getClientManager()->get(entry.path + "channels_count", count);
      const int32_t n = count.asInt();
      // Checked before the loop, so an excessive count creates no objects for this node. A count
      // of zero or less adds no channel.
      if (n > kMaxChannelsPerNode) {
        throw InternalException(error_codes::unexpectedResponse,
                                core->getErrorManager().getMessage(error_codes::unexpectedResponse));
      }
      for (int32_t k = 0; k < n; ++k) append(channelAt(base + k));
    }
    // The base advances for both kinds of node, whatever the channel count, so it is always 100
    // times the entry's position.
    base += 100;
  }
}

void ImpOhmlaneChannels::ClearChannelList() {
  channels.clear();
  byName.clear();
}

int32_t ImpOhmlaneChannels::get_Count(int32_t* count) {
  OperationFrame(*core, kGetCount).run([&] {
    if (count != nullptr) *count = static_cast<int32_t>(channels.size());
  });
  return 0;
}

// The name goes through the same lookupKey as in append, so "ch101" finds the channel "CH101".
LibOhmlaneChannel* ImpOhmlaneChannels::get_Item(const std::string& name) {
  LibOhmlaneChannel* found = nullptr;
  OperationFrame(*core, kGetItem).param("ChannelName", name).run([&] {
    const auto match = byName.find(lookupKey(name));
    if (match != byName.end()) {
      found = match->second;
      return;
    }
    throw InternalException(error_codes::unknownSelectorName,
                            core->getErrorManager().getMessage(error_codes::unknownSelectorName));
  });
  return found;
}

std::string ImpOhmlaneChannels::get_Name(int32_t index) {
  std::string result;
  OperationFrame(*core, kGetName).param("index", std::to_string(index)).run([&] {
    // The index counts list positions from 1 and is not the number in the name: with the nodes CH1
    // and CH101, index 2 gives "CH101". Testing for at least 1 first keeps a negative index from
    // turning into a huge size_t.
    if (index >= 1 && static_cast<size_t>(index) <= channels.size() && channels[index - 1] != nullptr) {
      result = channels[index - 1]->name;
      return;
    }
    throw InternalException(error_codes::invalidMethodValue,
                            core->getErrorManager().getMessage(error_codes::invalidMethodValue, std::to_string(index),
                                                               "get_Name", "index"));
  });
  return result;
}
