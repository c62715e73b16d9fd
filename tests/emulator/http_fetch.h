/*
 * Makes one blocking HTTP request per fetch() call and hands back what came of it, leaving the
 * caller to judge the result code and status. fetch() sets up an easy handle, lets fetchAppend
 * fill the two reply strings and fetchRead feed a PUT body, then releases whatever it created
 * itself.
 */
#pragma once
// A bare libcurl client for the emulator's HTTP tests: one request, the
// result code, the status, the reply headers and body.
#include <curl/curl.h>

#include <algorithm>
#include <string>

namespace ohmlane_test {

struct Fetched {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

struct FetchOptions {
  std::string method = "GET";
  std::string body;  // sent as a chunked upload when the method is PUT
  long timeoutMs = 10000;
  CURL* reuse = nullptr;  // an easy handle kept alive by the caller
};

inline size_t fetchAppend(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct FetchUpload {
  const std::string* body;
  size_t offset;
};

// Returning 0 once the offset reaches the body's size is what tells libcurl that the upload is
// complete.
inline size_t fetchRead(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<FetchUpload*>(user);
  const size_t n = std::min(size * count, upload->body->size() - upload->offset);
  upload->body->copy(buffer, n, upload->offset);
  upload->offset += n;
  return n;
}

inline Fetched fetch(const std::string& url, const FetchOptions& options = {}) {
  Fetched out;
  CURL* easy = options.reuse ? options.reuse : curl_easy_init();
  // The reset drops the options of an earlier call but keeps open connections, so a reused handle
  // can continue on the same one.
  curl_easy_reset(easy);
  FetchUpload upload{&options.body, 0};
  // A header name with nothing after the colon makes libcurl leave that header out, so an upload
  // does not wait for a 100 Continue.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, fetchAppend);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, fetchAppend);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &out.headers);
  if (options.method == "PUT") {
    // No upload size is set, so libcurl has to send the body chunked over HTTP/1.1.
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, fetchRead);
    curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
  } else if (options.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  }
  out.result = curl_easy_perform(easy);
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(headers);
  // The caller's handle outlives the header list just freed, so its pointer to the list is
  // cleared.
  if (!options.reuse) curl_easy_cleanup(easy);
  else curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  return out;
}

}  // namespace ohmlane_test
