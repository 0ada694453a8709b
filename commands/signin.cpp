/*
 * Starts a browser sign-in and leaves a receiver waiting on a loopback port for its result. The
 * port and a fresh nonce form the callback address, which travels inside the sign-in address
 * together with the caller's challenge. Success here means only that the browser was asked to open
 * the page; the code itself arrives later through the host's emit callback.
 */
#include "commands/signin.h"

#include "commands/signin_receiver.h"
#include "shell/services/loopback.h"
#include "shell/services/secure_random.h"
#include "url/url.h"

namespace kv::commands {

bool is_valid_challenge(std::string_view challenge) {
  if (challenge.size() != 43) return false;
  for (char c : challenge) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> make_nonce() {
  std::string nonce = shell::random_hex(16);
  if (nonce.empty()) return std::nullopt;
  return nonce;
}

std::string callback_url(std::uint16_t port, std::string_view nonce) {
  // The receiver compares the request path with its own "/callback/" plus nonce, so a change to
  // this path must be made in prepare_receiver too.
  return "http://127.0.0.1:" + std::to_string(port) + "/callback/" + std::string(nonce);
}

std::string sign_in_url(std::string_view server, const std::optional<std::string>& provider, std::string_view callback,
                        std::string_view challenge) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  // Encoding keeps the callback a single query value: its ":" and "/" become "%3A" and "%2F".
  std::string encoded = url::form_urlencode(callback);
  std::string out(server);
  // Only these two names are copied into the address, so other provider text never reaches the
  // query.
  if (provider && (*provider == "google" || *provider == "microsoft")) {
    out += "/auth/signin/start?provider=" + *provider + "&callback=" + encoded;
  } else {
    out += "/auth/signin?callback=" + encoded;
  }
  out += "&challenge=";
  // Appended without encoding, which relies on is_valid_challenge having limited it to letters,
  // digits, "-" and "_".
  out += challenge;
  return out;
}

CommandOutcome start_sign_in(CommandHost& host, const std::string& server, const std::optional<std::string>& provider,
                             const std::string& challenge) {
  if (!is_valid_challenge(challenge)) return {false, "bad sign-in challenge"};
  std::string error;
  auto listener = shell::open_loopback_listener(error);
  if (!listener) return {false, error};
  auto nonce = make_nonce();
  if (!nonce) return {false, "the system's random source failed"};
  // The port is read from the open listener, so this address cannot be built any earlier.
  std::string url = sign_in_url(server, provider, callback_url(listener->port(), *nonce), challenge);

  // The thread is started before the browser is asked, so a failure to start it leaves nothing
  // behind; it only serves once the browser is on its way, and ends silently if that fails.
  auto receiver = prepare_receiver(std::move(listener), *nonce, ReceiverHost{host.emit, host.show_main_window},
                                   kReceiverLifetime, error);
  if (!receiver) return {false, error};
  if (host.open_url) {
    if (auto failure = host.open_url(url)) return {false, *failure};  // receiver ends unused
  } else {
    return {false, "no URL opener"};
  }
  receiver->go();
  return {true, "null"};
}

}  // namespace kv::commands
