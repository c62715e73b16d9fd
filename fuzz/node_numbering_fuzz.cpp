// Feeds arbitrary resource items and card names to the node numbering and
// to the slot lists of a simulated session. Lines of the input are items;
// each line also becomes a node: a card node named by the line (after its
// first "|", when it has one) or a TRP node with the line as its slot text.
// Neither may throw or overflow, every node gets exactly one record, and a
// derived slot list is never empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

#include "comm/node_numbering.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::deque<std::string> items;
  std::size_t start = 0;
  while (start <= input.size() && items.size() < 64) {
    const std::size_t end = input.find('\n', start);
    items.push_back(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  for (const auto& list : deriveSimulatedSlotLists(items)) check(!list.empty());

  std::deque<std::string> nodes;
  std::map<std::string, std::string> cardNames;
  std::map<std::string, std::string> trpNodes;
  std::deque<std::string> addresses;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& line = items[i];
    const std::size_t bar = line.find('|');
    const std::string host = "h" + std::to_string(i % 3);
    if (i % 2 == 0) addresses.push_back(host);
    if (bar != std::string::npos) {
      const std::string node = host + "/card/" + std::to_string(i) + "/";
      nodes.push_back(node);
      cardNames.emplace(node, line.substr(bar + 1));
    } else {
      const std::string node = host + "/" + std::to_string(i) + "/";
      nodes.push_back(node);
      trpNodes.emplace(node, line);
    }
  }
  const auto infos = numberNodes(nodes, cardNames, trpNodes, addresses);
  check(infos.size() == nodes.size());
  for (std::size_t p = 0; p < infos.size(); ++p) {
    check(infos[p].node == nodes[p]);
    check(infos[p].index == static_cast<int32_t>(p));
  }
  (void)readLeadingInt(input);
  return 0;
}
