#include "zelm/zelm_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_reply_headers.h"
#include "zelm/zelm_sockets_internal.h"

namespace zelm {

// libcurl's process-wide state is set up when the library is loaded (the
// README lists everything that runs at load, exit and thread end).
const int globalInitResult = static_cast<int>(curl_global_init(CURL_GLOBAL_ALL));

namespace {

// Ends the library's process-wide state when the process ends.
struct GlobalCleanup {
  ~GlobalCleanup() {
    if (globalInitResult == CURLE_OK) curl_global_cleanup();
  }
} const globalCleanup;

#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t writeFailed = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t writeFailed = static_cast<std::size_t>(-1);
#endif

}  // namespace

struct Client::Handle {
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  virtual ~Handle() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
  }

  // Forgets the running transfer.
  void clearTransfer() {
    url = nullptr;
    target = nullptr;
    buffer.clear();
    replyBytes = 0;
    reply = ReplyHeaderState();
    decoder.reset();
    budget = nullptr;
    oversized = false;
  }

  int32_t busy = 0;  // number of the queue whose transfer runs here; 0 idle
  bool added = false;  // in the multi handle
  CURL* easy = nullptr;
  std::string easyUrl;  // the caller's URL that the easy handle holds (libcurl keeps it across transfers)
  std::string fullUrl;  // the same with its scheme, as handed to libcurl
  curl_slist* headerList = nullptr;
  Decoder decoder;
  Encoder encoder;
  const std::string* url = nullptr;
  Object* target = nullptr;  // GET target; null for a PUT
  std::string buffer;        // text body, or the first bytes of a zelm body for the cache
  std::size_t replyBytes = 0;  // reply body bytes taken so far
  ReplyHeaderState reply;      // mode, no-cache flag, invalidations
  DecodeBudget* budget = nullptr;  // the perform's, for a GET
  bool oversized = false;          // a text reply over the perform's budget
};

namespace {

using Handle = Client::Handle;

}  // namespace

struct Client::ConnectionPool {
  ConnectionPool() : share(curl_share_init()) {
    if (!share || curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK) {
      if (share) curl_share_cleanup(share);
      throw BadTransfer("failed to allocate network handle");
    }
  }
  ~ConnectionPool() { curl_share_cleanup(share); }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  CURLSH* share;
};

namespace {

std::size_t onRequestData(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* handle = static_cast<Handle*>(user);
  const std::size_t room = std::min<std::size_t>(size * count, INT32_MAX);
  const int32_t n = handle->encoder.read(buffer, static_cast<int32_t>(room));
  // A negative count is more than the buffer holds: libcurl fails the upload
  // with its read error.
  return n < 0 ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(n);
}

std::size_t onReplyData(char* bytes, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  auto* handle = static_cast<Handle*>(user);
  if (!handle) return n;  // a PUT's reply body is not wanted
  if (n > Client::replyLimit - handle->replyBytes) return writeFailed;
  switch (handle->reply.mode) {
    case replyText:
      if (handle->budget && !handle->budget->takeAll(n)) {
        handle->oversized = true;
        return writeFailed;
      }
      handle->buffer.append(bytes, n);
      handle->replyBytes += n;
      return n;
    case replyZelm: {
      const int32_t c = handle->decoder.write(bytes, static_cast<int32_t>(n));
      if (c < 0 || handle->buffer.size() + static_cast<std::size_t>(c) > Client::cacheBodyLimit)
        handle->reply.noCache = true;
      else if (!handle->reply.noCache)
        handle->buffer.append(bytes, static_cast<std::size_t>(c));
      if (c < 0) return writeFailed;
      handle->replyBytes += static_cast<std::size_t>(c);
      return static_cast<std::size_t>(c);
    }
    default:
      return writeFailed;  // no content type that the client reads
  }
}

std::size_t onReplyHeader(char* line, std::size_t size, std::size_t count, void* user) {
  const std::size_t n = size * count;
  if (auto* handle = static_cast<Handle*>(user)) parseReplyHeader(handle->reply, line, n);
  return n;
}

// The URL as libcurl would complete it with its default protocol: "http://"
// before a URL that does not begin with a scheme and ":/". Done once per
// URL here instead of at every transfer.
void withScheme(const std::string& url, std::string& full) {
  constexpr std::size_t schemeLimit = 40;
  std::size_t i = 0;
  if (!url.empty() && std::isalpha(static_cast<unsigned char>(url[0])) != 0) {
    for (i = 1; i < schemeLimit && i < url.size(); ++i) {
      const char c = url[i];
      if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') break;
    }
  }
  const bool absolute = i > 0 && i + 1 < url.size() && url[i] == ':' && url[i + 1] == '/';
  full.assign(absolute ? "" : "http://");
  full.append(url);
}

template <class T>
CURLcode setOption(CURL* easy, CURLoption option, T value) {
  return curl_easy_setopt(easy, option, value);
}

std::unique_ptr<Handle> makeHandle(CURLSH* share) {
  auto handle = std::make_unique<Handle>();
  handle->easy = curl_easy_init();
  if (!handle->easy) throw BadTransfer("failed to allocate connection handle");
  for (const char* header : {"Expect:", "Content-Type: application/zelm", "Accept: application/zelm,text/*"}) {
    curl_slist* list = curl_slist_append(handle->headerList, header);
    if (!list) throw BadTransfer("failed to allocate connection handle");
    handle->headerList = list;
  }
  CURL* easy = handle->easy;
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = setOption(easy, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TCP_NODELAY, 1L);
  set(CURLOPT_CONNECTTIMEOUT, 0L);
  set(CURLOPT_TIMEOUT_MS, Client::transferTimeoutMs);
  // URLs carry no scheme: they are HTTP, and nothing else is ever spoken.
#if LIBCURL_VERSION_NUM >= 0x075500
  set(CURLOPT_PROTOCOLS_STR, "http");
#else
  set(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP));
#endif
  set(CURLOPT_DEFAULT_PROTOCOL, "http");
  // Instruments are reached directly: an empty proxy makes libcurl ignore
  // http_proxy, HTTPS_PROXY and ALL_PROXY of the environment.
  set(CURLOPT_PROXY, "");
  set(CURLOPT_PRIVATE, static_cast<void*>(handle.get()));
  set(CURLOPT_SHARE, share);
  set(CURLOPT_HTTPHEADER, handle->headerList);
  set(CURLOPT_WRITEFUNCTION, onReplyData);
  set(CURLOPT_READFUNCTION, onRequestData);
  set(CURLOPT_HEADERFUNCTION, onReplyHeader);
  if (rc != CURLE_OK) throw BadTransfer("failed to set-up handle", static_cast<int32_t>(rc));
  return handle;
}

}  // namespace

Client::Client() {
  if (globalInitResult != CURLE_OK) throw BadTransfer("failed to initialize network stack", globalInitResult);
  pool = std::make_shared<ConnectionPool>();
  // Room for the sockets of a full pool.
  sockets = std::make_unique<TransferSockets>(2 * poolSize);
  multi = curl_multi_init();
  if (!multi) throw BadTransfer("failed to allocate network handle");
  // Connections kept for reuse: no more than the client ever uses at once.
  CURLMcode rc = curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(poolSize));
  if (rc == CURLM_OK) rc = sockets->attach(multi);
  if (rc != CURLM_OK) {
    curl_multi_cleanup(multi);
    throw BadTransfer("failed to allocate network handle");
  }
}

Client::~Client() {
  abandonTransfers();
  for (auto& handle : handles) handle.reset();
  groups.clear();
  queues.clear();
  cache.clear();
  useCache = false;
  curl_multi_cleanup(multi);
}

int32_t Client::addAddressGroup(const std::deque<std::string>& prefixes) {
  groups.push_back(prefixes);
  return static_cast<int32_t>(groups.size() - 1);
}

void Client::expandGroup(int32_t group, const std::deque<std::string>& paths, std::deque<std::string>& urls) const {
  if (group < 0 || static_cast<std::size_t>(group) >= groups.size()) throw BadTransfer("invalid address group", group);
  for (const std::string& path : paths)
    for (const std::string& prefix : groups[static_cast<std::size_t>(group)]) urls.push_back(prefix + path);
}

void Client::expandGroupFiltered(int32_t group, const std::string& filter, const std::deque<std::string>& paths,
                                 std::deque<std::string>& urls) const {
  if (group < 0 || static_cast<std::size_t>(group) >= groups.size()) throw BadTransfer("invalid address group", group);
  for (const std::string& path : paths)
    for (const std::string& prefix : groups[static_cast<std::size_t>(group)])
      if (prefix.find(filter) != std::string::npos) urls.push_back(prefix + path);
}

void Client::get(const std::deque<std::string>& urls, std::deque<Object>& values) {
  if (urls.empty()) throw EmptyTransfer("empty arguments");
  if (values.empty()) values.resize(urls.size());
  if (values.size() % urls.size() != 0) throw BadTransfer("mismatched argument sizes");
  queueValuesPerUrl(urls, [&](std::size_t i) { return &values[i]; }, values.size());
  perform(false);
}

void Client::getPathValues(const std::string& url, std::deque<Object>& values) { get({url}, values); }

void Client::getGroup(int32_t group, const std::string& path, std::deque<Object>& values) {
  std::deque<std::string> urls;
  expandGroup(group, {path}, urls);
  get(urls, values);
}

void Client::getGroupFiltered(int32_t group, const std::string& filter, const std::string& path, Object& value) {
  std::deque<std::string> urls;
  expandGroupFiltered(group, filter, {path}, urls);
  if (urls.empty()) throw EmptyTransfer("empty arguments");
  std::deque<Object> values;
  get(urls, values);
  value = values.front();
}

void Client::put(const std::deque<std::string>& urls, const std::deque<Object>& values) {
  if (urls.empty() || values.empty()) throw EmptyTransfer("empty arguments");
  // A PUT only reads its value.
  auto source = [&](std::size_t i) { return const_cast<Object*>(&values[i]); };
  if (values.size() % urls.size() == 0)
    queueValuesPerUrl(urls, source, values.size());
  else if (urls.size() % values.size() == 0)
    queueUrlsPerValue(urls, source, values.size());
  else
    throw BadTransfer("mismatched argument sizes");
  perform(true);
}

void Client::putValue(const std::deque<std::string>& urls, const Object& value) {
  if (urls.empty()) throw EmptyTransfer("empty arguments");
  queueUrlsPerValue(urls, [&](std::size_t) { return const_cast<Object*>(&value); }, 1);
  perform(true);
}

template <class ValueAt>
void Client::queueValuesPerUrl(const std::deque<std::string>& urls, const ValueAt& value, std::size_t valueCount) {
  const std::size_t k = valueCount / urls.size();
  queueRequests([&] {
    for (std::size_t i = 0; i < urls.size(); ++i)
      for (std::size_t j = 0; j < k; ++j) {
        if (i * k + j >= valueCount) throw BadTransfer("failed to expand arguments");
        queueFor(urls[i]).requests.push_back({&urls[i], value(i * k + j)});
      }
  });
}

template <class ValueAt>
void Client::queueUrlsPerValue(const std::deque<std::string>& urls, const ValueAt& value, std::size_t valueCount) {
  const std::size_t k = urls.size() / valueCount;
  queueRequests([&] {
    for (std::size_t j = 0; j < valueCount; ++j)
      for (std::size_t i = 0; i < k; ++i) {
        if (j * k + i >= urls.size()) throw BadTransfer("failed to expand arguments");
        queueFor(urls[j * k + i]).requests.push_back({&urls[j * k + i], value(j)});
      }
  });
}

template <class Queueing>
void Client::queueRequests(const Queueing& queue) {
  // Requests queued by a call that fails before its perform must not linger.
  try {
    queue();
  } catch (...) {
    clearRequests();
    throw;
  }
}

namespace {

std::string_view keyOf(std::string_view url) {
  constexpr std::string_view card = "card/";
  const std::size_t at = url.find(card);
  const std::size_t slash = url.find('/', at == std::string_view::npos ? 4 : at + card.size());
  return slash == std::string_view::npos ? url : url.substr(0, slash);
}

}  // namespace

std::string Client::queueKey(const std::string& url) { return std::string(keyOf(url)); }

Client::Queue& Client::queueFor(const std::string& url) {
  const std::string_view key = keyOf(url);
  const auto at = queues.find(key);
  return at != queues.end() ? at->second : queues.emplace(std::string(key), Queue()).first->second;
}

void Client::perform(bool write) { runTransfers(write); }

void Client::reset() {
  groups.clear();
  queues.clear();
  cache.clear();
  useCache = false;
}

void Client::shareConnectionsWith(const Client& other) {
  for (const auto& handle : handles)
    if (handle) return;  // handles already made keep the pool they have
  pool = other.pool;
}

void Client::clearRequests() {
  for (auto& entry : queues) entry.second.requests.clear();
}

void Client::abandonTransfers() noexcept {
  for (auto& handle : handles) {
    if (!handle) continue;
    if (handle->added) curl_multi_remove_handle(multi, handle->easy);
    handle->added = false;
    handle->busy = 0;
    handle->clearTransfer();
  }
}

void Client::runTransfers(bool write) {
  // What the replies of this perform may decode to, together. Declared
  // before the guard: transfers abandoned by the guard give back to it.
  DecodeBudget budget(decodedBatchLimit);
  oversized = false;

  // However the perform ends, no request stays queued and no transfer keeps
  // a pointer to the caller's texts and values.
  struct Guard {
    Client& client;
    bool done = false;
    ~Guard() {
      client.clearRequests();
      if (!done) client.abandonTransfers();
    }
  } guard{*this};

  std::set<int32_t> errors;
  std::set<int32_t> warnings;

  if (useCache && !queues.empty()) {
    for (auto& entry : queues) {
      for (Request& request : entry.second.requests) {
        if (!request.url) continue;
        if (write) {
          cache.invalidate(*request.url);
        } else if (cache.lookup(*request.url, *request.value)) {
          request.url = nullptr;
        }
      }
    }
  }

  // Queue numbers mark which handles are busy for which queue: fresh ones
  // for every perform, so that no two queues share one.
  for (auto& entry : queues) entry.second.number = 0;
  int32_t counter = 0;

  int running = 0;
  int mc = runDue(&running);
  int previous = -1;
  while (mc == CURLM_OK) {
    bool started = false;
    if (running != previous) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) finishTransfer(message, errors, warnings);
      if (errors.empty()) {
        for (auto& entry : queues) {
          Queue& queue = entry.second;
          while (!queue.requests.empty()) {
            if (!queue.requests.front().url) {
              queue.requests.pop_front();
              continue;
            }
            if (queue.number == 0) queue.number = ++counter;
            Handle* handle = chooseHandle(queue);
            if (!handle) break;
            handle->busy = queue.number;
            const Request request = queue.requests.front();
            queue.requests.pop_front();
            startTransfer(*handle, write, *request.url, request.value, budget);
            ++running;
            started = true;
          }
        }
      }
    }
    if (running == 0) {
      guard.done = true;
      if (!errors.empty() && oversized) throw OversizeTransfer("error during transfer", errors);
      if (!errors.empty()) throw BadTransfer("error during transfer", errors);
      if (!warnings.empty()) throw CheckTransfer("warning during transfer", warnings);
      return;
    }
    previous = running;
    // Transfers just started are due at once; otherwise wait for libcurl's
    // sockets and timer.
    mc = started ? runDue(&running) : waitForTransfers(&running);
  }
  throw BadTransfer("failed to perform transfer", static_cast<int32_t>(mc));
}

Client::Handle* Client::chooseHandle(Queue& queue) {
  for (Handle* slot : queue.slots)
    if (slot && slot->busy == 0) return slot;
  for (Handle*& slot : queue.slots) {
    if (slot && slot->busy == queue.number) continue;
    Handle* handle = takeFromPool();
    if (handle) slot = handle;
    return handle;
  }
  return nullptr;  // both slots run this queue's transfers
}

Client::Handle* Client::takeFromPool() {
  for (int probe = 0; probe < poolSize; ++probe) {
    handleCursor = (handleCursor + 1) % poolSize;
    std::unique_ptr<Handle>& slot = handles[static_cast<std::size_t>(handleCursor)];
    if (!slot) slot = makeHandle(pool->share);
    if (slot->busy == 0) return slot.get();
  }
  return nullptr;
}

void Client::startTransfer(Handle& handle, bool write, const std::string& url, Object* value,
                           DecodeBudget& budget) {
  handle.clearTransfer();
  handle.url = &url;
  CURL* easy = handle.easy;
  CURLcode rc = setOption(easy, CURLOPT_HEADERDATA, static_cast<void*>(&handle));
  if (rc == CURLE_OK && handle.easyUrl != url) {
    // libcurl keeps its own copy of the URL: set only when it changes.
    handle.easyUrl.clear();
    withScheme(url, handle.fullUrl);
    rc = setOption(easy, CURLOPT_URL, handle.fullUrl.c_str());
    if (rc == CURLE_OK) handle.easyUrl = url;
  }
  if (write) {
    handle.encoder.start(*value);
    handle.reply.noCache = true;
    if (rc == CURLE_OK) rc = setOption(easy, CURLOPT_READDATA, static_cast<void*>(&handle));
    if (rc == CURLE_OK) rc = setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    if (rc == CURLE_OK) rc = setOption(easy, CURLOPT_UPLOAD, 1L);
  } else {
    handle.target = value;
    handle.budget = &budget;
    handle.decoder.start(*value, decodedReplyLimit, &budget);
    handle.reply.noCache = !useCache;
    if (rc == CURLE_OK) rc = setOption(easy, CURLOPT_WRITEDATA, static_cast<void*>(&handle));
    if (rc == CURLE_OK) rc = setOption(easy, CURLOPT_READDATA, static_cast<void*>(nullptr));
    if (rc == CURLE_OK) rc = setOption(easy, CURLOPT_UPLOAD, 0L);
  }
  if (rc != CURLE_OK) {
    handle.busy = 0;
    handle.clearTransfer();
    throw BadTransfer("failed to set-up handle", static_cast<int32_t>(rc));
  }
  const CURLMcode mc = curl_multi_add_handle(multi, easy);
  if (mc != CURLM_OK) {
    handle.busy = 0;
    handle.clearTransfer();
    throw BadTransfer("failed to add connection handle", static_cast<int32_t>(mc));
  }
  handle.added = true;
}

void Client::finishTransfer(CURLMsg* message, std::set<int32_t>& errors, std::set<int32_t>& warnings) {
  if (message->msg != CURLMSG_DONE) {
    errors.insert(-1);
    return;
  }
  char* pointer = nullptr;
  const CURLcode privateRc = curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &pointer);
  if (privateRc != CURLE_OK || !pointer) throw BadTransfer("failed to release handle", static_cast<int32_t>(privateRc));
  Handle& handle = *reinterpret_cast<Handle*>(pointer);
  ReplyHeaderState& reply = handle.reply;

  const CURLcode result = message->data.result;
  if (result != CURLE_OK) {
    errors.insert(static_cast<int32_t>(result));
    reply.noCache = true;
    if (handle.oversized || handle.decoder.overBudget()) oversized = true;
  } else {
    long status = 0;
    const CURLcode statusRc = curl_easy_getinfo(handle.easy, CURLINFO_RESPONSE_CODE, &status);
    if (statusRc != CURLE_OK) {
      errors.insert(static_cast<int32_t>(statusRc));
      reply.noCache = true;
    } else if (status >= 400) {
      errors.insert(static_cast<int32_t>(status));
      reply.noCache = true;
    } else if (handle.target && reply.mode == replyZelm && handle.replyBytes > 0 && !handle.decoder.finished()) {
      // The body ended before its value did: never a partial value as a result.
      errors.insert(static_cast<int32_t>(CURLE_PARTIAL_FILE));
      reply.noCache = true;
    } else if (status != 200) {
      warnings.insert(static_cast<int32_t>(status));
    }
    // A text body is the target's value whatever the status, as a zelm body
    // is decoded into it while it arrives.
    if (reply.mode == replyText && handle.target) *handle.target = Object(std::move(handle.buffer));
  }
  if (!reply.noCache && handle.url) cache.store(*handle.url, handle.buffer);
  if (handle.url)
    for (const std::string& entry : reply.invalidations) cache.invalidate(resolveInvalidation(*handle.url, entry));

  handle.clearTransfer();
  handle.busy = 0;
  handle.added = false;
  const CURLMcode mc = curl_multi_remove_handle(multi, handle.easy);
  if (mc != CURLM_OK) throw BadTransfer("failed to remove handle", static_cast<int32_t>(mc));
}

int Client::runDue(int* running) { return sockets->runDue(multi, running); }

// libcurl's own time-out shortens the wait; the bound keeps a transfer
// without one (a name still being resolved) looked at.
int Client::waitForTransfers(int* running) { return sockets->wait(multi, 1000, running); }

}  // namespace zelm
