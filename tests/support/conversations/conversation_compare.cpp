/*
 * Groups the conversations of two captures by destination and grades how closely they agree,
 * separately for what was sent and what was answered. For each destination and direction sideOf
 * builds one Side per capture, matchOf grades the two, and differences describes the first place
 * where they part if the grade is weaker than wanted. The grades rely on the order of the Match
 * enumerators, strictest first: they are compared, maximised and used as an index. Sides hold
 * pointers into the caller's conversations, which must stay unchanged while the comparison runs.
 */
#include "conversation_compare.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string_view>

namespace conversations {
namespace {

using Messages = std::vector<std::string>;

// The defaulted ordering compares the accepted flag first, then the messages. matchOf needs it to
// sort whole connections when it looks for the same set opened in another order.
struct Connection {
  bool accepted = false;
  Messages messages;
  auto operator<=>(const Connection&) const = default;
};

// A message on a destination's timeline.
struct Timed {
  Span span;
  // Points into the Conversation's own message list; the Side does not own it.
  const std::string* message = nullptr;
};

// One side (sent or answered) of one destination in one capture.
struct Side {
  std::vector<Connection> connections;  // in the order they were opened
  std::vector<Timed> timeline;          // by the time each message began
  size_t refused = 0;
};

Side sideOf(const std::vector<const Conversation*>& conversations, bool sent) {
  Side out;
  for (const Conversation* c : conversations) {
    const Messages& messages = sent ? c->sent : c->answered;
    const std::vector<Span>& spans = sent ? c->sentSpans : c->answeredSpans;
    out.connections.push_back({c->accepted, messages});
    for (size_t i = 0; i < messages.size(); ++i) {
      // A message without a recorded span gets a default one instead of being dropped, so the
      // timeline holds as many messages as the connections do.
      out.timeline.push_back({i < spans.size() ? spans[i] : Span{}, &messages[i]});
    }
    if (!c->accepted) ++out.refused;
  }
  // Stability matters for messages with equal starts, such as those with default spans: they keep
  // the order of their connections and their place within them, so equal captures give equal
  // timelines.
  std::stable_sort(out.timeline.begin(), out.timeline.end(),
                   [](const Timed& x, const Timed& y) { return x.span.start < y.span.start; });
  return out;
}

// Sorting removes the order but keeps repeats, and set_difference in onlyIn depends on it.
Messages sortedMessages(const Side& s) {
  Messages out;
  for (const Timed& t : s.timeline) out.push_back(*t.message);
  std::sort(out.begin(), out.end());
  return out;
}

bool sameTimeline(const Side& a, const Side& b) {
  // The form with both end iterators also returns false when the lengths differ.
  return std::equal(a.timeline.begin(), a.timeline.end(), b.timeline.begin(), b.timeline.end(),
                    [](const Timed& x, const Timed& y) { return *x.message == *y.message; });
}

// Whether the messages i..j of a timeline were in flight together: each
// began before those before it had all ended.
bool overlapping(const std::vector<Timed>& t, size_t i, size_t j) {
  // Holds the latest end so far, not that of the previous message, and relies on the timeline
  // being sorted by start. Spans 2 to 3 and 2.2 to 3.5 overlap because 2.2 is not after 3; spans 2
  // to 2.5 and 3 to 3.5 do not. A start equal to the end still counts as overlapping.
  double end = t[i].span.end;
  for (size_t k = i + 1; k <= j; ++k) {
    if (t[k].span.start > end) return false;
    end = std::max(end, t[k].span.end);
  }
  return true;
}

// The timelines agree but for blocks of messages in another order, each
// block in flight together in one of the two captures.
bool sameButConcurrent(const Side& a, const Side& b) {
  const auto& x = a.timeline;
  const auto& y = b.timeline;
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size();) {
    if (*x[i].message == *y[i].message) {
      ++i;
      continue;
    }
    // The shortest block from i on that holds the same messages in both.
    std::map<std::string_view, long> balance;
    // Counts the distinct messages whose balance is not zero, so a completed block is noticed
    // without going through the map at each step.
    size_t unbalanced = 0;
    // Adds a message of A or takes off one of B. The counter goes up when a balance leaves zero
    // and down when it returns there.
    auto move = [&](const std::string& m, long by) {
      long& n = balance[m];
      if (n == 0) ++unbalanced;
      n += by;
      if (n == 0) --unbalanced;
    };
    size_t j = i;
    // With A holding a, b, c and B holding a, c, b, the block starts at index 1: b against c
    // leaves two messages unbalanced, then c against b brings both back to zero, and the block is
    // 1 to 2.
    for (; j < x.size(); ++j) {
      move(*x[j].message, 1);
      move(*y[j].message, -1);
      if (unbalanced == 0) break;
    }
    // Running off the end means that the remaining messages are not the same set. A balanced block
    // is accepted if one capture shows it in flight together, since its order was then a matter of
    // chance.
    if (j == x.size() || (!overlapping(x, i, j) && !overlapping(y, i, j))) return false;
    i = j + 1;
  }
  return true;
}

// Tries the grades from strict to loose and returns the first that holds, so each test may assume
// that the earlier ones failed.
Match matchOf(const Side& a, const Side& b) {
  if (a.connections == b.connections) return Match::InOrder;
  // Sorted copies, because firstDifference later needs the connections in the order they were
  // opened.
  auto x = a.connections, y = b.connections;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  if (x == y) return Match::Reordered;
  // Must be checked here: a refused connection without messages leaves no trace in the timeline,
  // so the tests below would not notice that one is missing.
  if (a.refused != b.refused) return Match::Different;
  // Timeline and Concurrent promise the same number of connections. The same messages over fewer
  // connections can reach Regrouped at best, even in the same order.
  if (a.connections.size() == b.connections.size()) {
    if (sameTimeline(a, b)) return Match::Timeline;
    if (sameButConcurrent(a, b)) return Match::Concurrent;
  }
  return sortedMessages(a) == sortedMessages(b) ? Match::Regrouped : Match::Different;
}

// One number when both captures agree, otherwise A's and B's: "3" or "3/2".
std::string count(size_t a, size_t b) {
  return a == b ? std::to_string(a) : std::to_string(a) + "/" + std::to_string(b);
}

const std::string kIndent = "        ";

std::string bothMessages(const std::string& where, const std::string* a, const std::string* b, Protocol protocol) {
  std::string out = where + ":\n";
  out += "      A: " + (a ? "\n" + renderMessage(*a, protocol, kIndent) : std::string("(none)")) + "\n";
  out += "      B: " + (b ? "\n" + renderMessage(*b, protocol, kIndent) : std::string("(none)")) + "\n";
  return out;
}

// The first place where the connections, taken in the order opened, part.
std::string firstDifference(const std::vector<Connection>& a, const std::vector<Connection>& b, Protocol protocol) {
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const std::string where = "    connection " + std::to_string(i + 1) + " of " + count(a.size(), b.size());
    if (a[i].accepted != b[i].accepted) {
      return where + ": " + (a[i].accepted ? "accepted in A, refused in B\n" : "refused in A, accepted in B\n");
    }
    const Messages& x = a[i].messages;
    const Messages& y = b[i].messages;
    for (size_t j = 0; j < std::max(x.size(), y.size()); ++j) {
      // An index past the end of one list fails this test, so a missing message is reported as
      // "(none)" against the other side's.
      if (j < x.size() && j < y.size() && x[j] == y[j]) continue;
      return bothMessages(where + ", message " + std::to_string(j + 1) + " of " + count(x.size(), y.size()),
                          j < x.size() ? &x[j] : nullptr, j < y.size() ? &y[j] : nullptr, protocol);
    }
  }
  if (a.size() == b.size()) return "";
  const bool moreInA = a.size() > b.size();
  // The smaller size is the index of the first connection without a partner: with 4 against 3 it
  // is index 3, the fourth.
  const Connection& extra = moreInA ? a[b.size()] : b[a.size()];
  std::string out = std::string("    ") + (moreInA ? "A" : "B") + " has more connections; the first extra one, " +
                    (extra.accepted ? "accepted" : "refused") + ", " + std::to_string(extra.messages.size()) +
                    " messages" + (extra.messages.empty() ? "" : ", the first:") + "\n";
  if (!extra.messages.empty()) out += renderMessage(extra.messages.front(), protocol, kIndent) + "\n";
  return out;
}

// The first place where the timelines part.
std::string firstTimelineDifference(const Side& a, const Side& b, Protocol protocol) {
  // Runs to the longer timeline so that a surplus message at the end is found as well.
  const size_t n = std::max(a.timeline.size(), b.timeline.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string* x = i < a.timeline.size() ? a.timeline[i].message : nullptr;
    const std::string* y = i < b.timeline.size() ? b.timeline[i].message : nullptr;
    if (x && y && *x == *y) continue;
    return bothMessages("    in the order of time, message " + std::to_string(i + 1) + " of " +
                            count(a.timeline.size(), b.timeline.size()),
                        x, y, protocol);
  }
  return "";
}

// The messages of one side that the other lacks (counted with repeats).
std::string onlyIn(const char* name, const Messages& mine, const Messages& theirs, Protocol protocol) {
  Messages only;
  // Both lists must be sorted. Repeats are counted: a message three times in mine and once in
  // theirs is listed twice.
  std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(only));
  if (only.empty()) return "";
  std::string out = "    " + std::to_string(only.size()) + " messages only in " + name + ", the first:\n";
  // Prints two messages at most; the heading above still gives the full number.
  for (size_t i = 0; i < std::min<size_t>(only.size(), 2); ++i) out += renderMessage(only[i], protocol, kIndent) + "\n";
  return out;
}

std::string differences(const Side& a, const Side& b, Match m, Protocol protocol) {
  // TRP frames keep to their connection; HTTP requests go where the pool puts them.
  std::string out = m == Match::Reordered || protocol == Protocol::Trp
                        ? firstDifference(a.connections, b.connections, protocol)
                        : firstTimelineDifference(a, b, protocol);
  if (m == Match::Different) {
    const Messages x = sortedMessages(a), y = sortedMessages(b);
    out += onlyIn("A", x, y, protocol) + onlyIn("B", y, x, protocol);
  }
  return out;
}

}  // namespace

const char* matchName(Match m) {
  // Indexed by the enumerator's value, so the names must stay in the order of Match.
  static const char* const names[] = {"identical, in order",
                                      "same connections, other order",
                                      "same in time, other connections",
                                      "same, concurrent ones reordered",
                                      "same messages, other order",
                                      "DIFFERENT"};
  return names[static_cast<size_t>(m)];
}

Comparison compareConversations(const std::vector<Conversation>& a, const std::vector<Conversation>& b, Match wanted,
                                size_t maxShown) {
  struct Destination {
    Protocol protocol = Protocol::Http;
    std::vector<const Conversation*> a, b;
  };
  std::vector<std::string> order;  // destinations in the order A (then B) first met them
  std::map<std::string, Destination> destinations;
  // A goes first, so its destinations lead the table and those found solely in B follow. The map
  // alone would sort them by name.
  for (const bool inA : {true, false}) {
    for (const Conversation& c : inA ? a : b) {
      auto [it, fresh] = destinations.try_emplace(c.destination);
      if (fresh) order.push_back(c.destination);
      it->second.protocol = c.protocol;
      (inA ? it->second.a : it->second.b).push_back(&c);
    }
  }

  Comparison result;
  const char* const format = "%-18s %-5s %-11s %-8s %-11s %-11s %-32s %s\n";
  char line[256];
  std::snprintf(line, sizeof line, format, "destination", "proto", "connections", "refused", "sent", "answered",
                "client to server", "server to client");
  result.report = line;
  std::string details;
  size_t shown = 0;
  for (const std::string& name : order) {
    const Destination& d = destinations[name];
    const Side sentA = sideOf(d.a, true), sentB = sideOf(d.b, true);
    const Side answeredA = sideOf(d.a, false), answeredB = sideOf(d.b, false);
    const Match sent = matchOf(sentA, sentB), answered = matchOf(answeredA, answeredB);
    // Larger enumerators are weaker matches, so the maximum is the worst result over the
    // destinations.
    result.sent = std::max(result.sent, sent);
    result.answered = std::max(result.answered, answered);
    std::snprintf(line, sizeof line, format, name.c_str(), d.protocol == Protocol::Trp ? "TRP" : "HTTP",
                  count(d.a.size(), d.b.size()).c_str(), count(sentA.refused, sentB.refused).c_str(),
                  count(sentA.timeline.size(), sentB.timeline.size()).c_str(),
                  count(answeredA.timeline.size(), answeredB.timeline.size()).c_str(), matchName(sent),
                  matchName(answered));
    result.report += line;
    for (bool isSent : {true, false}) {
      const Match m = isSent ? sent : answered;
      // The limit counts directions of destinations, not destinations: one that differs both ways
      // uses up two. Sides past the limit still have their grade in the table.
      if (m <= wanted || shown >= maxShown) continue;
      ++shown;
      details += "\n" + name + ", " + (isSent ? "client to server" : "server to client") + ": " + matchName(m) + "\n";
      details += isSent ? differences(sentA, sentB, m, d.protocol) : differences(answeredA, answeredB, m, d.protocol);
    }
  }
  // Faults are listed in full, whatever maxShown and the grades say, because a damaged capture
  // puts a good match in doubt too.
  for (const bool inA : {true, false}) {
    for (const Conversation& c : inA ? a : b) {
      for (const std::string& fault : c.faults) {
        ++result.faults;
        details += std::string("\nfault in ") + (inA ? "A" : "B") + ", " + c.destination + ": " + fault + "\n";
      }
    }
  }
  result.report += details;
  return result;
}

}  // namespace conversations
