#pragma once
// The sockets and the timer of a libcurl multi handle, as libcurl reports
// them through its callbacks, and the wait on them that drives the handle's
// transfers: one poll over the sockets the transfers wait on, after which
// libcurl acts on each ready socket without looking at it again. A
// transfer so costs the system calls that move its bytes and one wait for
// its reply, next to libcurl's own checks of a reused connection.
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/socket.h"

namespace zelm {

class TransferSockets {
 public:
  // Room for `expected` sockets, so that no wait allocates.
  explicit TransferSockets(std::size_t expected);
  TransferSockets(const TransferSockets&) = delete;
  TransferSockets& operator=(const TransferSockets&) = delete;

  // Makes the multi handle report its sockets and timer here; this object
  // must outlive the multi handle. CURLM_OK or libcurl's code.
  CURLMcode attach(CURLM* multi);
  // Lets libcurl run what its timer has due (transfers just added are due
  // at once).
  CURLMcode runDue(CURLM* multi, int* running);
  // Waits for a socket of the transfers or libcurl's timer, at most boundMs,
  // then lets libcurl act on what is ready. A failing wait throws
  // zelm::BadTransfer ("error waiting for transfer", the socket error).
  CURLMcode wait(CURLM* multi, int boundMs, int* running);

 private:
  using Clock = std::chrono::steady_clock;
  struct Watch {
    curl_socket_t socket;
    int what;  // CURL_POLL_IN, CURL_POLL_OUT or CURL_POLL_INOUT
  };
  struct Ready {
    curl_socket_t socket;
    int bits;  // CURL_CSELECT_*
  };

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void* socketData);
  static int onTimer(CURLM* multi, long timeoutMs, void* user);
  // Milliseconds until libcurl's timer runs out, rounded up, and at most
  // `bound`.
  int msToTimer(int bound) const;

  std::vector<Watch> watches;
  std::vector<platform::PollEntry> entries;
  std::vector<Ready> ready;
  bool timerSet = false;
  Clock::time_point timerAt;
};

}  // namespace zelm
