#pragma once
// What the benchmarks share: interleaved timing of a driver path and its
// bare baseline, a bare TRP client over the modules of one host, and bare
// libcurl transfers on kept connections, one after the other or all in one
// multi perform.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "trp/trp.h"
#include "zelm/zelm_decoder.h"
#include "zelm/zelm_encoder.h"
#include "zelm/zelm_object.h"
#include "instrument/imp_ohmlane.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct Medians {
  double driver;  // microseconds per call
  double bare;
};

inline double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Median time per call of each body, in microseconds. The bodies run in
// turn, in batches of `batch` calls, for about the given time (at least nine
// batches each), so that a change of machine load affects all alike.
inline std::vector<double> measureAll(const std::vector<std::function<void()>>& bodies, double seconds, int batch = 50,
                                      int warmUp = 20) {
  for (int i = 0; i < warmUp; ++i)  // connections and caches
    for (const auto& body : bodies) body();
  auto time = [batch](const std::function<void()>& body) {
    const auto begin = Clock::now();
    for (int i = 0; i < batch; ++i) body();
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count() / batch;
  };
  std::vector<std::vector<double>> batches(bodies.size());
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end || batches.front().size() < 9) {
    for (size_t k = 0; k < bodies.size(); ++k) batches[k].push_back(time(bodies[k]));
  }
  std::vector<double> medians;
  for (auto& b : batches) medians.push_back(medianOf(b));
  return medians;
}

inline Medians measure(const std::function<void()>& driver, const std::function<void()>& bare, double seconds,
                       int batch = 50, int warmUp = 20) {
  const std::vector<double> m = measureAll({driver, bare}, seconds, batch, warmUp);
  return Medians{m[0], m[1]};
}

// The TRP library over the given slots of one host: one connection index
// per slot, all sharing the host's socket, unexpected replies skipped as
// the driver's session client does.
class BareTrp {
 public:
  BareTrp(const std::string& host, const std::vector<int>& slots) {
    for (int slot : slots) {
      const std::string line = host + " " + std::to_string(TRP_DEFAULT_PORT) + " " + std::to_string(slot);
      trp_append_line(&input, trp_make_line(line.c_str()));
    }
    if (trp_open(&client, TRP_FLAG_SKIP_UNEXPECTED, &input, &ok, &failed) != 0 || failed.first != nullptr) {
      close();
      throw std::runtime_error("cannot open the bare TRP client");
    }
    count = static_cast<int>(slots.size());
  }
  ~BareTrp() { close(); }
  BareTrp(const BareTrp&) = delete;
  BareTrp& operator=(const BareTrp&) = delete;

  int nodes() const { return count; }

  // put_Output's command to device channel 0 of every module; pipelined:
  // every command queued before the first reply is read.
  void putOutput(double value, bool pipelined) {
    forEach(pipelined, [&](int i) { return trp_send_command(client, i, 0x40100, "%4 %8", &channel, &value) == 2; },
            [&](int i) {
              int at = i;
              int32_t status = -1;
              return trp_receive_reply(client, &at, ~0x40100u, "%4", &status) == 1 && status == 0;
            });
  }
  // get_Output's command; returns the last module's value.
  double getOutput(bool pipelined) {
    double read = 0;
    forEach(pipelined, [&](int i) { return trp_send_command(client, i, 0x40101, "%4", &channel) == 1; },
            [&](int i) {
              int at = i;
              int32_t status = -1;
              return trp_receive_reply(client, &at, ~0x40101u, "%4 %8", &status, &read) == 2 && status == 0;
            });
    return read;
  }

 private:
  template <class Send, class Receive>
  void forEach(bool pipelined, Send send, Receive receive) {
    if (pipelined) {
      for (int i = 0; i < count; ++i)
        if (!send(i)) throw std::runtime_error("bare TRP send failed");
      for (int i = 0; i < count; ++i)
        if (!receive(i)) throw std::runtime_error("bare TRP reply failed");
      return;
    }
    for (int i = 0; i < count; ++i)
      if (!send(i) || !receive(i)) throw std::runtime_error("bare TRP exchange failed");
  }

  void close() {
    if (client != nullptr) trp_close(client);
    client = nullptr;
    trp_free_lines(&input);
    trp_free_lines(&ok);
    trp_free_lines(&failed);
  }

  TrpClient* client = nullptr;
  TrpLineList input, ok, failed;
  int count = 0;
  const int32_t channel = 0;
};

// The value a zelm reply body holds; throws on a body that is not one value.
inline zelm::Object decodeZelm(const std::string& body) {
  zelm::Object value;
  if (!zelm::decode(body, value)) throw std::runtime_error("bare reply is no zelm value");
  return value;
}

// Plain libcurl: one easy handle per URL prefix (a card), each keeping its
// connection, with the driver's request headers. A PUT sends the value's
// zelm encoding as an upload of unknown length, as the driver does; a GET
// keeps the reply body. URLs are given with their scheme, as libcurl takes
// them best.
class BareCurl {
 public:
  explicit BareCurl(std::vector<std::string> prefixes) : urls(std::move(prefixes)) {
    for (std::string& url : urls)
      if (url.find("://") == std::string::npos) url.insert(0, "http://");
    multi = curl_multi_init();
    for (const char* header : {"Expect:", "Content-Type: application/zelm", "Accept: application/zelm,text/*"})
      headers = curl_slist_append(headers, header);
    for (const std::string& url : urls) {
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      targets.push_back(url);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, supply);
      easies.push_back(easy);
    }
    bodies.resize(urls.size());
  }
  ~BareCurl() {
    for (CURL* easy : easies) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
  }
  BareCurl(const BareCurl&) = delete;
  BareCurl& operator=(const BareCurl&) = delete;

  // The path below every prefix gets the value; batched: all transfers in
  // one multi perform.
  void put(const std::string& path, const zelm::Object& value, bool batched) {
    encode(value);
    aim(path);
    sources.assign(easies.size(), Source{&body, 0});
    for (size_t i = 0; i < easies.size(); ++i) {
      curl_easy_setopt(easies[i], CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(easies[i], CURLOPT_READDATA, static_cast<void*>(&sources[i]));
      curl_easy_setopt(easies[i], CURLOPT_WRITEDATA, static_cast<void*>(&bodies[i]));
    }
    run(batched);
  }
  // The path below every prefix is read; returns the reply bodies in
  // prefix order.
  const std::vector<std::string>& get(const std::string& path, bool batched) {
    aim(path);
    for (size_t i = 0; i < easies.size(); ++i) {
      curl_easy_setopt(easies[i], CURLOPT_UPLOAD, 0L);
      curl_easy_setopt(easies[i], CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easies[i], CURLOPT_WRITEDATA, static_cast<void*>(&bodies[i]));
    }
    run(batched);
    return bodies;
  }

 private:
  // The body of a PUT, handed out as libcurl asks for it: an upload of
  // unknown length (chunked), as the driver sends it.
  struct Source {
    const std::string* body;
    size_t sent;
  };
  static size_t supply(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<Source*>(user);
    const size_t n = std::min(size * count, source->body->size() - source->sent);
    std::memcpy(buffer, source->body->data() + source->sent, n);
    source->sent += n;
    return n;
  }

  static size_t keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  void aim(const std::string& path) {
    for (size_t i = 0; i < easies.size(); ++i) {
      targets[i] = urls[i] + path;
      curl_easy_setopt(easies[i], CURLOPT_URL, targets[i].c_str());
    }
  }

  void encode(const zelm::Object& value) {
    zelm::Encoder encoder;
    encoder.start(value);
    body.clear();
    char chunk[256];
    for (std::int32_t n; (n = encoder.read(chunk, sizeof chunk)) > 0;) body.append(chunk, static_cast<size_t>(n));
  }

  void check(CURL* easy, CURLcode result) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK || status != 200) throw std::runtime_error("bare transfer failed");
  }

  void run(bool batched) {
    for (std::string& b : bodies) b.clear();
    if (!batched) {
      for (CURL* easy : easies) check(easy, curl_easy_perform(easy));
      return;
    }
    for (CURL* easy : easies) curl_multi_add_handle(multi, easy);
    int running = 0;
    do {
      curl_multi_perform(multi, &running);
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (running > 0);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE) check(message->easy_handle, message->data.result);
    }
    for (CURL* easy : easies) curl_multi_remove_handle(multi, easy);
  }

  std::vector<std::string> urls;
  std::vector<std::string> targets;
  std::vector<CURL*> easies;
  std::vector<std::string> bodies;
  std::string body;
  std::vector<Source> sources;
  curl_slist* headers = nullptr;
  CURLM* multi = nullptr;
};

inline void printRow(const char* what, double driver, double bare, const char* target) {
  std::printf("%-44s driver %9.1f us   bare %9.1f us   ratio %6.3f  %s\n", what, driver, bare, driver / bare, target);
}

// A put_Output plus get_Output pair on CH1 through the instrument object, on a
// session opened on the given resource.
class ImpOhmlanePair {
 public:
  explicit ImpOhmlanePair(const std::string& resource) {
    driver.Initialize(resource, false, false, "");
    channel = driver.Channels->get_Item("CH1");
  }
  ~ImpOhmlanePair() { driver.Close(); }
  ImpOhmlanePair(const ImpOhmlanePair&) = delete;
  ImpOhmlanePair& operator=(const ImpOhmlanePair&) = delete;

  void pair(double value) {
    channel->put_Output(value);
    double read = 0;
    channel->get_Output(&read);
    if (read != value) throw std::runtime_error("driver read back another value");
  }

 private:
  ImpOhmlane driver;
  LibOhmlaneChannel* channel = nullptr;
};

}  // namespace bench
