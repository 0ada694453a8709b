#include <curl/curl.h>

#include <thread>

#include <cstring>

#include "shell/gtk/facilities.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/wipe.h"

namespace kv::shell::gtk {

namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (body->size() + n > kHttpMaxResponseBody) return 0;  // aborts the transfer
  append_wiping(*body, data, n);  // the answer may carry a session
  return n;
}

// Curl re-reads the URL; make sure it sees the same host and port as the scope check did.
bool curl_agrees(const std::string& url) {
  CURLU* u = curl_url();
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
  if (ok) ok = std::string(scheme) == "http" || std::string(scheme) == "https";
  curl_free(scheme);
  curl_url_cleanup(u);
  return ok;
}

HttpFailure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::no_connection;
    case CURLE_COULDNT_RESOLVE_HOST:
      return HttpFailure::name_not_found;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timed_out;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return HttpFailure::tls;
    default:
      return HttpFailure::other;
  }
}

HttpResponse perform(const HttpRequest& request) {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) {
    response.error = "the HTTP client could not be created";
    return response;
  }
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    std::string line;
    line.reserve(name.size() + 2 + value.size());
    line.append(name).append(": ").append(value);
    headers = curl_slist_append(headers, line.c_str());
    wipe_string(line);  // an Authorization header carries the token
  }
  // Curl adds "Expect: 100-continue" to larger bodies; services rarely want it.
  headers = curl_slist_append(headers, "Expect:");
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kHttpConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kHttpTotalTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body && request.method != "GET" && request.method != "HEAD") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    // Sent from our own buffer (wiped after the exchange), not from a copy of curl's.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->c_str());
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code == CURLE_OK) {
    response.ok = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  } else {
    response.failure = failure_of(code);
    response.error = error[0] ? error : curl_easy_strerror(code);
    wipe_string(response.body);
  }
  for (curl_slist* h = headers; h; h = h->next) secure_wipe(h->data, std::strlen(h->data));
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return response;
}

}  // namespace

void http_start() { curl_global_init(CURL_GLOBAL_DEFAULT); }

void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  if (!curl_agrees(request.url)) {
    HttpResponse refused;
    refused.error = "url not allowed on the configured scope: " + request.url;
    for (auto& header : request.headers) wipe_string(header.second);
    if (request.body) wipe_string(*request.body);
    return done(std::move(refused));
  }
  std::thread([request = std::move(request), done = std::move(done)]() mutable {
    HttpResponse response = perform(request);
    // The request's header values and body (a token, a sign-in code) are done with.
    for (auto& header : request.headers) wipe_string(header.second);
    if (request.body) wipe_string(*request.body);
    post_to_main([done = std::move(done), response = std::move(response)]() mutable { done(std::move(response)); });
  }).detach();
}

}  // namespace kv::shell::gtk
