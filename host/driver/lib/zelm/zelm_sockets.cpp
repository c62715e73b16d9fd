/*
 * Drives libcurl's multi-socket interface with a poll of its own. attach registers this object for
 * two callbacks, through which libcurl reports the sockets to watch and the time of its next
 * timer. wait sleeps on those up to a bound, then passes ready sockets or the due timer back to
 * libcurl. attach has to come first, and the object must keep its address afterwards, because
 * libcurl holds a pointer to it.
 */
#include "zelm/zelm_sockets_internal.h"

#include <algorithm>

#include "zelm/zelm_transfer_errors.h"

namespace zelm {

TransferSockets::TransferSockets(std::size_t expected) {
  watches.reserve(expected);
  entries.reserve(expected);
  ready.reserve(expected);
}

CURLMcode TransferSockets::attach(CURLM* multi) {
  CURLMcode rc = curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, onSocket);
  if (rc == CURLM_OK) rc = curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
  if (rc == CURLM_OK) rc = curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, onTimer);
  if (rc == CURLM_OK) rc = curl_multi_setopt(multi, CURLMOPT_TIMERDATA, static_cast<void*>(this));
  return rc;
}

int TransferSockets::onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
  auto& self = *static_cast<TransferSockets*>(user);
  auto at = std::find_if(self.watches.begin(), self.watches.end(),
                         [socket](const Watch& w) { return w.socket == socket; });
  if (what == CURL_POLL_REMOVE) {
    // Removal puts the last entry into the gap, as the order of watches has no meaning.
    if (at != self.watches.end()) {
      *at = self.watches.back();
      self.watches.pop_back();
    }
  } else if (at != self.watches.end()) {
    at->what = what;
  } else {
    self.watches.push_back({socket, what});
  }
  return 0;
}

int TransferSockets::onTimer(CURLM*, long timeoutMs, void* user) {
  auto& self = *static_cast<TransferSockets*>(user);
  // A negative timeout means that libcurl wants no timer.
  self.timerSet = timeoutMs >= 0;
  if (self.timerSet) self.timerAt = Clock::now() + std::chrono::milliseconds(timeoutMs);
  return 0;
}

int TransferSockets::msToTimer(int bound) const {
  if (!timerSet) return bound;
  const auto left = timerAt - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounding up keeps the poll from ending before the timer: 0.4 ms left gives 1, not 0.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms < bound ? static_cast<int>(ms) : bound;
}

CURLMcode TransferSockets::runDue(CURLM* multi, int* running) {
  return curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, running);
}

CURLMcode TransferSockets::wait(CURLM* multi, int boundMs, int* running) {
  const int waitMs = msToTimer(boundMs);
  if (waitMs == 0) return runDue(multi, running);
  entries.clear();
  for (const Watch& w : watches) {
    const unsigned want = ((w.what & CURL_POLL_IN) != 0 ? platform::kPollRead : 0u) |
                          ((w.what & CURL_POLL_OUT) != 0 ? platform::kPollWrite : 0u);
    entries.push_back({static_cast<platform::SocketHandle>(w.socket), want, 0});
  }
  int error = 0;
  if (platform::pollSockets(entries.data(), entries.size(), waitMs, &error) < 0)
    throw BadTransfer("error waiting for transfer", error);
  // What libcurl does on one socket may change the watch list: the ready
  // sockets are taken first.
  ready.clear();
  for (const platform::PollEntry& e : entries) {
    int bits = 0;
    // A hang-up is reported as readable so that libcurl reads and finds the end of the stream.
    if ((e.got & (platform::kPollRead | platform::kPollHangUp)) != 0) bits |= CURL_CSELECT_IN;
    if ((e.got & platform::kPollWrite) != 0) bits |= CURL_CSELECT_OUT;
    if ((e.got & platform::kPollError) != 0) bits |= CURL_CSELECT_ERR;
    if (bits != 0) ready.push_back({static_cast<curl_socket_t>(e.socket), bits});
  }
  for (const Ready& r : ready) {
    const CURLMcode mc = curl_multi_socket_action(multi, r.socket, r.bits, running);
    if (mc != CURLM_OK) return mc;
  }
  // Nothing ready (the wait ran out) or the timer due meanwhile: what the
  // timer holds runs now.
  return ready.empty() || msToTimer(1) == 0 ? runDue(multi, running) : CURLM_OK;
}

}  // namespace zelm
