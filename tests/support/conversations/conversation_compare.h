#pragma once
// Two captures' conversations compared destination by destination, each
// side apart: what the clients sent (requests, frames) and what the servers
// answered. How close two sides are, from the strictest:
//   InOrder     the same connections in the same order, message for message;
//   Reordered   the same connections (each message for message), opened in
//               another order;
//   Timeline    the same messages in the same order of time, over as many
//               connections, spread over them otherwise (a client's pool of
//               HTTP connections decides which carries which request);
//   Concurrent  the same, except for the order among requests that were in
//               flight together in either capture;
//   Regrouped   the same messages in another order;
//   Different   anything else.
#include <cstddef>
#include <string>
#include <vector>

#include "wire_messages.h"

namespace conversations {

enum class Match { InOrder, Reordered, Timeline, Concurrent, Regrouped, Different };

const char* matchName(Match m);

struct Comparison {
  Match sent = Match::InOrder;  // the weakest match over every destination
  Match answered = Match::InOrder;
  size_t faults = 0;   // faults of either capture's conversations
  std::string report;  // the summary table, then the first differences
};

// Differences are shown for up to maxShown destination sides that do not
// reach `wanted`.
Comparison compareConversations(const std::vector<Conversation>& a, const std::vector<Conversation>& b, Match wanted,
                                size_t maxShown);

}  // namespace conversations
