// pcap-conversations: what went over TCP in a packet capture, as TRP frames
// and HTTP requests and responses per destination.
//
//   pcap-conversations dump CAPTURE
//       every connection with its messages, both ways
//   pcap-conversations compare A B [--order ORDER] [--show N]
//       a table per destination, then the first differences (up to N
//       destination sides, default 3); exits 0 when both ways match at
//       least as closely as ORDER asks and neither capture has a fault,
//       1 otherwise. ORDER, from the strictest (conversation_compare.h):
//       in-order, reordered, time, concurrent (the default: which pooled
//       connection carries an HTTP request, and the order of requests in
//       flight together, are up to timing), any-order
//   --trp-port P   the port that speaks TRP (default 7117)
//
// Exits 2 on a usage error or a file that cannot be read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>
#include <utility>

#include "conversation_compare.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: pcap-conversations dump CAPTURE [--trp-port P]\n"
               "       pcap-conversations compare A B [--order in-order|reordered|time|concurrent|any-order] "
               "[--show N] [--trp-port P]\n");
  return 2;
}

void dump(const std::vector<conversations::Conversation>& all) {
  using conversations::Protocol;
  double zero = 0;  // the capture's first message
  for (const auto& c : all) {
    for (const auto* spans : {&c.sentSpans, &c.answeredSpans}) {
      for (const auto& span : *spans) zero = zero == 0 ? span.start : std::min(zero, span.start);
    }
  }
  size_t n = 0;
  for (const auto& c : all) {
    std::printf("== connection %zu: %s %s, %s, %zu sent, %zu answered\n", ++n, c.destination.c_str(),
                c.protocol == Protocol::Trp ? "TRP" : "HTTP", c.accepted ? "accepted" : "refused", c.sent.size(),
                c.answered.size());
    // Each message with the time its exchange (HTTP) or frame (TRP) began and ended.
    for (bool sent : {true, false}) {
      const auto& messages = sent ? c.sent : c.answered;
      const auto& spans = sent ? c.sentSpans : c.answeredSpans;
      for (size_t i = 0; i < messages.size(); ++i) {
        std::printf("  %s %.6f-%.6f\n%s\n", sent ? ">" : "<", spans[i].start - zero, spans[i].end - zero,
                    renderMessage(messages[i], c.protocol, "    ").c_str());
      }
    }
    for (const auto& f : c.faults) std::printf("  fault: %s\n", f.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string order = "concurrent";
  unsigned long show = 3, trpPort = 7117;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--order" || arg == "--show" || arg == "--trp-port") && i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--order")
        order = value;
      else if (arg == "--show")
        show = std::strtoul(value, nullptr, 10);
      else
        trpPort = std::strtoul(value, nullptr, 10);
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  using conversations::Match;
  const std::pair<const char*, Match> orders[] = {{"in-order", Match::InOrder},
                                                  {"reordered", Match::Reordered},
                                                  {"time", Match::Timeline},
                                                  {"concurrent", Match::Concurrent},
                                                  {"any-order", Match::Regrouped}};
  const auto chosen = std::find_if(std::begin(orders), std::end(orders), [&](auto& o) { return order == o.first; });
  if (chosen == std::end(orders)) return usage();
  const Match wanted = chosen->second;
  if (files.empty() || trpPort == 0 || trpPort > 65535) return usage();
  const auto port = static_cast<uint16_t>(trpPort);
  try {
    if (files[0] == "dump" && files.size() == 2) {
      dump(conversations::conversationsOf(conversations::readTcpConnections(files[1]), port));
      return 0;
    }
    if (files[0] != "compare" || files.size() != 3) return usage();
    const auto a = conversations::conversationsOf(conversations::readTcpConnections(files[1]), port);
    const auto b = conversations::conversationsOf(conversations::readTcpConnections(files[2]), port);
    const auto result = conversations::compareConversations(a, b, wanted, show);
    std::printf("%s", result.report.c_str());
    const bool same = result.sent <= wanted && result.answered <= wanted && result.faults == 0;
    std::printf("\nclient to server: %s; server to client: %s%s\n", matchName(result.sent), matchName(result.answered),
                result.faults ? "; the captures have faults" : "");
    return same ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pcap-conversations: %s\n", e.what());
    return 2;
  }
}
