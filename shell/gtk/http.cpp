// The HTTP facility on libsoup, the HTTP stack the web engine already brings into the process.
// Requests run asynchronously on the main loop; proxies come from GIO's proxy resolver, that is
// the desktop's proxy settings.
#include <libsoup/soup.h>

#include <array>
#include <cstring>
#include <memory>

#include "shell/gtk/facilities.h"
#include "shell/permissions.h"
#include "shell/wipe.h"

namespace kv::shell::gtk {

namespace {

// Interim (1xx) answers a server may send before its answer: a few are normal (100 Continue,
// 103 Early Hints). libsoup reads them one after the other without going back to the main loop,
// so a server that keeps sending them would hold the whole program (and our time limit) still.
constexpr int kMaxInterimResponses = 16;

// One session through the desktop's proxy settings, one that never uses a proxy.
SoupSession* g_sessions[2] = {nullptr, nullptr};

// Made on the first request: nothing of it is needed before the page asks.
SoupSession* session(bool direct) {
  SoupSession*& made = g_sessions[direct ? 1 : 0];
  if (!made) {
    // No "timeout" of the session's own: the connect and total limits below are ours. Idle
    // connections are dropped soon, so no socket lingers between the page's requests.
    made = soup_session_new_with_options("timeout", 0u, "idle-timeout", 10u, nullptr);
    if (direct) soup_session_set_proxy_resolver(made, nullptr);
  }
  return made;
}

// libsoup re-reads the URL; make sure it sees a plain http(s) URL with a host and no credentials,
// as the scope check did. The parsed form is what the request is made from.
GUri* parse_checked(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return nullptr;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool ok = scheme && (g_str_equal(scheme, "http") || g_str_equal(scheme, "https")) && host && *host &&
                  !g_uri_get_userinfo(uri);
  if (!ok) {
    g_uri_unref(uri);
    return nullptr;
  }
  return uri;
}

// libsoup keeps its own copies of the header values (an Authorization header carries the token):
// zeroed in place once the exchange is over.
void wipe_header_values(SoupMessageHeaders* headers) {
  soup_message_headers_foreach(
      headers,
      [](const char*, const char* value, gpointer) { secure_wipe(const_cast<char*>(value), std::strlen(value)); },
      nullptr);
}

HttpFailure failure_of(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return HttpFailure::name_not_found;
  if (error->domain == G_TLS_ERROR) return HttpFailure::tls;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_AUTH_FAILED: return HttpFailure::no_connection;
      case G_IO_ERROR_HOST_NOT_FOUND: return HttpFailure::name_not_found;
      case G_IO_ERROR_TIMED_OUT: return HttpFailure::timed_out;
      default: break;
    }
  }
  return HttpFailure::other;
}

// One exchange in flight. Owns what carries secrets (header values, body, answer) and wipes them.
struct Exchange {
  HttpRequest request;
  std::function<void(HttpResponse)> done;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  guint connect_timer = 0;
  guint total_timer = 0;
  int interim_responses = 0;
  bool timed_out = false;
  bool too_large = false;
  HttpResponse response;
  std::array<char, 16384> chunk{};

  ~Exchange() {
    if (connect_timer) g_source_remove(connect_timer);
    if (total_timer) g_source_remove(total_timer);
    if (stream) g_object_unref(stream);
    if (message) {
      g_signal_handlers_disconnect_by_data(message, this);
      wipe_header_values(soup_message_get_request_headers(message));
      g_object_unref(message);
    }
    g_object_unref(cancellable);
    // The request's header values and body (a token, a sign-in code) are done with.
    for (auto& header : request.headers) wipe_string(header.second);
    if (request.body) wipe_string(*request.body);
    secure_wipe(chunk.data(), chunk.size());
    wipe_string(response.body);
  }

  void time_out() {
    timed_out = true;
    g_cancellable_cancel(cancellable);
  }

  // Settles the exchange once and frees it; `self` is the only owner.
  static void finish(Exchange* self, const GError* error) {
    std::unique_ptr<Exchange> owned(self);
    HttpResponse out;
    if (!error && !self->too_large) {
      out.ok = true;
      out.status = static_cast<long>(soup_message_get_status(self->message));
      out.body.swap(self->response.body);
    } else if (self->timed_out) {
      out.failure = HttpFailure::timed_out;
      out.error = "the exchange took too long";
    } else if (self->too_large) {
      out.failure = HttpFailure::too_large;
      out.error = "the answer is larger than the limit";
    } else {
      out.failure = failure_of(error);
      out.error = error->message;
    }
    auto done = std::move(self->done);
    owned.reset();
    done(std::move(out));
  }

  static void on_sent(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    GError* error = nullptr;
    self->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!self->stream) {
      finish(self, error);
      g_error_free(error);
      return;
    }
    self->read_more();
  }

  void read_more() {
    g_input_stream_read_async(stream, chunk.data(), chunk.size(), G_PRIORITY_DEFAULT, cancellable, on_read, this);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (n < 0) {
      finish(self, error);
      g_error_free(error);
      return;
    }
    if (n == 0) return finish(self, nullptr);
    if (self->response.body.size() + static_cast<std::size_t>(n) > self->request.max_body) {
      self->too_large = true;
      return finish(self, nullptr);
    }
    append_wiping(self->response.body, self->chunk.data(), static_cast<std::size_t>(n));  // may carry a session
    secure_wipe(self->chunk.data(), static_cast<std::size_t>(n));
    self->read_more();
  }

  // An endless stream of them ends the exchange as if its time were up, which it would be.
  static void on_informational(SoupMessage*, gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    if (++self->interim_responses > kMaxInterimResponses && !self->timed_out) self->time_out();
  }

  // The request's headers are on the wire: the connection (and its TLS handshake) is made.
  static void on_wrote_headers(SoupMessage*, gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    if (self->connect_timer) g_source_remove(self->connect_timer);
    self->connect_timer = 0;
  }
};

}  // namespace

void http_fetch(HttpRequest request, std::function<void(HttpResponse)> done) {
  GUri* uri = parse_checked(request.url);
  if (!uri) {
    HttpResponse refused;
    refused.error = "url not allowed on the configured scope: " + request.url;
    for (auto& header : request.headers) wipe_string(header.second);
    if (request.body) wipe_string(*request.body);
    return done(std::move(refused));
  }
  auto* exchange = new Exchange{std::move(request), std::move(done)};
  HttpRequest& r = exchange->request;
  exchange->message = soup_message_new_from_uri(r.method.c_str(), uri);
  g_uri_unref(uri);
  // Redirects go back to the page as they are: a followed one could leave the service's origin.
  soup_message_add_flags(exchange->message, SOUP_MESSAGE_NO_REDIRECT);
  if (r.body && r.method != "GET" && r.method != "HEAD") {
    // Sent from our own buffer, not from a copy; wiped when libsoup lets go of it.
    auto* owned = new std::string(std::move(*r.body));
    wipe_string(*r.body);
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) {
      auto* text = static_cast<std::string*>(p);
      wipe_string(*text);
      delete text;
        },
        owned);
    soup_message_set_request_body_from_bytes(exchange->message, nullptr, body);
    g_bytes_unref(body);
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(exchange->message);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  g_signal_connect(exchange->message, "wrote-headers", G_CALLBACK(Exchange::on_wrote_headers), exchange);
  g_signal_connect(exchange->message, "got-informational", G_CALLBACK(Exchange::on_informational), exchange);
  exchange->connect_timer = g_timeout_add_seconds(
      static_cast<guint>(kHttpConnectTimeoutSeconds),
      [](gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    self->connect_timer = 0;
    self->time_out();
    return G_SOURCE_REMOVE;
      },
      exchange);
  exchange->total_timer = g_timeout_add_seconds(
      static_cast<guint>(kHttpTotalTimeoutSeconds),
      [](gpointer data) {
    auto* self = static_cast<Exchange*>(data);
    self->total_timer = 0;
    self->time_out();
    return G_SOURCE_REMOVE;
      },
      exchange);
  // What goes to this machine never passes a proxy (see is_loopback_url).
  soup_session_send_async(session(is_loopback_url(r.url)), exchange->message, G_PRIORITY_DEFAULT, exchange->cancellable,
                          Exchange::on_sent, exchange);
}

}  // namespace kv::shell::gtk
