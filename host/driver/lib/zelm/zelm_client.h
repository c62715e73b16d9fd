#pragma once
// zelm::Client: every HTTP exchange with the instruments' web services. The
// caller queues requests (a URL and a value) and runs one perform, which reads
// (GET) or writes (PUT) all of them concurrently over libcurl's multi
// interface, at most 2 transfers per card and 16 in all, and returns when all
// have ended. Values travel in the zelm binary encoding; a reply may also be
// text. Small replies are kept in a cache that the instrument keeps coherent
// through its "X-Cache-Invalidate" reply headers.
//
// libcurl reports the sockets it waits on and its timer through callbacks;
// a perform waits on those sockets itself and hands libcurl the ones that
// are ready, so that a transfer costs no system call beyond those that move
// its bytes and one wait for its reply.
//
// Not for concurrent use: everything runs on the calling thread, and the
// caller's URL texts and values must stay valid until the perform returns.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zelm/zelm_budget.h"
#include "zelm/zelm_cache.h"
#include "zelm/zelm_object.h"
#include "zelm/zelm_transfer_errors.h"

// libcurl's own declarations, so that its header stays out of this one.
typedef void CURLM;
typedef void CURLSH;
struct CURLMsg;

namespace zelm {

class TransferSockets;

// Result of the HTTP library's process-wide initialisation, run once when the
// library is loaded; 0 on success.
extern const int globalInitResult;

class Client {
 public:
  struct Handle;
  using CacheNode = zelm::CacheNode;

  // One queued transfer. A request whose url is null is done (a cache hit).
  // For a PUT the value is only read.
  struct Request {
    const std::string* url = nullptr;
    Object* value = nullptr;
  };

  // The requests of one card and the two handles its transfers run on. The
  // handles belong to the client's pool.
  struct Queue {
    int32_t number = 0;
    std::array<Handle*, 2> slots{};
    std::deque<Request> requests;
  };

  static constexpr int poolSize = 16;
  static constexpr long transferTimeoutMs = 12000;
  // Largest reply body taken, text or zelm. What the replies decode to is
  // bounded too, per reply and per perform (zelm_budget.h): a perform with a
  // reply over budget fails with zelm::OversizeTransfer.
  static constexpr std::size_t replyLimit = replyBodyLimit;
  // Largest zelm body kept in the cache.
  static constexpr std::size_t cacheBodyLimit = 512;

  Client();
  virtual ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int32_t addAddressGroup(const std::deque<std::string>& prefixes);
  void expandGroup(int32_t group, const std::deque<std::string>& paths, std::deque<std::string>& urls) const;
  void expandGroupFiltered(int32_t group, const std::string& filter, const std::deque<std::string>& paths,
                           std::deque<std::string>& urls) const;

  void get(const std::deque<std::string>& urls, std::deque<Object>& values);
  void getPathValues(const std::string& url, std::deque<Object>& values);
  void getGroup(int32_t group, const std::string& path, std::deque<Object>& values);
  void getGroupFiltered(int32_t group, const std::string& filter, const std::string& path, Object& value);
  void put(const std::deque<std::string>& urls, const std::deque<Object>& values);
  void putValue(const std::deque<std::string>& urls, const Object& value);

  // Runs every queued request, as PUTs when write is true, else as GETs.
  // Whichever way it ends, every request list is empty afterwards and no
  // transfer is left running.
  virtual void perform(bool write);
  // The queue of the URL's card (created on demand): the URL up to the "/"
  // after the card name.
  virtual Queue& queueFor(const std::string& url);
  // Forgets the address groups and queues, empties the cache and switches it
  // off. The connection handles stay.
  void reset();
  // From now on this client takes its connections from, and leaves them to,
  // the pool of the other client (which it keeps alive), so that what one
  // has opened the other uses again. Only before this client's first
  // transfer; groups, queues and caches stay apart.
  void shareConnectionsWith(const Client& other);

  // The key of the queue that a URL belongs to.
  static std::string queueKey(const std::string& url);

  std::vector<std::deque<std::string>> groups;
  std::map<std::string, Queue, std::less<>> queues;
  CacheNode cache;
  bool useCache = false;

 private:
  // URL i gets values i*k .. i*k+k-1 (k = values / URLs); value(n) is the
  // n-th value.
  template <class ValueAt>
  void queueValuesPerUrl(const std::deque<std::string>& urls, const ValueAt& value, std::size_t valueCount);
  // Value j goes to URLs j*k .. j*k+k-1 (k = URLs / values).
  template <class ValueAt>
  void queueUrlsPerValue(const std::deque<std::string>& urls, const ValueAt& value, std::size_t valueCount);
  template <class Queueing>
  void queueRequests(const Queueing& queue);
  void clearRequests();
  void runTransfers(bool write);
  Handle* chooseHandle(Queue& queue);
  Handle* takeFromPool();
  void startTransfer(Handle& handle, bool write, const std::string& url, Object* value, DecodeBudget& budget);
  void finishTransfer(CURLMsg* message, std::set<int32_t>& errors, std::set<int32_t>& warnings);
  // Lets libcurl run what its timer has due: 0 or the multi handle's code.
  int runDue(int* running);
  // Waits for a socket of the transfers or libcurl's timer, then lets
  // libcurl act on what is ready: 0 or the multi handle's code.
  int waitForTransfers(int* running);
  void abandonTransfers() noexcept;

  // The pool of open connections, shared by the clients of one session.
  struct ConnectionPool;
  std::shared_ptr<ConnectionPool> pool;
  std::array<std::unique_ptr<Handle>, poolSize> handles;
  int32_t handleCursor = 0;
  bool oversized = false;  // a transfer of this perform failed over budget
  // The sockets libcurl waits on and its timer.
  std::unique_ptr<TransferSockets> sockets;
  CURLM* multi = nullptr;
};

}  // namespace zelm
