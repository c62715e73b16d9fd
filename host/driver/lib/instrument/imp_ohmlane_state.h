#pragma once
// The session state of the instrument object: the session flag (from
// State), the node entries of the open session, and the vendor and default
// model texts.
#include <cstdint>
#include <deque>
#include <string>

#include "session/imp_zrix_inherent.h"

// How a node is served.
inline constexpr int32_t NODE_KIND_TRP = 1;   // a TRP command and its reply
inline constexpr int32_t NODE_KIND_PATH = 2;  // path reads and writes through the ClientManager

// One instrument node of the open session, in the order of the
// ClientManager's node list.
struct NodeEntry {
  std::string path;        // node path (ends in "/") followed by "ohmlane/"
  int32_t ordinal = 0;     // position in the node list, from 0
  int32_t cardNumber = 0;  // SlotNumberOf(node) + 100 * (ordinal + 1)
  int32_t kind = NODE_KIND_PATH;
  int32_t connection = 0;  // TRP connection index, or the ordinal of a path node
};

class ImpOhmlaneState : public State {
 public:
  ImpOhmlaneState() = default;
  ~ImpOhmlaneState() override = default;

  // Fills nodeEntries from the ClientManager's nodes, probing every TRP node
  // (0x7FFF0001). A probe whose node code is nonzero is raised at once
  // through ErrorManager::report: that node is not entered.
  void BuildNodeEntries();

  // The decimal digits of the node's card name (or of its TRP slot text) read
  // as a number: slot3_1 gives 31, inst0 gives 0; -1 without digits, for a
  // node in neither list, and for digits beyond the int32 range.
  int32_t SlotNumberOf(const std::string& node) const;

  std::deque<NodeEntry> nodeEntries;
  ImpZrixInherent* core = nullptr;  // not owned
  std::string vendor = "QTL Instruments Corporation";
  std::string defaultModel = "tr3300-5500";
};

// TRP commands of opening and releasing a module.
namespace node_commands {
inline constexpr uint32_t probe = 0x7FFF0001u;
inline constexpr uint32_t release = 0x7FFF0002u;
}  // namespace node_commands
